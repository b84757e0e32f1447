// The board's answers as the program reads them: through the project's JSON
// reader, with the program's own cuts, over real HTTP on loopback.
#include "lib/encoding.h"
#include "lib/json.h"
#include "tests/board/fetch.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <set>

using namespace lib;

namespace {

// Asks a running board::Server over HTTP and compares its answers with the dataset the server was
// filled from. The tests of a suite share one server, started before the first and dropped after
// the last, so they also share its request log. Most go through getJson(), which fetches, checks
// and parses; walk() builds on it to follow a listing page by page, and countOf() to compare
// filters by their totals alone. Company pages are HTML, so cut() first takes the JSON out of
// them.
class Answers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        board_ = std::make_unique<board::Server>();
        board_->start();
    }
    static void TearDownTestSuite() { board_.reset(); }

    static const board::Dataset& data() { return board_->data(); }
    static std::string url(const std::string& path) { return board_->baseUrl() + path; }

    // GET and parse as the program does; fails the test on a transport error.
    static lib::json::Document getJson(const std::string& path, long expectStatus = 200) {
        // The checks are EXPECTs because googletest's ASSERTs need a function that returns void.
        // After a failed one the body is parsed all the same, so later failures in a test may only
        // follow from the first.
        const Reply r = fetch(url(path));
        EXPECT_EQ(r.code, CURLE_OK) << path;
        EXPECT_EQ(r.status, expectStatus) << path;
        EXPECT_TRUE(r.hasHeader("application/json")) << path;
        return lib::json::Document::parse(QByteArray::fromStdString(r.body));
    }

    // Every id of every page of a listing, paged by its own resultset.
    static std::vector<qint64> walk(const std::string& base, qint64& count) {
        std::vector<qint64> ids;
        qint64 offset = 0;
        for (;;) {
            // The first request names no offset, so the check below also shows that the server
            // starts at 0 by itself. The offset is added with "&", so base must already have a
            // query.
            const lib::json::Document doc =
                getJson(base + (offset ? "&offset=" + std::to_string(offset) : ""));
            const lib::json::Value rs = doc.root().member("metadata.resultset");
            count = rs.integer("count");
            EXPECT_EQ(rs.integer("offset"), offset);
            const lib::json::Array items = doc.root().array("vacancies");
            for (qsizetype i = 0; i < items.size(); ++i)
                ids.push_back(items.at(i).integer("id"));
            // The step is the limit the server reports, not the number of items received. With a
            // count of 30 and a limit of 25 the offsets are 0 and 25, and 50 ends the walk after
            // two requests. An empty page ends it too, even if count promises more; the callers
            // find such a gap by comparing the ids with what they expect.
            offset += rs.integer("limit");
            if (offset >= count || items.size() == 0)
                return ids;
        }
    }

    static std::string search(const std::string& query) {
        // The query lands right behind "q=", so an encoded keyword has to come first and filters
        // follow, each with its own "&". A query that starts with "&", such as "&geo_id=113",
        // leaves the keyword empty.
        return "/v1/collapsed_vacancies?q=" + query +
               "&rubric_filter_mode=new&order_by=orderby_date&order_dir=desc&limit=25";
    }
    static std::string keyword(const QString& k) { return lib::enc::encodeKeyword(k).toStdString(); }

    // Reads the total of all matches from the first page, so the limit of 25 items does not matter
    // here.
    static qint64 countOf(const std::string& query) {
        return getJson(search(query)).root().member("metadata.resultset").integer("count");
    }

    static inline std::unique_ptr<board::Server> board_;
};

