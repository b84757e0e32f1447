#include "scraper/queryplan.h"

#include "lib/counted.h"
#include "scraper/paging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace scraper {

namespace {

// A checked line of the tree is "name=code"; a line without "=" is the code.
QString CodeOfLine(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line : line.mid(eq + 1);
}

const CatalogueCategory* CategoryOf(const QList<CatalogueCategory>& catalogue, const QString& code) {
    const auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [&](const CatalogueCategory& c) { return c.id == code; });
    return it == catalogue.end() ? nullptr : &*it;
}

// "Продажи" for a category, "Продажи / Кассир" for a role, the code itself
// for one the catalogue lacks.
QString CodeName(const QList<CatalogueCategory>& catalogue, const QString& code) {
    if (const CatalogueCategory* category = CategoryOf(catalogue, code))
        return category->name;
    for (const CatalogueCategory& category : catalogue)
        for (const CatalogueRole& role : category.roles)
            if (role.id == code)
                return category.name + QLatin1String(" / ") + role.name;
    return code;
}

QString Joined(const QString& name, const QString& narrower) {
    return name.isEmpty() ? narrower : name + QLatin1String(", ") + narrower;
}

QString SubqueriesText(qint64 n) {
    return lib::CountedText(n, "подзапрос", "подзапроса", "подзапросов");
}

const char* kEmployerWords[] = {"all", "direct", "agency"};

} // namespace

QueryPlan::QueryPlan(const RunSettings& settings, const QList<CatalogueCategory>& catalogue, qint64 reachable)
    : catalogue_(catalogue), reachable_(reachable) {
    PlanNode top;
    for (const QString& line : settings.categories)
        top.codes.append(CodeOfLine(line));
    top.employer = settings.employer;
    // A query of one code is that code's sub-query; of none or several, the whole query.
    top.name = top.codes.size() == 1 ? CodeName(catalogue_, top.codes.front()) : QString();
    nodes_.push_back(top);
}

int QueryPlan::due() const {
    const auto it = std::find_if(nodes_.begin(), nodes_.end(), [](const PlanNode& n) { return !n.done; });
    return it == nodes_.end() ? -1 : static_cast<int>(it - nodes_.begin());
}

int QueryPlan::done() const {
    return static_cast<int>(
        std::count_if(nodes_.begin() + 1, nodes_.end(), [](const PlanNode& n) { return n.done; }));
}

// The next narrowing that applies: several codes (or all of the catalogue)
// one by one, a category's roles, the employer types; none is left when the
// node must be asked in both orders.
std::vector<PlanNode> QueryPlan::Split(int index) const {
    const PlanNode& node = nodes_[static_cast<std::size_t>(index)];
    std::vector<PlanNode> children;
    const auto child = [&](Narrowing by) {
        PlanNode c;
        c.parent = index;
        c.by = by;
        c.codes = node.codes;
        c.employer = node.employer;
        c.name = node.name;
        return c;
    };
    QStringList codes = node.codes;
    if (codes.isEmpty())
        for (const CatalogueCategory& category : catalogue_)
            codes.append(category.id);
    if (node.codes.size() != 1 && !codes.isEmpty()) {
        for (const QString& code : codes) {
            PlanNode c = child(Narrowing::Code);
            c.codes = {code};
            c.name = CodeName(catalogue_, code);
            children.push_back(c);
        }
        return children;
    }
    if (node.codes.size() == 1 && node.by < Narrowing::Role) {
        if (const CatalogueCategory* category = CategoryOf(catalogue_, node.codes.front());
            category && !category->roles.isEmpty()) {
            for (const CatalogueRole& role : category->roles) {
                PlanNode c = child(Narrowing::Role);
                c.codes = {role.id};
                c.name = category->name + QLatin1String(" / ") + role.name;
                children.push_back(c);
            }
            return children;
        }
    }
    if (node.employer == Employer::All) {
        for (const auto& [employer, words] : {std::pair{Employer::Direct, "прямые работодатели"},
                                              std::pair{Employer::Agency, "кадровые агентства"}}) {
            PlanNode c = child(Narrowing::Employer);
            c.employer = employer;
            c.name = Joined(node.name, QString::fromUtf8(words));
            children.push_back(c);
        }
    }
    return children;
}

NodeDecision QueryPlan::Counted(int index, qint64 count) {
    NodeDecision decision;
    PlanNode& node = nodes_[static_cast<std::size_t>(index)];
    node.count = count;
    if (index > 0)
        decision.lines.append(StartLine(index));
    if (node.parent >= 0)
        CheckSums(node.parent, decision.lines);
    if (node.by == Narrowing::Order) {
        decision.reach = node.reach;
        return decision;
    }
    if (count <= reachable_) {
        decision.reach = reachable_;
        return decision;
    }
    std::vector<PlanNode> children = Split(index);
    if (!children.empty()) {
        decision.children = static_cast<int>(children.size());
        decision.lines.append(
            index == 0
                ? QStringLiteral(
                      "Найдено %1, сайт отдаёт не больше %2 по одному запросу — делим запрос на %3")
                      .arg(lib::VacanciesText(count), lib::GroupedNumber(reachable_), SubqueriesText(children.size()))
                : QStringLiteral("Больше %1 — делим на %2")
                      .arg(lib::GroupedNumber(reachable_), SubqueriesText(children.size())));
        nodes_.insert(nodes_.begin() + index + 1, children.begin(), children.end());
        return decision;
    }
    // Newest first reaches the first `reachable`, oldest first the rest up to as many again.
    PlanNode other;
    other.parent = index;
    other.by = Narrowing::Order;
    other.codes = node.codes;
    other.employer = node.employer;
    other.ascending = true;
    other.name = Joined(node.name, QStringLiteral("от старых к новым"));
    other.reach = std::min(count - reachable_, reachable_);
    decision.reach = reachable_;
    decision.children = 1;
    decision.unreachable = std::max<qint64>(count - 2 * reachable_, 0);
    unreachable_ += decision.unreachable;
    decision.lines.append(QStringLiteral("Больше %1 — собираем с двух концов: от новых и от старых")
                              .arg(lib::GroupedNumber(reachable_)));
    if (decision.unreachable > 0)
        decision.lines.append(QStringLiteral("Не получить %1 из %2: сайт отдаёт не больше %3 в двух порядках")
                                  .arg(lib::VacanciesText(decision.unreachable), lib::GroupedNumber(count),
                                       lib::GroupedNumber(2 * reachable_)));
    nodes_.insert(nodes_.begin() + index + 1, other);
    return decision;
}

