// The plan of sub-queries for a search over the board's cap: the user's query
// split along the board's own filters (category, role, employer type, the
// other order) until every part is reachable, the sums checked, what stays
// out of reach counted. Pure: the walk that asks the board is planrun.*.
#pragma once

#include "scraper/catalogue.h"
#include "scraper/runsettings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace scraper {

// How a node narrows its parent's query.
enum class Narrowing { None, Code, Role, Employer, Order };

struct PlanNode {
    int parent = -1;
    Narrowing by = Narrowing::None;
    QStringList codes;                 // the categories or roles it asks for; none: all
    Employer employer = Employer::All; // the user's, or one type once split by it
    bool ascending = false;            // oldest first
    QString name;                      // as the log names it
    qint64 reach = 0;                  // vacancies to go through; 0: as many as one query reaches
    qint64 count = -1;                 // what its first page reported; -1: not asked yet
    bool done = false;
    // When it began: the rows the run had kept and the vacancies it had gone
    // through without a row (its resumed page is checked against them); -1: not begun.
    qint64 first = -1;
    qint64 passed = -1;
    bool operator==(const PlanNode&) const = default;
};

// The vacancies a run has gone through without a row of their own, as of
// its last page kept: dropped (by the filter, or known from an earlier run)
// and found again by a later sub-query.
struct PlanTally {
    qint64 dropped = 0;
    qint64 twice = 0;
    qint64 passed() const { return dropped + twice; }
    bool operator==(const PlanTally&) const = default;
};

// Why a plan the store kept cannot be walked on.
enum class PlanDamage {
    None,
    Unreadable,       // not a plan's text: garbage, cut short, empty
    Missing,          // none, where the page due is a sub-query's
    NoNodes,          // no node
    ParentOutOfRange, // a parent that is no node before it
    OwnParent,        // a node its own parent
    Cycle,            // parents that lead round in a circle
    UnknownNarrowing, // a split kind or employer type this program does not know
    NoReach,          // what one query reaches is not above 0
    NoCodes,          // a category's or role's node without its one code
    UnknownCode,      // a code the catalogue does not have
    OtherQuery,       // its nodes do not narrow the run's own query
};

// "не читается", "узел свой же родитель"… for the log.
QString PlanDamageText(PlanDamage damage);

// What a node's first page decides.
struct NodeDecision {
    // Vacancies of the node to go through, its first page's included (0:
    // the first page is all, the node was split).
    qint64 reach = 0;
    int children = 0;       // sub-queries added
    qint64 unreachable = 0; // what neither order reaches
    QStringList lines;      // for the log, in order
};

class QueryPlan {
public:
    // The top node is the user's query; reachable is what one query reaches.
    QueryPlan(const RunSettings& settings, const QList<CatalogueCategory>& catalogue, qint64 reachable);

    const std::vector<PlanNode>& nodes() const { return nodes_; }
    qint64 reachable() const { return reachable_; }
    // The node due: the first not done; -1 once all are.
    int due() const;

    // The node's first page reported count: collect it whole, split it
    // (children inserted after it, walked before its later siblings), or
    // collect it in both orders; the unreachable rest and the sums' gaps counted.
    NodeDecision Counted(int node, qint64 count);
    void Finish(int node);

    // The settings a node's pages are asked with: the user's, narrowed; and its first page.
    RunSettings NodeSettings(int node, const RunSettings& user) const;
    QString StartUrl(int node, const RunSettings& user, const QString& siteRoot,
                     const QString& apiRoot) const;

    // Sub-queries (every node but the top) done and planned so far.
    int done() const;
    int planned() const { return static_cast<int>(nodes_.size()) - 1; }
    // The log line of a node as its first page has told its count:
    // "Подзапрос 3 из 12: Продажи / Кассир, прямые работодатели — 4 120 вакансий".
    QString StartLine(int node) const;
    // The run's last lines: reported in all, collected, out of reach. When the
    // run knows every distinct vacancy it went through (kept, dropped by the
    // filter, known from earlier runs: a run that was not resumed), out of
    // reach is the rest of the board's count, exact where vacancies listed
    // twice offset those listed under no part; else what the sums of the
    // parts and the orders left out.
    QStringList ClosingLines(qint64 collected, std::optional<qint64> goneThrough = std::nullopt) const;
    qint64 unreachable() const { return unreachable_; }

    // The node begins with the run's rows and passed-over vacancies so far
    // (kept with the node, unless it began before a resume).
    void Begin(int node, qint64 rows, qint64 passed);
    // "Продолжаем подзапрос 3 из 12: Продажи / Кассир, прямые работодатели".
    QString ResumeLine(int node) const;
    // The run's passed-over vacancies as of the last page kept; none in a
    // plan an earlier version kept.
    const std::optional<PlanTally>& tally() const { return tally_; }
    void SetTally(const PlanTally& tally) { tally_ = tally; }

    // As the store keeps it, and back: a plan of the run's own query that can
    // be walked on, or why it cannot.
    QString ToText() const;
    struct Read;
    static Read FromText(const QString& text, const QList<CatalogueCategory>& catalogue,
                         const RunSettings& settings);

    bool operator==(const QueryPlan& other) const {
        return nodes_ == other.nodes_ && reachable_ == other.reachable_ &&
               unreachable_ == other.unreachable_ && tally_ == other.tally_;
    }

private:
    QueryPlan() = default;
    std::vector<PlanNode> Split(int node) const;
    void CheckSums(int parent, QStringList& lines);
    PlanDamage Damage(const RunSettings& settings) const;

    QList<CatalogueCategory> catalogue_;
    std::vector<PlanNode> nodes_;
    qint64 reachable_ = 0;
    qint64 unreachable_ = 0;
    std::optional<PlanTally> tally_;
};

struct QueryPlan::Read {
    std::optional<QueryPlan> plan;
    PlanDamage damage = PlanDamage::None;
};

} // namespace scraper