TEST_F(Answers, searchPageHasTheMembersTheProgramReadsNewestFirst) {
    const lib::json::Document doc = getJson(search("&geo_id=113"));
    const lib::json::Value rs = doc.root().member("metadata.resultset");
    EXPECT_EQ(rs.integer("count"), 12000);
    EXPECT_EQ(rs.integer("offset"), 0);
    EXPECT_EQ(rs.integer("limit"), 25);
    const lib::json::Array items = doc.root().array("vacancies");
    ASSERT_EQ(items.size(), 25);
    std::int64_t previous = INT64_MAX;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const lib::json::Value v = items.at(i);
        // The id from the answer is looked up in the server's own data. An unknown id gives null,
        // and the ASSERT stops the test before known is used.
        const board::Vacancy* known = data().vacancy(v.integer("id"));
        ASSERT_NE(known, nullptr);
        EXPECT_EQ(v.text("header").toStdString(), known->header);
        // A vacancy names its company by its index in companies, not by the company's id.
        EXPECT_EQ(v.integer("company.id"), data().companies[known->company].id);
        EXPECT_FALSE(v.text("company.title").isEmpty());
        EXPECT_TRUE(v.has("salary"));
        EXPECT_TRUE(v.has("views"));
        EXPECT_FALSE(v.text("mod_date").isEmpty());
        // Starting from the largest value lets the first item pass. Equal times are allowed, so
        // the order among vacancies changed at the same moment is left open.
        EXPECT_LE(known->modTime, previous);
        previous = known->modTime;
    }
}

TEST_F(Answers, keywordMatchesTitleOrDescriptionAndPagingWalksEveryMatchOnce) {
    const QString k = QStringLiteral("Кассир");
    qint64 count = 0;
    const std::vector<qint64> ids = walk(search(keyword(k) + "&geo_id=113"), count);
    ASSERT_GT(count, 25) << "more than one page";
    EXPECT_EQ(static_cast<qint64>(ids.size()), count);
    // A page shifted by one could repeat one id and miss another while the number of ids still
    // equals count. The set drops repeats, so both sizes agree only if no id came twice.
    EXPECT_EQ(std::set<qint64>(ids.begin(), ids.end()).size(), ids.size());

    const QString folded = k.toLower();
    qint64 expected = 0, titleLacksIt = 0;
    for (const board::Vacancy& v : data().vacancies) {
        const bool inTitle = QString::fromStdString(v.header).toLower().contains(folded);
        if (inTitle || QString::fromStdString(v.description).toLower().contains(folded))
            ++expected;
    }
    // Counts the results whose title does not hold the keyword. Without at least one of them the
    // test would not show that descriptions are searched at all.
    for (const qint64 id : ids)
        titleLacksIt += !QString::fromStdString(data().vacancy(id)->header).toLower().contains(folded);
    EXPECT_EQ(count, expected);
    EXPECT_GT(titleLacksIt, 0) << "some results name the keyword only in their description";
}

TEST_F(Answers, filtersCombineAsOnTheRealBoard) {
    const board::Category& category = data().catalogue.categories.front();
    std::string roles;
    // The parameter is repeated once for each role, and the roles add up: a vacancy needs to match
    // one of them, not all.
    for (const int r : category.roleIds)
        roles += "&professional_role_id[]=" + std::to_string(r);
    EXPECT_EQ(countOf("&professional_role_id[]=" + std::to_string(category.id)), countOf(roles))
        << "a category stands for all of its roles";

    const board::Region& region = data().regions.front();
    // Adding up the cities gives the region's total only if a vacancy belongs to one city; one
    // counted under two would make the sum too large.
    qint64 inCities = 0;
    for (const board::City& c : data().cities) {
        if (c.regionId == region.id)
            inCities += countOf("&geo_id=" + std::to_string(c.id));
    }
    EXPECT_EQ(countOf("&geo_id=" + std::to_string(region.id)), inCities);
    EXPECT_EQ(countOf("&geo_id=113"), countOf(""));
    // A place it does not know is a bad argument, not a search that found nothing.
    for (const std::string geo : {"999999999", "-1", "abc"}) {
        const lib::json::Document refused = getJson(search("&geo_id=" + geo), 400);
        EXPECT_EQ(refused.root().array("errors").at(0).text("type"), "bad_argument") << geo;
    }

    // The two groups must split the vacancies with no overlap and nothing left over, or the sum
    // would miss the unfiltered total.
    EXPECT_EQ(countOf("&employer_group=direct") + countOf("&employer_group=hr"), countOf(""));
    EXPECT_GT(countOf("&employer_group=hr"), 0);

    // Each wider period must find strictly more than the one before, and the month still less than
    // no period at all. So the data needs vacancies in each of these spans and some older than a
    // month.
    const qint64 today = countOf("&period=today"), three = countOf("&period=three");
    const qint64 week = countOf("&period=week"), month = countOf("&period=month");
    EXPECT_GT(today, 0);
    EXPECT_LT(today, three);
    EXPECT_LT(three, week);
    EXPECT_LT(week, month);
    EXPECT_LT(month, countOf(""));
    // Unlike an unknown place, an unknown role is answered with status 200, which getJson()
    // expects here, and a count of 0.
    EXPECT_EQ(countOf("&professional_role_id[]=999999"), 0);
}