// Once every part of a split node has told its count: what they miss of the
// node's own (vacancies under no role of the catalogue, say) is out of reach.
void QueryPlan::CheckSums(int parent, QStringList& lines) {
    qint64 sum = 0;
    bool any = false;
    for (const PlanNode& n : nodes_) {
        if (n.parent != parent || n.by == Narrowing::Order)
            continue;
        if (n.count < 0)
            return;
        sum += n.count;
        any = true;
    }
    const PlanNode& node = nodes_[static_cast<std::size_t>(parent)];
    if (!any || sum >= node.count)
        return;
    const qint64 gap = node.count - sum;
    unreachable_ += gap;
    lines.append(
        QStringLiteral("Подзапросы нашли на %1 меньше, чем сайт сообщил для %2")
            .arg(lib::VacanciesText(gap), node.name.isEmpty() ? QStringLiteral("всего запроса") : node.name));
}

void QueryPlan::Finish(int index) {
    nodes_[static_cast<std::size_t>(index)].done = true;
}

RunSettings QueryPlan::NodeSettings(int index, const RunSettings& user) const {
    RunSettings s = user;
    if (index == 0)
        return s;
    const PlanNode& node = nodes_[static_cast<std::size_t>(index)];
    s.categories = node.codes;
    s.employer = node.employer;
    return s;
}

QString QueryPlan::StartUrl(int index, const RunSettings& user, const QString& siteRoot,
                            const QString& apiRoot) const {
    return BuildStartUrl(NodeSettings(index, user), siteRoot, apiRoot,
                         nodes_[static_cast<std::size_t>(index)].ascending);
}

QString QueryPlan::StartLine(int index) const {
    const PlanNode& node = nodes_[static_cast<std::size_t>(index)];
    return QStringLiteral("Подзапрос %1 из %2: %3 — %4")
        .arg(index)
        .arg(planned())
        .arg(node.name, lib::VacanciesText(std::max<qint64>(node.count, 0)));
}

QStringList QueryPlan::ClosingLines(qint64 collected, std::optional<qint64> goneThrough) const {
    const qint64 reported = std::max<qint64>(nodes_[0].count, 0);
    const qint64 outOfReach = goneThrough ? std::max<qint64>(reported - *goneThrough, 0) : unreachable_;
    return {QStringLiteral("Сайт сообщил по запросу: %1").arg(lib::VacanciesText(reported)),
            QStringLiteral("Собрано: %1").arg(lib::GroupedNumber(collected)),
            QStringLiteral("Не удалось получить: %1").arg(lib::GroupedNumber(outOfReach))};
}

QString QueryPlan::ToText() const {
    QJsonArray nodes;
    for (const PlanNode& n : nodes_) {
        nodes.append(
            QJsonObject{{"parent", n.parent},
                        {"by", static_cast<int>(n.by)},
                        {"codes", QJsonArray::fromStringList(n.codes)},
                        {"employer", QString::fromLatin1(kEmployerWords[static_cast<int>(n.employer)])},
                        {"ascending", n.ascending},
                        {"name", n.name},
                        {"reach", n.reach},
                        {"count", n.count},
                        {"done", n.done}});
    }
    const QJsonObject plan{{"reachable", reachable_}, {"unreachable", unreachable_}, {"nodes", nodes}};
    return QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact));
}

std::optional<QueryPlan> QueryPlan::FromText(const QString& text, const QList<CatalogueCategory>& catalogue) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonArray nodes = o.value("nodes").toArray();
    if (nodes.isEmpty())
        return std::nullopt;
    QueryPlan plan;
    plan.catalogue_ = catalogue;
    plan.reachable_ = o.value("reachable").toInteger();
    plan.unreachable_ = o.value("unreachable").toInteger();
    for (const QJsonValue& v : nodes) {
        const QJsonObject n = v.toObject();
        PlanNode node;
        node.parent = n.value("parent").toInt(-1);
        node.by = static_cast<Narrowing>(std::clamp(n.value("by").toInt(), 0, int(Narrowing::Order)));
        for (const QJsonValue& code : n.value("codes").toArray())
            node.codes.append(code.toString());
        const QString employer = n.value("employer").toString();
        for (int e = 0; e < 3; ++e)
            if (employer == QLatin1String(kEmployerWords[e]))
                node.employer = static_cast<Employer>(e);
        node.ascending = n.value("ascending").toBool();
        node.name = n.value("name").toString();
        node.reach = n.value("reach").toInteger();
        node.count = n.value("count").toInteger(-1);
        node.done = n.value("done").toBool();
        if (node.parent >= static_cast<int>(plan.nodes_.size()))
            return std::nullopt;
        plan.nodes_.push_back(node);
    }
    return plan;
}

} // namespace scraper
