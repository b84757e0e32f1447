// The plan of sub-queries: what a node's count decides, the sums, the lines
// the log shows, and the plan as the store keeps it. Small caps stand for the
// board's 9975.
#include "scraper/paging.h"
#include "scraper/queryplan.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace scraper;

namespace {

const QList<CatalogueCategory> kCatalogue = {
    {QStringLiteral("Продажи"),
     QStringLiteral("1"),
     {{QStringLiteral("Продавец"), QStringLiteral("101")},
      {QStringLiteral("Кассир"), QStringLiteral("103")}}},
    {QStringLiteral("Финансы"), QStringLiteral("2"), {{QStringLiteral("Бухгалтер"), QStringLiteral("108")}}},
};

RunSettings Query(QStringList categories = {}, Employer employer = Employer::All) {
    RunSettings s;
    s.categories = std::move(categories);
    s.employer = employer;
    s.period = Period::All;
    return s;
}

QStringList Names(const QueryPlan& plan) {
    QStringList names;
    for (const PlanNode& n : plan.nodes())
        names.append(n.name);
    return names;
}

TEST(QueryPlanNumbers, reachAndOffsetCap) {
    EXPECT_EQ(ReachableCount(25, 9950), 9975);
    EXPECT_EQ(ReachableCount(25, 9949), 9975);
    EXPECT_EQ(ReachableCount(0, 9950), 0);
    // As far as one query reaches: the board's cap itself.
    EXPECT_EQ(OffsetCapFor(9975, 25, 9950), 9950);
    // The oldest-first order wants only what the other missed.
    EXPECT_EQ(OffsetCapFor(26, 25, 9950), 25);
    EXPECT_EQ(OffsetCapFor(25, 25, 9950), 0);
    EXPECT_EQ(OffsetCapFor(0, 25, 9950), 0);
}

// Each row: the user's query, the counts the nodes' first pages report in
// walk order, and what the plan became.
TEST(QueryPlan, decisionsByCount) {
    struct Case {
        const char* name;
        RunSettings query;
        std::vector<qint64> counts;
        QStringList names; // every node, in walk order
        std::vector<qint64> reaches;
        qint64 unreachable;
    };
    const qint64 R = 100;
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
        for (const qint64 count : c.counts) {
            const int node = plan.due();
            ASSERT_GE(node, 0);
            reaches.push_back(plan.Counted(node, count).reach);
            plan.Finish(node);
        }
        EXPECT_EQ(plan.due(), -1);
        EXPECT_EQ(Names(plan), c.names);
        EXPECT_EQ(reaches, c.reaches);
        EXPECT_EQ(plan.unreachable(), c.unreachable);
        EXPECT_EQ(plan.done(), plan.planned());
    }
}

TEST(QueryPlan, linesTellTheSplitTheSubqueryAndTheGap) {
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
    EXPECT_EQ(plan.unreachable(), 1000 + 14930);
    EXPECT_EQ(
        plan.ClosingLines(30000),
        (QStringList{QStringLiteral("Сайт сообщил по запросу: 47 400 вакансий"),
                     QStringLiteral("Собрано: 30 000"), QStringLiteral("Не удалось получить: 15 930")}));
    // A run that knows every vacancy it went through: the rest of the count,
    // whatever doubly listed vacancies did to the sums.
    EXPECT_EQ(plan.ClosingLines(30000, 31000).last(), QStringLiteral("Не удалось получить: 16 400"));
    EXPECT_EQ(plan.ClosingLines(30000, 50000).last(), QStringLiteral("Не удалось получить: 0"));
}

TEST(QueryPlan, nodeUrlsNarrowTheUsersQuery) {
    RunSettings user = Query({"Продажи=1"});
    user.keyword = QStringLiteral("кассир");
    user.cityId = QStringLiteral("2");
    QueryPlan plan(user, kCatalogue, 100);
    plan.Counted(0, 500);
    plan.Finish(0);
    plan.Counted(1, 500); // Продавец: direct and agencies apart
    plan.Finish(1);
    plan.Counted(2, 150); // direct: both orders
    const QString site = QStringLiteral("https://site.test"), api = QStringLiteral("https://api.test");
    // The top is the user's own query, the start URL of a run without a plan.
    EXPECT_EQ(plan.StartUrl(0, user, site, api), BuildStartUrl(user, site, api));
    const QString direct = plan.StartUrl(2, user, site, api);
    EXPECT_TRUE(direct.contains(QLatin1String("?q=%D0%BA")));
    EXPECT_TRUE(direct.contains(QLatin1String("&professional_role_id[]=101&employer_group=direct&geo_id=2")));
    EXPECT_TRUE(direct.contains(QLatin1String("order_dir=desc")));
    EXPECT_TRUE(plan.StartUrl(3, user, site, api).contains(QLatin1String("order_dir=asc")));
    EXPECT_EQ(plan.nodes()[3].name,
              QStringLiteral("Продажи / Продавец, прямые работодатели, от старых к новым"));
}

TEST(QueryPlan, keptAsTextAndBack) {
    QueryPlan plan(Query(), kCatalogue, 100);
    plan.Counted(0, 300);
    plan.Finish(0);
    plan.Counted(1, 250);
    const std::optional<QueryPlan> back = QueryPlan::FromText(plan.ToText(), kCatalogue);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plan);
    EXPECT_EQ(back->due(), 1);
    EXPECT_FALSE(QueryPlan::FromText(QStringLiteral("{"), kCatalogue));
    EXPECT_FALSE(QueryPlan::FromText(QString(), kCatalogue));
}

} // namespace
