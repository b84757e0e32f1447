// Start URLs, payload cutting, the paging rule and the company run's pages.
#include "scraper/paging.h"
#include "scraper/runsettings.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace scraper;

namespace {

const QString kSite = QStringLiteral("https://site.test");
const QString kApi = QStringLiteral("https://api.test");
const QString kTail = QStringLiteral("&rubric_filter_mode=new&order_by=orderby_date&order_dir=desc&limit=25");

// A search over the whole time, so each case shows only its own parts.
RunSettings Query() {
    RunSettings in;
    in.period = Period::All;
    return in;
}

TEST(StartUrl, queryModeExampleOfTheRun) {
    RunSettings in;
    in.categories = {QStringLiteral("Продажи=5"), QStringLiteral("Кассир=17")};
    in.keyword = QStringLiteral("кассир");
    EXPECT_EQ(BuildStartUrl(in, kSite, kApi),
              kApi +
                  "/v1/collapsed_vacancies?q=%D0%BA%D0%B0%D1%81%D1%81%D0%B8%D1%80"
                  "&professional_role_id[]=5&professional_role_id[]=17&period=three"
                  "&geo_id=113" +
                  kTail);
}

TEST(StartUrl, optionParts) {
    struct Case {
        const char* name;
        std::function<void(RunSettings&)> set;
        QString query;
    };
    const Case cases[] = {
        {"blankKeyword", [](RunSettings& in) { in.keyword = "   "; }, "?q=&geo_id=113"},
        {"keywordTrimmedAndEncoded", [](RunSettings& in) { in.keyword = " R&D lead "; },
         "?q=R%26D%20lead&geo_id=113"},
        {"codeAfterFirstEquals",
         [](RunSettings& in) {
             in.categories = {"a=b=7", "42"};
         },
         "?q=&professional_role_id[]=b%3D7&professional_role_id[]=42&geo_id=113"},
        {"employerBeforePeriod",
         [](RunSettings& in) {
             in.period = Period::Week;
             in.employer = Employer::Agency;
         },
         "?q=&employer_group=hr&period=week&geo_id=113"},
        {"directEmployerForAMonth",
         [](RunSettings& in) {
             in.period = Period::Month;
             in.employer = Employer::Direct;
         },
         "?q=&employer_group=direct&period=month&geo_id=113"},
        {"today", [](RunSettings& in) { in.period = Period::Day; }, "?q=&period=today&geo_id=113"},
        {"city", [](RunSettings& in) { in.cityId = "2"; }, "?q=&geo_id=2"},
        {"cityCannotAddParameters", [](RunSettings& in) { in.cityId = "2&limit=1"; },
         "?q=&geo_id=2%26limit%3D1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings in = Query();
        c.set(in);
        EXPECT_EQ(BuildStartUrl(in, kSite, kApi), kApi + "/v1/collapsed_vacancies" + c.query + kTail);
    }
}

TEST(StartUrl, companyMode) {
    RunSettings in;
    in.keyword = QStringLiteral("кассир"); // the search's settings play no part
    in.categories = {QStringLiteral("5")};
    in.companyId = QStringLiteral("  12345 ");
    in.mode = Mode::Company;
    EXPECT_EQ(BuildStartUrl(in, kSite, kApi), kSite + "/company/view/12345");
    in.companyId = QStringLiteral("1/../x?y");
    EXPECT_EQ(BuildStartUrl(in, kSite, kApi), kSite + "/company/view/1%2F%2E%2E%2Fx%3Fy");
    in.companyId.clear();
    EXPECT_EQ(BuildStartUrl(in, kSite, kApi), kSite + "/company/view/");
}

TEST(PageLog, showsTheQueryOrTheWholeCompanyUrl) {
    EXPECT_EQ(PageLogText(kApi + "/v1/collapsed_vacancies?q=&offset=25", kApi),
              "Загружаем страницу ?q=&offset=25");
    EXPECT_EQ(PageLogText(kSite + "/company/view/5", kApi),
              "Загружаем страницу " + kSite + "/company/view/5");
}

TEST(Payload, cutFromHtmlOrWholeJson) {
    struct Case {
        const char* name;
        QByteArray page;
        QByteArray payload;
    };
    const Case cases[] = {
        {"htmlListing", "<script>\n  var LIST = {\"a\":\"x;y\"};\n    var OTHER = 1;", "{\"a\":\"x;y\"}"},
        {"onlyLastSemicolonCut", "var LIST = {\"a\":\"1;2;\"};  ;x\n    var B", "{\"a\":\"1;2;\"};  "},
        {"noSemicolonKeepsAll", "var LIST = {}\n    var B", "{}\n"},
        {"noClosingVar", "var LIST = {\"a\":1};", ""},
        {"closingVarInsideTheMarker", "var LIST =    var B = {};", ""},
        {"jsonAnswer", "{\"metadata\":{}} trailing", "{\"metadata\":{}} trailing"},
        {"leadingBlanksAndLineBreaks", " \r\n\t{\"metadata\":{}}", "{\"metadata\":{}}"},
        {"byteOrderMarkThenLineBreak", "\xEF\xBB\xBF\n{}", "{}"},
        {"textBeforeTheBrace", "x{}", ""},
        {"byteOrderMarkAlone", "\xEF\xBB\xBF", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutPayload(c.page).toByteArray(), c.payload);
    }
}

TEST(CompanyCity, fromTheMarkerOrEmpty) {
    EXPECT_EQ(CityIdFromPage("<a href=\"/s?x=1&city_id[]=2&company=5\">"), "2");
    EXPECT_EQ(CityIdFromPage("<a href=\"/s?x=1&city_id[]=2\">"), "");
    EXPECT_EQ(CityIdFromPage("<a href=\"/s\">"), "");
    EXPECT_EQ(CompanyVacanciesBaseUrl(kSite, "", " 77 "),
              kSite +
                  "/api/v1/vacancies/?city_id=&company_id=77&is_anonymous=0&limit=10&average_salary=true"
                  "&fields=bonus,c_salary,company,contact,currency,favorite,header,hided,id,is_upped,mapLink,"
                  "mod_date,payment_type_alias,salary_max,salary_min,url,user_type");
}

} // namespace

namespace {

// The one paging rule the loop, the pages asked for ahead and the remaining count all follow.
TEST(NextOffset, thePageAfterThisOneUnlessTheSearchOrTheCapEndsIt) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const struct {
        const char* name;
        qint64 count, offset, limit;
        std::optional<qint64> expected;
    } cases[] = {
        {"firstOfMany", 100, 0, 25, 25},
        {"lastBeforeAShortPage", 101, 75, 25, 100},
        {"lastPageFull", 100, 75, 25, std::nullopt},
        {"lastPageShort", 60, 50, 25, std::nullopt},
        {"nothingFound", 0, 0, 25, std::nullopt},
        {"justBelowTheCap", 50000, 9949, 25, 9974},
        {"theCapIsTheLastPage", 50000, 9925, 25, 9950},
        {"atTheCap", 50000, 9950, 25, std::nullopt},
        {"pastTheCap", 50000, 10000, 25, std::nullopt},
        {"limitZero", 100, 0, 0, std::nullopt},
        {"limitNegative", 100, 50, -25, std::nullopt},
        {"offsetNegative", 100, -25, 25, std::nullopt},
        {"countNegative", -1, 0, 25, std::nullopt},
        {"hugeButInRange", kMax, 9000, kMax / 2, 9000 + kMax / 2},
        {"sumPastTheIntegers", kMax, 100, kMax, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextOffset(c.count, c.offset, c.limit, 9950), c.expected);
    }
    EXPECT_EQ(NextOffset(100, 0, 25, 0), std::nullopt) << "a cap of 0 leaves the first page alone";
}

// A company run: the company's own page, then the site's vacancy interface.
TEST(BaseUrlForNextPage, companyModeSwitchesAfterTheCompanysPageOnly) {
    const QString base = kSite + "/company/view/77";
    const QByteArray page = "<a href=\"/s?x=1&city_id[]=4&company=77\">";
    const QString vacancies = CompanyVacanciesBaseUrl(kSite, "4", " 77 ");
    const struct {
        const char* name;
        bool companyMode;
        qint64 nextOffset;
        QByteArray page;
        QString expected;
    } cases[] = {
        {"afterTheCompanysPage", true, 10, page, vacancies},
        {"cityMissingOnThePage", true, 10, "<html></html>", CompanyVacanciesBaseUrl(kSite, "", "77")},
        {"laterPagesKeepTheirBase", true, 20, page, base},
        {"firstPageKeepsItsBase", true, 0, page, base},
        {"queryModeNeverSwitches", false, 10, page, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BaseUrlForNextPage(c.companyMode, c.nextOffset, base, kSite, c.page, " 77 "), c.expected);
    }
}

TEST(PagesAhead, followTheRuleWhileTheNumbersStayTheSame) {
    const QString base = QStringLiteral("B");
    const struct {
        qint64 count, offset, limit;
        int most;
        QStringList expected;
    } cases[] = {
        {100, 0, 25, 8, {"B&offset=25", "B&offset=50", "B&offset=75"}},
        {100, 0, 25, 2, {"B&offset=25", "B&offset=50"}},
        {60, 25, 25, 8, {"B&offset=50"}},
        {75, 50, 25, 8, {}},
        // The page at the cap is the last one asked for.
        {50000, 9900, 25, 8, {"B&offset=9925", "B&offset=9950"}},
        {50000, 9950, 25, 8, {}},
        {50000, 9949, 25, 8, {"B&offset=9974"}},
        // Numbers that lead nowhere ask for nothing ahead.
        {100, 0, 0, 8, {}},
        {100, -25, 25, 8, {}},
        {-1, 0, 25, 8, {}},
        {std::numeric_limits<qint64>::max(),
         9000,
         std::numeric_limits<qint64>::max() / 2,
         8,
         {"B&offset=4611686018427396903"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.count).arg(c.offset).arg(c.limit).toStdString());
        EXPECT_EQ(PagesAhead(base, c.count, c.offset, c.limit, 9950, c.most), c.expected);
    }
}

// What the progress of a run counts on: the pages PagesAhead would give
// without a bound and the vacancies up to the end of the last of them.
TEST(RemainingAfter, countsThePagesAndVacanciesThePagingRuleStillReaches) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const struct {
        qint64 count, offset, limit;
        Remaining expected;
    } cases[] = {
        {100, 0, 25, {3, 100}},
        {60, 25, 25, {1, 35}},
        {60, 50, 25, {0, 10}},
        {75, 50, 25, {0, 25}},
        // Nothing from the cap on but the page at it.
        {50000, 9900, 25, {2, 75}},
        {50000, 9950, 25, {0, 25}},
        {50000, 0, 25, {398, 9975}},
        // An empty page, or numbers that lead nowhere.
        {0, 0, 25, {0, 0}},
        {100, 100, 25, {0, 0}},
        {100, 0, 0, {0, 0}},
        {100, -25, 25, {0, 0}},
        {kMax, 9000, kMax / 2, {1, kMax - 9000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.count).arg(c.offset).arg(c.limit).toStdString());
        EXPECT_EQ(RemainingAfter(c.count, c.offset, c.limit, 9950), c.expected);
        // The pages agree with the ones asked for ahead.
        if (c.limit > 0 && c.limit < 1000) {
            EXPECT_EQ(PagesAhead(QStringLiteral("B"), c.count, c.offset, c.limit, 9950, 100000).size(),
                      c.expected.pages);
        }
    }
}

} // namespace