TEST_F(Answers, deepOffsetsAreAnsweredPastTheProgramsCap) {
    // With 12000 matches, offset 9950 still has a full page of 25, 11990 leaves the last 10, and
    // 12000 is just past the end: an empty page with the count intact, not an error.
    for (const auto& [offset, size] : {std::pair{9950, 25}, std::pair{11990, 10}, std::pair{12000, 0}}) {
        const lib::json::Document doc = getJson(search("&geo_id=113&offset=" + std::to_string(offset)));
        EXPECT_EQ(doc.root().integer("metadata.resultset.count"), 12000);
        EXPECT_EQ(doc.root().array("vacancies").size(), size) << offset;
    }
}

// The program's cut: after "var LIST = ", up to the next "    var ", without
// the last ";" and what follows it; the city id from the first "&city_id[]=".
struct CompanyPage {
    QString payload;
    QString cityId;
};
CompanyPage cut(const std::string& body) {
    const QString page = QString::fromStdString(body);
    CompanyPage out;
    // Both markers, "var LIST = " here and "&city_id[]=" below, are 11 characters long, hence the
    // 11 in the offsets. A marker that is not found leaves its field empty, which the caller's
    // checks then report.
    const qsizetype p = page.indexOf("var LIST = ");
    const qsizetype q = p < 0 ? -1 : page.indexOf("    var ", p);
    if (q >= 0) {
        out.payload = page.mid(p + 11, q - p - 11);
        // Cuts at the last semicolon because texts inside the JSON may hold some too: {"a":"x;y"};
        // followed by a line break becomes {"a":"x;y"}, where a cut at the first would end inside
        // the string.
        out.payload.truncate(out.payload.lastIndexOf(';'));
    }
    const qsizetype m = page.indexOf("&city_id[]=");
    const qsizetype e = m < 0 ? -1 : page.indexOf('&', m + 11);
    if (e >= 0)
        out.cityId = page.mid(m + 11, e - m - 11);
    return out;
}

