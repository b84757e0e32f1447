#include "scraper/queryplan.h"

#include "lib/counted.h"
#include "scraper/paging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <iterator>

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
    : catalogue_(catalogue), reachable_(reachable), tally_(PlanTally{}) {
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
            index == 0 ? QStringLiteral(
                             "Найдено %1, сайт отдаёт не больше %2 по одному запросу — делим запрос на %3")
                             .arg(lib::VacanciesText(count), lib::GroupedNumber(reachable_),
                                  SubqueriesText(children.size()))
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

void QueryPlan::Begin(int index, qint64 rows, qint64 passed) {
    PlanNode& node = nodes_[static_cast<std::size_t>(index)];
    if (node.first >= 0)
        return;
    node.first = rows;
    node.passed = passed;
}

QString QueryPlan::ResumeLine(int index) const {
    return QStringLiteral("Продолжаем подзапрос %1 из %2: %3")
        .arg(index)
        .arg(planned())
        .arg(nodes_[static_cast<std::size_t>(index)].name);
}

QString QueryPlan::ToText() const {
    QJsonArray nodes;
    for (const PlanNode& n : nodes_) {
        QJsonObject node{{"parent", n.parent},
                         {"by", static_cast<int>(n.by)},
                         {"codes", QJsonArray::fromStringList(n.codes)},
                         {"employer", QString::fromLatin1(kEmployerWords[static_cast<int>(n.employer)])},
                         {"ascending", n.ascending},
                         {"name", n.name},
                         {"reach", n.reach},
                         {"count", n.count},
                         {"done", n.done}};
        if (n.first >= 0) {
            node.insert("first", n.first);
            node.insert("passed", n.passed);
        }
        nodes.append(node);
    }
    QJsonObject plan{{"reachable", reachable_}, {"unreachable", unreachable_}, {"nodes", nodes}};
    if (tally_)
        plan.insert("tally", QJsonObject{{"dropped", tally_->dropped}, {"twice", tally_->twice}});
    return QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact));
}

QString PlanDamageText(PlanDamage damage) {
    switch (damage) {
    case PlanDamage::None:
        return {};
    case PlanDamage::Unreadable:
        return QStringLiteral("не читается");
    case PlanDamage::Missing:
        return QStringLiteral("его нет, а сбор шёл по подзапросам");
    case PlanDamage::NoNodes:
        return QStringLiteral("в нём нет ни одного запроса");
    case PlanDamage::ParentOutOfRange:
        return QStringLiteral("подзапрос ссылается на несуществующий запрос");
    case PlanDamage::OwnParent:
        return QStringLiteral("подзапрос ссылается сам на себя");
    case PlanDamage::Cycle:
        return QStringLiteral("подзапросы ссылаются друг на друга по кругу");
    case PlanDamage::UnknownNarrowing:
        return QStringLiteral("неизвестный способ деления");
    case PlanDamage::NoReach:
        return QStringLiteral("не указано, сколько вакансий отдаёт один запрос");
    case PlanDamage::NoCodes:
        return QStringLiteral("у подзапроса рубрики нет кода");
    case PlanDamage::UnknownCode:
        return QStringLiteral("код рубрики, которого нет в каталоге");
    case PlanDamage::OtherQuery:
        return QStringLiteral("он составлен для другого запроса");
    }
    return {};
}

namespace {

bool InCatalogue(const QList<CatalogueCategory>& catalogue, const QString& code, bool rolesOnly) {
    for (const CatalogueCategory& category : catalogue) {
        if (!rolesOnly && category.id == code)
            return true;
        for (const CatalogueRole& role : category.roles)
            if (role.id == code)
                return true;
    }
    return false;
}

// A whole number of the JSON, or none for anything else (a text, a fraction, nothing).
std::optional<qint64> WholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    const qint64 n = value.toInteger();
    return static_cast<double>(n) == d ? std::optional(n) : std::nullopt;
}

} // namespace

