// A search run, split into the plan's sub-queries when it finds more than one
// query reaches: one page loop per sub-query, in the plan's order, every
// vacancy kept once. Worker thread.
#pragma once

#include "scraper/queryplan.h"
#include "scraper/resumepoint.h"

#include <QSet>
#include <QString>

#include <optional>

namespace scraper {

class PageLoop;
class RunContext;

class PlanRun {
public:
    PlanRun(const RunContext& run, PageLoop& pages) : run_(run), pages_(pages) {}

    // Before the first request: a resumed split run's plan read back, and
    // rebuilt from the run's settings when it is damaged; false (logged)
    // when it cannot be.
    bool Prepare();
    // The run from startUrl, or from the job's resumed page and plan; false
    // when it gave up on a page. Company mode, a run that does not split and
    // a query its first page finds within reach run as one query.
    bool Run(const QString& startUrl);

private:
    // The first page's numbers of the node under way: how far to go in it.
    qint64 Counted(int node, qint64 count, qint64 limit);
    QString NextStart(int node, const RunSettings& s) const;
    void Keep();
    void ShowPlanProgress() const;
    // The page a run not split (or not yet) goes on from.
    std::optional<QString> CheckedResume(const QString& startUrl);
    // The page a resumed node goes on from; its tally set to match.
    std::optional<QString> CheckedResume(int node);
    std::optional<QString> Checked(const ResumeFacts& facts, const QString& subquery);
    // The run's passed-over vacancies: those before this start and this start's.
    PlanTally Tally() const;

    const RunContext& run_;
    PageLoop& pages_;
    std::optional<QueryPlan> plan_;
    QSet<QString> seen_;
    // The page a resumed run goes on from (empty: none is due); none to start anew.
    std::optional<QString> resumeUrl_;
    bool resumed_ = false;
    // The rows the run held when its walk began (those of a resumed run).
    qint64 rowsAtStart_ = 0;
    // What the run passed over before this start, when known.
    PlanTally tallyBefore_;
    bool tallyKnown_ = true;
};

} // namespace scraper