TEST_F(Answers, companyPageHoldsTheFirstTenBehindTheMarkersTheProgramCuts) {
    const auto biggest =
        std::max_element(data().companies.begin(), data().companies.end(),
                         [](auto& a, auto& b) { return a.vacancies.size() < b.vacancies.size(); });
    // The offset is tried behind "&", where it is formally part of the path as no "?" came before,
    // and behind "?" as a normal query. Both must give the second ten.
    for (const std::string suffix : {"", "&offset=10", "?offset=10"}) {
        SCOPED_TRACE(suffix);
        const Reply r = fetch(url("/company/view/" + std::to_string(biggest->id) + suffix));
        ASSERT_EQ(r.status, 200);
        EXPECT_TRUE(r.hasHeader("text/html"));
        const CompanyPage page = cut(r.body);
        // Checks the data as much as the cut: without a semicolon in the listing, cutting at the
        // first or at the last one would give the same result.
        EXPECT_TRUE(page.payload.contains(';')) << "semicolons inside the listing survive the cut";
        EXPECT_EQ(page.cityId.toInt(), biggest->cityId);
        const lib::json::Document doc = lib::json::Document::parseText(page.payload);
        const qint64 offset = suffix.empty() ? 0 : 10;
        EXPECT_EQ(doc.root().integer("metadata.resultset.count"),
                  static_cast<qint64>(biggest->vacancies.size()));
        EXPECT_EQ(doc.root().integer("metadata.resultset.offset"), offset);
        EXPECT_EQ(doc.root().integer("metadata.resultset.limit"), 10);
        const lib::json::Array items = doc.root().array("vacancies");
        ASSERT_EQ(items.size(), 10);
        for (qsizetype i = 0; i < items.size(); ++i) {
            // A company lists its vacancies as indexes into the dataset, in the order the page
            // shows them. At offset 10 the item with i = 3 is entry 13 of that list.
            const board::Vacancy& v =
                data().vacancies[biggest->vacancies[static_cast<std::size_t>(offset + i)]];
            EXPECT_EQ(items.at(i).integer("id"), v.id);
            EXPECT_EQ(items.at(i).text("header").toStdString(), v.header)
                << "\\u escapes decode to the title";
        }
    }
    EXPECT_EQ(fetch(url("/company/view/1")).status, 404);
}

TEST_F(Answers, siteInterfaceListsTheCompanyTenAtATime) {
    // More than 30 vacancies at ten a page make walk() ask at least four times: 31 would need
    // offsets 0, 10, 20 and 30.
    const board::Company& company = *std::find_if(data().companies.begin(), data().companies.end(),
                                                  [](auto& c) { return c.vacancies.size() > 30; });
    const std::string base =
        "/api/v1/vacancies/?city_id=" + std::to_string(company.cityId) +
        "&company_id=" + std::to_string(company.id) +
        "&is_anonymous=0&limit=10&average_salary=true&fields=bonus,c_salary,company,contact,"
        "currency,favorite,header,hided,id,is_upped,mapLink,mod_date,payment_type_alias,"
        "salary_max,salary_min,url,user_type";
    qint64 count = 0;
    const std::vector<qint64> ids = walk(base, count);
    std::vector<qint64> expected;
    for (const std::uint32_t i : company.vacancies)
        expected.push_back(data().vacancies[i].id);
    EXPECT_EQ(count, static_cast<qint64>(company.vacancies.size()));
    // Compares the ids as a sequence, so the order counts too, and a repeated or missing vacancy
    // fails as well.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(getJson(base + "&offset=10").root().integer("metadata.resultset.limit"), 10);
}

TEST_F(Answers, cardHoldsTheVacancyWithItsFullContact) {
    int differing = 0;
    for (std::size_t i = 0; i < 40; ++i) {
        // Steps of 97 spread the 40 samples over the dataset instead of taking neighbours; the
        // last index is 39 * 97 = 3783, so the data must be larger than that.
        const board::Vacancy& v = data().vacancies[i * 97];
        const lib::json::Document card = getJson("/api/v1/vacancies/" + std::to_string(v.id));
        const lib::json::Value item = card.root().array("vacancies").at(0);
        ASSERT_EQ(item.integer("id"), v.id);
        // Cards whose contact has another form are checked for their id alone. They also add
        // nothing to differing, which is why the limit below is 30 and not 40.
        if (v.cardContactForm != board::MemberForm::Present)
            continue;
        EXPECT_EQ(item.text("contact.name").toStdString(), v.cardContact.name.value_or(""));
        EXPECT_EQ(item.array("contact.phones").size(), static_cast<qsizetype>(v.cardContact.phones->size()));
        // apiItem is the vacancy's JSON as text, so it is parsed with the same reader before its
        // contact is compared with the card's.
        const lib::json::Document listed = lib::json::Document::parse(QByteArray::fromStdString(v.apiItem));
        differing += listed.root().text("contact") != item.text("contact");
    }
    EXPECT_GT(differing, 30) << "cards carry other contacts than result pages";
    EXPECT_EQ(fetch(url("/api/v1/vacancies/123")).status, 404);
    EXPECT_EQ(fetch(url("/api/v1/vacancies/abc")).status, 404);
}