// Every node narrows its parent, which comes before it, in one of the ways
// Split makes them, with the codes the catalogue has: a plan that does not
// would ask the board for what the run's query does not cover, or for less.
PlanDamage QueryPlan::Damage(const RunSettings& settings) const {
    if (nodes_.empty())
        return PlanDamage::NoNodes;
    if (reachable_ <= 0)
        return PlanDamage::NoReach;
    const int n = static_cast<int>(nodes_.size());
    for (int i = 0; i < n; ++i) {
        const int parent = nodes_[static_cast<std::size_t>(i)].parent;
        if (parent == i)
            return PlanDamage::OwnParent;
        if (parent < -1 || parent >= n || (i == 0) != (parent == -1))
            return PlanDamage::ParentOutOfRange;
    }
    for (int i = 0; i < n; ++i) {
        int steps = 0;
        for (int at = i; at > 0; at = nodes_[static_cast<std::size_t>(at)].parent)
            if (++steps > n)
                return PlanDamage::Cycle;
    }
    for (int i = 0; i < n; ++i) {
        const PlanNode& node = nodes_[static_cast<std::size_t>(i)];
        // Split inserts a node's parts right after it: a parent after its part is no plan Split made.
        if (node.parent >= i)
            return PlanDamage::ParentOutOfRange;
        if ((i == 0) != (node.by == Narrowing::None))
            return PlanDamage::UnknownNarrowing;
        for (const QString& code : node.codes)
            if (!InCatalogue(catalogue_, code, node.by == Narrowing::Role))
                return PlanDamage::UnknownCode;
        if (i == 0)
            continue;
        const PlanNode& up = nodes_[static_cast<std::size_t>(node.parent)];
        switch (node.by) {
        case Narrowing::None:
            break;
        case Narrowing::Code:
        case Narrowing::Role: {
            if (node.codes.size() != 1)
                return PlanDamage::NoCodes;
            // A part asks for one of its parent's codes (of the catalogue's
            // categories when the parent has none), or for a role of its category.
            const QString& code = node.codes.front();
            const CatalogueCategory* category = node.by == Narrowing::Role && up.codes.size() == 1
                                                    ? CategoryOf(catalogue_, up.codes.front())
                                                    : nullptr;
            const bool within =
                node.by == Narrowing::Code
                    ? (up.codes.isEmpty() ? CategoryOf(catalogue_, code) != nullptr : up.codes.contains(code))
                    : category && std::any_of(category->roles.begin(), category->roles.end(),
                                              [&](const CatalogueRole& role) { return role.id == code; });
            if (!within || node.employer != up.employer)
                return PlanDamage::OtherQuery;
            break;
        }
        case Narrowing::Employer:
            if (node.codes != up.codes || up.employer != Employer::All || node.employer == Employer::All)
                return PlanDamage::OtherQuery;
            break;
        case Narrowing::Order:
            if (node.codes != up.codes || node.employer != up.employer || !node.ascending)
                return PlanDamage::OtherQuery;
            break;
        }
    }
    QStringList codes;
    for (const QString& line : settings.categories)
        codes.append(CodeOfLine(line));
    if (nodes_[0].codes != codes || nodes_[0].employer != settings.employer)
        return PlanDamage::OtherQuery;
    return PlanDamage::None;
}

QueryPlan::Read QueryPlan::FromText(const QString& text, const QList<CatalogueCategory>& catalogue,
                                    const RunSettings& settings) {
    const auto damaged = [](PlanDamage damage) { return Read{std::nullopt, damage}; };
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return damaged(PlanDamage::Unreadable);
    const QJsonObject o = doc.object();
    if (!o.value("nodes").isArray())
        return damaged(PlanDamage::Unreadable);
    QueryPlan plan;
    plan.catalogue_ = catalogue;
    const std::optional<qint64> reachable = WholeNumber(o.value("reachable"));
    const std::optional<qint64> unreachable = WholeNumber(o.value("unreachable"));
    if (!reachable || !unreachable || *unreachable < 0)
        return damaged(reachable ? PlanDamage::Unreadable : PlanDamage::NoReach);
    plan.reachable_ = *reachable;
    plan.unreachable_ = *unreachable;
    if (o.contains("tally")) {
        const QJsonObject tally = o.value("tally").toObject();
        const std::optional<qint64> dropped = WholeNumber(tally.value("dropped"));
        const std::optional<qint64> twice = WholeNumber(tally.value("twice"));
        if (!dropped || !twice)
            return damaged(PlanDamage::Unreadable);
        plan.tally_ = PlanTally{*dropped, *twice};
    }
    for (const QJsonValue& v : o.value("nodes").toArray()) {
        if (!v.isObject())
            return damaged(PlanDamage::Unreadable);
        const QJsonObject n = v.toObject();
        PlanNode node;
        const std::optional<qint64> parent = WholeNumber(n.value("parent"));
        const std::optional<qint64> by = WholeNumber(n.value("by"));
        const std::optional<qint64> reach = WholeNumber(n.value("reach"));
        const std::optional<qint64> count = WholeNumber(n.value("count"));
        if (!parent || !by || !reach || !count || *reach < 0 || *count < -1 || !n.value("codes").isArray() ||
            !n.value("done").isBool())
            return damaged(PlanDamage::Unreadable);
        if (*by < 0 || *by > static_cast<int>(Narrowing::Order))
            return damaged(PlanDamage::UnknownNarrowing);
        node.parent = static_cast<int>(std::clamp<qint64>(*parent, -2, INT_MAX));
        node.by = static_cast<Narrowing>(*by);
        for (const QJsonValue& code : n.value("codes").toArray()) {
            if (!code.isString() || code.toString().isEmpty())
                return damaged(PlanDamage::NoCodes);
            node.codes.append(code.toString());
        }
        const QString employer = n.value("employer").toString();
        const auto word = std::find_if(std::begin(kEmployerWords), std::end(kEmployerWords),
                                       [&](const char* w) { return employer == QLatin1String(w); });
        if (word == std::end(kEmployerWords))
            return damaged(PlanDamage::UnknownNarrowing);
        node.employer = static_cast<Employer>(word - std::begin(kEmployerWords));
        node.ascending = n.value("ascending").toBool();
        node.name = n.value("name").toString();
        node.reach = *reach;
        node.count = *count;
        node.done = n.value("done").toBool();
        if (n.contains("first")) {
            const std::optional<qint64> first = WholeNumber(n.value("first"));
            const std::optional<qint64> passed = WholeNumber(n.value("passed"));
            if (!first || !passed || *first < 0)
                return damaged(PlanDamage::Unreadable);
            node.first = *first;
            node.passed = *passed;
        }
        plan.nodes_.push_back(node);
    }
    if (const PlanDamage damage = plan.Damage(settings); damage != PlanDamage::None)
        return damaged(damage);
    return {std::move(plan), PlanDamage::None};
}

} // namespace scraper
