// Where a resumed run goes on: the page the store has as due, held against
// the rows it kept.
#include "scraper/resumepoint.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace scraper;

namespace {

const QString kQuery =
    QStringLiteral("http://b.test/v1/collapsed_vacancies?q=&geo_id=113&order_dir=desc&limit=25");
const QString kOther = QStringLiteral(
    "http://b.test/v1/collapsed_vacancies?q=&professional_role_id[]=103&geo_id=113&order_dir=desc&limit=25");

QString Page(const QString& query, qint64 offset) {
    return offset == 0 ? query : query + QStringLiteral("&offset=%1").arg(offset);
}

// Each row: the page the store has, the rows of its query kept and the
// vacancies passed over (none: the store cannot tell), and where the run goes on.
TEST(ResumePoint, thePageDueFollowsFromTheRowsKept) {
    const struct {
        const char* name;
        QString url;
        qint64 kept;
        std::optional<qint64> passed;
        qint64 offset;
        ResumeFault fault;
        QString start = kQuery;
    } cases[] = {
        {"the page after the rows", Page(kQuery, 50), 50, 0, 50, ResumeFault::None},
        {"the page after rows and passed-over ones", Page(kQuery, 75), 60, 15, 75, ResumeFault::None},
        {"the first page, nothing kept", kQuery, 0, 0, 0, ResumeFault::None},
        {"nothing due", QString(), 75, 0, 0, ResumeFault::None},
        {"a page a stop cut short", Page(kQuery, 50), 60, 0, 50, ResumeFault::None},
        // Page 3's address with 25 kept: page 2's rows were never kept.
        {"ahead of kept", Page(kQuery, 50), 25, 0, 25, ResumeFault::Ahead},
        {"ahead of kept and passed over", Page(kQuery, 100), 40, 10, 50, ResumeFault::Ahead},
        {"ahead, mid-page rows", Page(kQuery, 75), 30, 0, 25, ResumeFault::Ahead},
        {"behind kept", kQuery, 25, 0, 0, ResumeFault::Behind},
        {"behind by pages", Page(kQuery, 25), 100, 0, 25, ResumeFault::Behind},
        {"not on a page", Page(kQuery, 30), 30, 0, 25, ResumeFault::Behind},
        {"another query", Page(kOther, 50), 50, 0, 50, ResumeFault::OtherQuery},
        {"another query, rows mid-page", Page(kOther, 50), 30, 5, 25, ResumeFault::OtherQuery},
        // A filtered run that keeps no tally: the rows bound the page from below only.
        {"unknown passed, ahead of rows", Page(kQuery, 100), 30, std::nullopt, 100, ResumeFault::None},
        {"unknown passed, behind rows", Page(kQuery, 25), 60, std::nullopt, 25, ResumeFault::Behind},
        // A split run's node: its own first page is the query, its rows those since it began.
        {"a node's page after its rows", Page(kOther, 25), 20, 5, 25, ResumeFault::None, kOther},
        {"a node's page ahead of its rows", Page(kOther, 75), 20, 5, 25, ResumeFault::Ahead, kOther},
        {"a node's page of the whole query", Page(kQuery, 25), 20, 5, 25, ResumeFault::OtherQuery, kOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResumeFacts facts{c.url, c.start, true, c.kept, c.passed};
        const ResumePoint point = CheckResumePoint(facts);
        EXPECT_EQ(point.fault, c.fault);
        EXPECT_EQ(point.offset, c.offset);
        EXPECT_EQ(point.url, c.fault == ResumeFault::None ? c.url : Page(c.start, c.offset));
    }
}

TEST(ResumePoint, aCompanysPagesShareNoBase) {
    const QString company = QStringLiteral("http://b.test/company/view/42");
    const QString api = QStringLiteral("http://b.test/api/v1/vacancies/?city_id=1&company_id=42&limit=10");
    // Its own page, then the interface's pages of ten.
    EXPECT_EQ(CheckResumePoint({api + "&offset=20", company, false, 20, 0}).fault, ResumeFault::None);
    const ResumePoint ahead = CheckResumePoint({api + "&offset=40", company, false, 20, 0});
    EXPECT_EQ(ahead, (ResumePoint{api + "&offset=20", 20, ResumeFault::Ahead}));
    // Back to its own page, which holds the first ten.
    EXPECT_EQ(CheckResumePoint({api + "&offset=30", company, false, 5, 0}),
              (ResumePoint{company, 0, ResumeFault::Ahead}));
    EXPECT_EQ(CheckResumePoint({kQuery, company, false, 0, 0}).fault, ResumeFault::OtherQuery);
}

TEST(ResumePoint, theLineSaysWhereTheRunGoesOn) {
    const ResumeFacts facts{Page(kQuery, 50), kQuery, true, 25, 0};
    EXPECT_EQ(
        ResumeFaultLine(facts, CheckResumePoint(facts)),
        QStringLiteral("Страница продолжения не сходится с базой (смещение 50, а сохранено 25 вакансий): "
                       "продолжаем со смещения 25, уже сохранённые вакансии пропускаем"));
    const ResumeFacts other{Page(kOther, 50), kQuery, true, 21, 0};
    EXPECT_EQ(
        ResumeFaultLine(other, CheckResumePoint(other)),
        QStringLiteral("Страница продолжения не сходится с базой (страница другого запроса): продолжаем "
                       "со смещения 0, уже сохранённые вакансии пропускаем"));
}

} // namespace
