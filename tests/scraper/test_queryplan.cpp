// The plan of sub-queries: what a node's count decides, the sums, the lines
// the log shows, and the plan as the store keeps it. Small caps stand for the
// board's 9975.
#include "scraper/paging.h"
#include "scraper/queryplan.h"

#include "tests/support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

using namespace scraper;

namespace {

// Two categories are enough to tell the damage cases apart: 108 is a real role, but belongs to
// Финансы, so hanging it under Продажи is a known code in the wrong place, unlike 999, which is in
// neither. Продажи needs its two roles so that a split by role gives more than one part.
const QList<CatalogueCategory> kCatalogue = {
    {QStringLiteral("Продажи"),
     QStringLiteral("1"),
     {{QStringLiteral("Продавец"), QStringLiteral("101")},
      {QStringLiteral("Кассир"), QStringLiteral("103")}}},
    {QStringLiteral("Финансы"), QStringLiteral("2"), {{QStringLiteral("Бухгалтер"), QStringLiteral("108")}}},
};

// The period is set outright so that no test rests on the default of RunSettings. A category entry
// may be "name=code" or the bare code: "Кассир=103" and "103" both end up as the node "Продажи /
// Кассир", the name coming from the catalogue.
RunSettings Query(QStringList categories = {}, Employer employer = Employer::All) {
    RunSettings s;
    s.categories = std::move(categories);
    s.employer = employer;
    s.period = Period::All;
    return s;
}

// Gives the names in walk order, so a comparison checks the order of the nodes as well as the
// split. The top's name is empty when the query covers several codes or none, and is the code's
// own name when it holds just one.
QStringList Names(const QueryPlan& plan) {
    QStringList names;
    for (const PlanNode& n : plan.nodes())
        names.append(n.name);
    return names;
}

TEST(QueryPlanNumbers, reachAndOffsetCap) {
    // The reach is the last offset plus one page: 9950 + 25 = 9975. A cap of 9949 falls inside a
    // page and counts up to the next page start, 9950, hence the same reach. A page size of 0 must
    // give 0 and not a division by zero.
    EXPECT_EQ(ReachableCount(25, 9950), 9975);
    EXPECT_EQ(ReachableCount(25, 9949), 9975);
    EXPECT_EQ(ReachableCount(0, 9950), 0);
    // As far as one query reaches: the board's cap itself.
    EXPECT_EQ(OffsetCapFor(9975, 25, 9950), 9950);
    // The oldest-first order wants only what the other missed.
    EXPECT_EQ(OffsetCapFor(26, 25, 9950), 25);
    // The cap is the offset of the last page needed, not a count. 25 vacancies fit on the page at
    // offset 0, while a 26th needs the page at 25. Wanting none gives 0 as well, never a negative
    // offset.
    EXPECT_EQ(OffsetCapFor(25, 25, 9950), 0);
    EXPECT_EQ(OffsetCapFor(0, 25, 9950), 0);
}

// Each row: the user's query, the counts the nodes' first pages report in
// walk order, and what the plan became.
TEST(QueryPlan, decisionsByCount) {
    // The counts, names and reaches of a row line up by index, one entry for each node walked. A
    // reach is how far a node may be paged, not how many it holds: 0 marks a node that was split
    // and is left to its parts, and a node counting 30 still gets the full 100.
    struct Case {
        const char* name;
        RunSettings query;
        std::vector<qint64> counts;
        QStringList names; // every node, in walk order
        std::vector<qint64> reaches;
        qint64 unreachable;
    };
    const qint64 R = 100;
    // Second row: 250 splits into 180 + 70 with nothing lost, then 180 into roles of 60 + 90 =
    // 150, so 30 are out of reach. Third: 260 splits into 230 + 30; 230 read from both ends gives
    // 100 + 100, which again leaves 30. Fourth: of 150 the newest-first node takes 100 and the
    // oldest-first one only the other 50.
    const std::vector<Case> cases = {
        {"within reach: no plan grows", Query(), {100}, {QString()}, {R}, 0},
        {"all categories, one of them over: its roles, which miss some of it",
         Query(),
         {250, 180, 60, 90, 70},
         {QString(), "Продажи", "Продажи / Продавец", "Продажи / Кассир", "Финансы"},
         {0, 0, R, R, R},
         30},
        {"a role over: direct and agencies apart, then both orders, the rest out of reach",
         Query({"Кассир=103"}),
         {260, 230, 230, 30},
         {"Продажи / Кассир", "Продажи / Кассир, прямые работодатели",
          "Продажи / Кассир, прямые работодатели, от старых к новым", "Продажи / Кассир, кадровые агентства"},
         {0, R, R, R},
         30},
        {"an employer type chosen: straight to both orders",
         Query({"103"}, Employer::Direct),
         {150, 150},
         {"Продажи / Кассир", "Продажи / Кассир, от старых к новым"},
         {R, 50},
         0},
        {"several codes: one each",
         Query({"Финансы=2", "Кассир=103"}),
         {150, 60, 90},
         {QString(), "Финансы", "Продажи / Кассир"},
         {0, R, R},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryPlan plan(c.query, kCatalogue, R);
        std::vector<qint64> reaches;
        // Counted comes before Finish because it may put new nodes right after this one; Finish
        // then lets due() move on to them. The assertion stops the row if the plan ends before the
        // counts do, as -1 is no node to count.
        for (const qint64 count : c.counts) {
            const int node = plan.due();
            ASSERT_GE(node, 0);
            reaches.push_back(plan.Counted(node, count).reach);
            plan.Finish(node);
        }
        // With the counts used up nothing may be due, so a plan that grew more nodes than the row
        // lists fails here.
        EXPECT_EQ(plan.due(), -1);
        EXPECT_EQ(Names(plan), c.names);
        EXPECT_EQ(reaches, c.reaches);
        EXPECT_EQ(plan.unreachable(), c.unreachable);
        EXPECT_EQ(plan.done(), plan.planned());
    }
}

TEST(QueryPlan, linesTellTheSplitTheSubqueryAndTheGap) {
    // The query names a single category, so the top already stands for Продажи and its first split
    // is by role, not by category.
    QueryPlan plan(Query({"Продажи=1"}), kCatalogue, 9975);
    NodeDecision top = plan.Counted(0, 47400);
    EXPECT_EQ(top.reach, 0);
    EXPECT_EQ(top.children, 2);
    EXPECT_EQ(top.lines,
              QStringList{QStringLiteral("Найдено 47 400 вакансий, сайт отдаёт не больше 9 975 по одному "
                                         "запросу — делим запрос на 2 подзапроса")});
    plan.Finish(0);
    EXPECT_EQ(plan.planned(), 2);
    EXPECT_EQ(plan.Counted(1, 40000).lines,
              (QStringList{QStringLiteral("Подзапрос 1 из 2: Продажи / Продавец — 40 000 вакансий"),
                           QStringLiteral("Больше 9 975 — делим на 2 подзапроса")}));
    plan.Finish(1);
    // The top is not numbered among the sub-queries, but a split sub-query stays in the total: two
    // roles plus the two employer parts of the first make 4. The total therefore grows while the
    // run goes on.
    EXPECT_EQ(plan.planned(), 4);
    EXPECT_EQ(plan.Counted(2, 4120).lines,
              QStringList{QStringLiteral(
                  "Подзапрос 2 из 4: Продажи / Продавец, прямые работодатели — 4 120 вакансий")});
    plan.Finish(2);
    // The parts of a split node told their counts: they miss 1 000 of its own.
    EXPECT_EQ(
        plan.Counted(3, 34880).lines,
        (QStringList{
            QStringLiteral("Подзапрос 3 из 4: Продажи / Продавец, кадровые агентства — 34 880 вакансий"),
            QStringLiteral("Подзапросы нашли на 1 000 вакансий меньше, чем сайт сообщил для "
                           "Продажи / Продавец"),
            QStringLiteral("Больше 9 975 — собираем с двух концов: от новых и от старых"),
            QStringLiteral("Не получить 14 930 вакансий из 34 880: сайт отдаёт не больше 19 950 в "
                           "двух порядках")}));
    // Продавец told 40 000 and its parts 4 120 + 34 880 = 39 000, so 1 000 are missing. The
    // agencies' 34 880 exceed two orders of 9 975, 19 950 together, by 14 930. Both gaps add up.
    EXPECT_EQ(plan.unreachable(), 1000 + 14930);
    // Without a second argument the last line is the plan's own unreachable sum, 15 930, and not
    // the site's count less the 30 000 collected.
    EXPECT_EQ(
        plan.ClosingLines(30000),
        (QStringList{QStringLiteral("Сайт сообщил по запросу: 47 400 вакансий"),
                     QStringLiteral("Собрано: 30 000"), QStringLiteral("Не удалось получить: 15 930")}));
    // A run that knows every vacancy it went through: the rest of the count,
    // whatever doubly listed vacancies did to the sums.
    EXPECT_EQ(plan.ClosingLines(30000, 31000).last(), QStringLiteral("Не удалось получить: 16 400"));
    // Going through more vacancies than the site told, 50 000 against 47 400, is cut off at 0, so
    // the log shows no negative remainder.
    EXPECT_EQ(plan.ClosingLines(30000, 50000).last(), QStringLiteral("Не удалось получить: 0"));
}

TEST(QueryPlan, nodeUrlsNarrowTheUsersQuery) {
    RunSettings user = Query({"Продажи=1"});
    user.keyword = QStringLiteral("кассир");
    user.cityId = QStringLiteral("2");
    // With a cap of 100 the counts below build nodes 0 to 3 in walk order: the top, Продавец, its
    // direct employers, and the same employers oldest first. The indexes passed to StartUrl rest
    // on that order.
    QueryPlan plan(user, kCatalogue, 100);
    plan.Counted(0, 500);
    plan.Finish(0);
    plan.Counted(1, 500); // Продавец: direct and agencies apart
    plan.Finish(1);
    plan.Counted(2, 150); // direct: both orders
    const QString site = QStringLiteral("https://site.test"), api = QStringLiteral("https://api.test");
    // The top is the user's own query, the start URL of a run without a plan.
    EXPECT_EQ(plan.StartUrl(0, user, site, api), BuildStartUrl(user, site, api));
    // Node 2 keeps the user's keyword and city and swaps the category for role 101 plus the
    // employer group. It stays newest first even after gaining its oldest-first twin, node 3,
    // whose address is checked for the opposite direction.
    const QString direct = plan.StartUrl(2, user, site, api);
    EXPECT_TRUE(direct.contains(QLatin1String("?q=%D0%BA")));
    EXPECT_TRUE(direct.contains(QLatin1String("&professional_role_id[]=101&employer_group=direct&geo_id=2")));
    EXPECT_TRUE(direct.contains(QLatin1String("order_dir=desc")));
    EXPECT_TRUE(plan.StartUrl(3, user, site, api).contains(QLatin1String("order_dir=asc")));
    EXPECT_EQ(plan.nodes()[3].name,
              QStringLiteral("Продажи / Продавец, прямые работодатели, от старых к новым"));
}

// A plan of every kind of node: the whole query split by category, Продажи
// by role, Кассир by employer type, its direct employers in both orders.
QueryPlan WalkedPlan() {
    // Node 4 is counted but not finished, so a plan read back must still have it due, with its
    // oldest-first twin already in place. That makes eight nodes: the top and seven sub-queries,
    // the 7 that the resume line shows. The damage cases address these nodes by index, so changing
    // the walk here shifts them.
    QueryPlan plan(Query(), kCatalogue, 100);
    plan.Begin(0, 0, 0);
    plan.Counted(0, 900); // Продажи, Финансы
    plan.Finish(0);
    plan.Begin(1, 25, 0);
    plan.Counted(1, 600); // Продавец, Кассир
    plan.Finish(1);
    plan.Begin(2, 25, 0);
    plan.Counted(2, 80);
    plan.Finish(2);
    plan.Begin(3, 105, 3);
    plan.Counted(3, 300); // direct, agencies
    plan.Finish(3);
    plan.Counted(4, 150); // direct: oldest first too
    plan.SetTally({2, 7});
    return plan;
}

TEST(QueryPlan, keptAsTextAndBack) {
    const QueryPlan plan = WalkedPlan();
    const QueryPlan::Read back = QueryPlan::FromText(plan.ToText(), kCatalogue, Query());
    ASSERT_TRUE(back.plan) << PlanDamageText(back.damage).toStdString();
    EXPECT_EQ(*back.plan, plan);
    EXPECT_EQ(back.plan->due(), 4);
    EXPECT_EQ(back.plan->nodes()[3].first, 105);
    EXPECT_EQ(back.plan->nodes()[3].passed, 3);
    EXPECT_EQ(back.plan->tally(), (PlanTally{2, 7}));
    // An earlier version's plan kept no tally: none is made up.
    QJsonObject old = QJsonDocument::fromJson(plan.ToText().toUtf8()).object();
    // Dropping the key must leave the tally absent, which differs from a tally of zeros: the
    // reader can then tell "not known" from "none".
    old.remove("tally");
    const QueryPlan::Read earlier =
        QueryPlan::FromText(QString::fromUtf8(QJsonDocument(old).toJson()), kCatalogue, Query());
    ASSERT_TRUE(earlier.plan);
    EXPECT_FALSE(earlier.plan->tally());
    EXPECT_EQ(plan.ResumeLine(2), QStringLiteral("Продолжаем подзапрос 2 из 7: Продажи / Продавец"));
}

// Every damage a kept plan may have is found when it is read, before a
// resumed run walks it: each would ask the board for less or more than the
// run's query.
TEST(QueryPlan, aDamagedPlanIsRefusedWithWhatIsWrong) {
    const QString good = WalkedPlan().ToText();
    // Each case starts from the good text and damages one thing, so the damage reported can come
    // from nothing else. The array taken out of the object is a copy, and has to be inserted again
    // for the change to reach the text.
    const auto changed = [&](const std::function<void(QJsonObject & plan, QJsonArray & nodes)>& change) {
        QJsonObject plan = QJsonDocument::fromJson(good.toUtf8()).object();
        QJsonArray nodes = plan.value("nodes").toArray();
        change(plan, nodes);
        plan.insert("nodes", nodes);
        return QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact));
    };
    const auto node = [](QJsonArray& nodes, int i, const char* key, const QJsonValue& value) {
        QJsonObject n = nodes[i].toObject();
        n.insert(QLatin1String(key), value);
        nodes[i] = n;
    };
    // Codes 108 and 101 are in the catalogue but do not fit under the node's parent, so they count
    // as another query's and not as unknown codes. The settings default to the query the plan was
    // made for; only the row with an untouched plan overrides them, to show that a sound plan is
    // refused for a different query.
    const struct {
        const char* name;
        QString text;
        PlanDamage damage;
        RunSettings settings = Query();
    } cases[] = {
        {"garbage", QStringLiteral("это не план"), PlanDamage::Unreadable},
        {"cut", good.left(good.size() / 2), PlanDamage::Unreadable},
        {"empty", QString(), PlanDamage::Unreadable},
        {"not an object", QStringLiteral("[1, 2]"), PlanDamage::Unreadable},
        {"a node not an object", changed([](QJsonObject&, QJsonArray& n) { n[2] = 7; }),
         PlanDamage::Unreadable},
        {"no nodes", changed([](QJsonObject&, QJsonArray& n) { n = QJsonArray(); }), PlanDamage::NoNodes},
        {"parent out of range", changed([&](QJsonObject&, QJsonArray& n) { node(n, 2, "parent", 17); }),
         PlanDamage::ParentOutOfRange},
        {"top with a parent", changed([&](QJsonObject&, QJsonArray& n) { node(n, 0, "parent", 1); }),
         PlanDamage::ParentOutOfRange},
        {"parent after its part", changed([&](QJsonObject&, QJsonArray& n) { node(n, 2, "parent", 6); }),
         PlanDamage::ParentOutOfRange},
        {"own parent", changed([&](QJsonObject&, QJsonArray& n) { node(n, 2, "parent", 2); }),
         PlanDamage::OwnParent},
        {"cycle", changed([&](QJsonObject&, QJsonArray& n) {
             // Node 3 is a role under node 1, so pointing node 1 back at it closes the loop 1, 3,
             // 1. Node 1 then also has a parent that comes after it, yet Cycle is expected: the
             // loop must be told ahead of the wrong order.
             node(n, 1, "parent", 3);
             node(n, 3, "parent", 1);
         }),
         PlanDamage::Cycle},
        {"unknown split kind", changed([&](QJsonObject&, QJsonArray& n) { node(n, 3, "by", 99); }),
         PlanDamage::UnknownNarrowing},
        {"unknown employer type",
         changed([&](QJsonObject&, QJsonArray& n) { node(n, 4, "employer", QStringLiteral("robots")); }),
         PlanDamage::UnknownNarrowing},
        {"reachable 0", changed([](QJsonObject& p, QJsonArray&) { p.insert("reachable", 0); }),
         PlanDamage::NoReach},
        {"no reachable", changed([](QJsonObject& p, QJsonArray&) { p.remove("reachable"); }),
         PlanDamage::NoReach},
        {"codes [] of a category",
         changed([&](QJsonObject&, QJsonArray& n) { node(n, 1, "codes", QJsonArray()); }),
         PlanDamage::NoCodes},
        {"codes [] of a role",
         changed([&](QJsonObject&, QJsonArray& n) { node(n, 2, "codes", QJsonArray()); }),
         PlanDamage::NoCodes},
        {"a code not in the catalogue",
         changed([&](QJsonObject&, QJsonArray& n) { node(n, 2, "codes", QJsonArray{"999"}); }),
         PlanDamage::UnknownCode},
        {"a role of another category",
         changed([&](QJsonObject&, QJsonArray& n) { node(n, 2, "codes", QJsonArray{"108"}); }),
         PlanDamage::OtherQuery},
        {"employer parts of another code",
         changed([&](QJsonObject&, QJsonArray& n) { node(n, 4, "codes", QJsonArray{"101"}); }),
         PlanDamage::OtherQuery},
        {"the plan of another query", good, PlanDamage::OtherQuery, Query({QStringLiteral("Финансы=2")})},
        {"a count in words", changed([&](QJsonObject&, QJsonArray& n) { node(n, 1, "count", "много"); }),
         PlanDamage::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QueryPlan::Read read = QueryPlan::FromText(c.text, kCatalogue, c.settings);
        EXPECT_FALSE(read.plan);
        EXPECT_EQ(read.damage, c.damage) << PlanDamageText(read.damage).toStdString();
        EXPECT_FALSE(PlanDamageText(read.damage).isEmpty());
    }
    // Without the catalogue no code can be told good.
    EXPECT_EQ(QueryPlan::FromText(good, {}, Query()).damage, PlanDamage::UnknownCode);
}

} // namespace