// query is plain text that the test encodes, while level goes into the URL as it stands and so has
// its commas already written as %2C. The two lists name ids the answer must and must not hold;
// other ids are allowed.
struct GeoCase {
    const char* name;
    QString query;
    std::string level;
    std::vector<int> mustHold;
    std::vector<int> mustLack;
};

// Inherits the suite's set-up and board_ from Answers. Suites run one after another, so this one
// starts its own server in the shared pointer once the other suite has reset it.
class Geo : public Answers, public ::testing::WithParamInterface<GeoCase> {};

TEST_P(Geo, findsPlacesByAnyPartOfTheirName) {
    const GeoCase& c = GetParam();
    const lib::json::Document doc =
        getJson("/v1/geo?q=" + keyword(c.query) + "&level=" + c.level + "&rubric_filter_mode=new");
    const lib::json::Array geo = doc.root().array("geo");
    ASSERT_TRUE(geo);
    std::set<qint64> ids;
    for (qsizetype i = 0; i < geo.size(); ++i) {
        ids.insert(geo.at(i).integer("id"));
        EXPECT_FALSE(geo.at(i).text("name").isEmpty());
    }
    // Counts distinct ids, at most 20 for one question, however many places match.
    EXPECT_LE(ids.size(), 20u);
    EXPECT_FALSE(ids.empty());
    for (const int id : c.mustHold)
        EXPECT_TRUE(ids.contains(id)) << id;
    for (const int id : c.mustLack)
        EXPECT_FALSE(ids.contains(id)) << id;
}

// The same part of a name is asked for at several levels: with city, region and country it must
// find 1 and 1001, with city alone 1001 and 113 must be gone. The case's name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Board, Geo,
    ::testing::Values(GeoCase{"cityAndRegion", "моск", "city%2Cregion%2Ccountry", {1, 1001}, {2}},
                      GeoCase{"upperCase", "МОСК", "city%2Cregion%2Ccountry", {1, 1001}, {}},
                      GeoCase{"country", "росс", "city%2Cregion%2Ccountry", {113}, {}},
                      GeoCase{"yoFolded", "орел", "city%2Cregion%2Ccountry", {17}, {}},
                      GeoCase{"hyphenAndBlank", "на-Дону", "", {9}, {}},
                      GeoCase{"citiesOnly", "моск", "city", {1}, {1001, 113}},
                      GeoCase{"emptyText", "", "city%2Cregion%2Ccountry", {1, 2}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Answers, homePageSetsTheSessionCookieAndTheLogKeepsTheRequestHeaders) {
    // Earlier tests of the suite have left their requests in the shared server's log. Clearing it
    // first makes the request below the single entry, at index 0.
    board_->clearRequests();
    FetchOptions o;
    o.cookie = "seen=1";
    o.headers = {"Accept: text/html, */*", "User-Agent: Mozilla/5.0 test", "Referer: " + url("/")};
    const Reply r = fetch(url("/"), o);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.hasHeader("Set-Cookie: " + board_->sessionCookieName() + "="));
    const auto log = board_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/");
    EXPECT_EQ(log[0].host, board_->baseUrl().substr(7));
    EXPECT_EQ(log[0].cookie, "seen=1");
    EXPECT_EQ(log[0].accept, "text/html, */*");
    EXPECT_EQ(log[0].userAgent, "Mozilla/5.0 test");
    EXPECT_EQ(log[0].referer, url("/"));
    EXPECT_EQ(log[0].status, 200);
    EXPECT_FALSE(log[0].absoluteForm);
}

} // namespace
