// Whole runs of the job against the local board.
#include "lib/counted.h"
#include "scraper/catalogue.h"
#include "scraper/paging.h"
#include "scraper/queryplan.h"
#include "scraper/resumepoint.h"
#include "scraper/uithread.h"
#include "tests/scraper/job_harness.h"
#include "tests/support/qt_printers.h"
#include "tools/board/query.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string_view>

using namespace lib;
using namespace scraper;

namespace {

board::Options SmallBoard() {
    board::Options o;
    o.data.vacancies = 3000;
    return o;
}

class JobTest : public testing::Test {
protected:
    void startBoard(board::Options options = SmallBoard()) {
        server_ = std::make_unique<board::Server>(std::move(options));
        server_->start();
    }
    board::Server& server() { return *server_; }
    const board::Dataset& data() { return server_->data(); }

    std::vector<board::RequestRecord> requestsTo(const std::string& fragment) {
        std::vector<board::RequestRecord> found;
        for (const board::RequestRecord& r : server_->requests())
            if (r.path.find(fragment) != std::string::npos)
                found.push_back(r);
        return found;
    }

    // The first company with from `least` to `most` vacancies.
    const board::Company* companyWith(std::size_t least, std::size_t most) {
        for (const board::Company& c : data().companies)
            if (c.vacancies.size() >= least && c.vacancies.size() <= most)
                return &c;
        return nullptr;
    }

    // Two categories whose vacancies under the filter fill two to six pages.
    std::optional<std::pair<int, int>> categoryPair(board::SearchFilter& filter,
                                                    std::vector<std::uint32_t>& found) {
        const auto& cats = data().catalogue.categories;
        for (std::size_t i = 0; i < cats.size(); ++i)
            for (std::size_t j = i + 1; j < cats.size(); ++j) {
                filter.roles = {cats[i].id, cats[j].id};
                found = board::selectVacancies(data(), filter);
                if (found.size() > 25 && found.size() < 150)
                    return std::pair{static_cast<int>(i), static_cast<int>(j)};
            }
        return std::nullopt;
    }

    QStringList idsOf(const std::vector<std::uint32_t>& indices) {
        QStringList ids;
        for (const std::uint32_t i : indices)
            ids.append(QString::number(data().vacancies[i].id));
        return ids;
    }

    std::unique_ptr<board::Server> server_;
};

int Count(const QStringList& lines, const QString& text) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
}

// The first line that starts with `start`; -1 when none does.
qsizetype LineStarting(const QStringList& lines, const QString& start) {
    const auto it =
        std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(start); });
    return it == lines.end() ? -1 : it - lines.begin();
}

// A log without the lines of error pauses, the run's or a request's own.
QStringList WithoutPauses(QStringList lines) {
    lines.removeIf([](const QString& l) {
        return l.startsWith(QStringLiteral("Включаем паузу на ")) ||
               l == QStringLiteral("Отключаем паузу, продолжаем работу") ||
               l.startsWith(QStringLiteral("Повторим запрос через "));
    });
    return lines;
}

// Two categories and a keyword, as a user would start it: every page in turn,
// the title filter, the progress, the closing sequence.
TEST_F(JobTest, queryRunCollectsEveryPageAndFiltersByTitle) {
    board::Options options = SmallBoard();
    options.behavior.compression = board::Compression::Gzip;
    options.behavior.requireCookie = true;
    startBoard(options);

    // Two categories whose vacancies with the keyword fill a few pages.
    const QString keyword = QStringLiteral("кассир");
    board::SearchFilter filter;
    filter.keyword = board::foldCase(keyword.toStdString());
    filter.period = board::Period::Three;
    std::vector<std::uint32_t> expected;
    std::optional<std::pair<int, int>> pair = categoryPair(filter, expected);
    if (!pair) { // the seed gave too few with the keyword: the run without one
        filter.keyword.clear();
        pair = categoryPair(filter, expected);
    }
    ASSERT_TRUE(pair) << "no pair of categories fills two to six pages";
    const board::Category* first = &data().catalogue.categories[pair->first];
    const board::Category* second = &data().catalogue.categories[pair->second];
    const QString key = filter.keyword.empty() ? QString() : keyword;

    JobRun run(server());
    run.settings.categories = {QString::fromStdString(first->name) + "=" + QString::number(first->id),
                               QString::fromStdString(second->name) + "=" + QString::number(second->id)};
    run.settings.keyword = " " + key + " ";
    run.start();
    ASSERT_TRUE(run.waitEnd());

    // Pages at offsets 0, 25, 50 ... up to the count.
    const auto pages = requestsTo("/v1/collapsed_vacancies");
    const std::size_t count = expected.size();
    ASSERT_EQ(pages.size(), (count + 24) / 25);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        const std::string offsetPart = p == 0 ? "" : "&offset=" + std::to_string(p * 25);
        EXPECT_TRUE(pages[p].path.ends_with("&limit=25" + offsetPart)) << pages[p].path;
        EXPECT_EQ(pages[p].contentEncoding, "gzip");
    }
    EXPECT_EQ(requestsTo("/").front().path, "/");

    // What the title filter keeps, in the board's order; the rest is logged.
    QStringList kept;
    int dropped = 0;
    for (const std::uint32_t i : expected) {
        const board::Vacancy& v = data().vacancies[i];
        const QString title = QString::fromStdString(v.header);
        if (key.isEmpty() || title.toLower().contains(key))
            kept.append(QString::number(v.id));
        else
            ++dropped;
    }
    EXPECT_EQ(run.data.Data_VacID, kept);
    EXPECT_EQ(run.exported, !kept.isEmpty());
    for (const qsizetype size : run.listSizes)
        EXPECT_EQ(size, kept.size());
    EXPECT_TRUE(std::all_of(run.data.Data_Cats.begin(), run.data.Data_Cats.end(),
                            [](const QString& c) { return c.isEmpty(); }));
    EXPECT_TRUE(std::all_of(run.data.Data_Phones.begin(), run.data.Data_Phones.end(),
                            [](const QString& p) { return p == "Галочка 'заходить в карточки' отключена"; }));

    const QStringList log = run.log();
    EXPECT_EQ(log.first(), "Начинаем работу.");
    EXPECT_EQ(log.at(1), "Подключаемся к сайту...");
    EXPECT_TRUE(log.at(2).startsWith("Загружаем страницу ?q="));
    EXPECT_TRUE(log.at(2).contains("&professional_role_id[]=" + QString::number(first->id) +
                                   "&professional_role_id[]=" + QString::number(second->id) +
                                   "&period=three&geo_id=113"));
    EXPECT_EQ(Count(log, "не содержит \"" + key + "\", отфильтровано"), key.isEmpty() ? 0 : dropped);
    EXPECT_EQ(Count(log, "Ошибка"), 0);
    EXPECT_EQ(log.contains("Сбор данных завершен"), !kept.isEmpty());
    EXPECT_EQ(log.last(), "Работа завершена");
    EXPECT_TRUE(run.logSaved);

    // The first bar counts the vacancies gone through, the second those of the
    // page under way; both full at the end.
    int pageStarts = 0;
    for (const JobRun::Bars& b : run.bars) {
        if (b.pageMax == 0)
            continue;
        if (b.page == 0)
            ++pageStarts;
        ASSERT_EQ(b.pages, 25 * (pageStarts - 1) + b.page) << pageStarts << " " << b.page;
    }
    EXPECT_EQ(pageStarts, static_cast<int>(pages.size()));
    EXPECT_EQ(run.progress, std::pair(static_cast<int>(count), static_cast<int>(count)));
    const int lastPage = static_cast<int>(count - 25 * (pages.size() - 1));
    EXPECT_EQ(run.stagesProgress, std::pair(lastPage, lastPage));
    EXPECT_FALSE(run.progressStopped);
    // The controls held for the run and given back.
    EXPECT_EQ(run.busyChanges, QList<bool>({true, false}));
}

// A company's page first, then the site's vacancy interface from offset 10.
TEST_F(JobTest, companyRunSwitchesToTheSitesVacancyInterface) {
    board::Options options = SmallBoard();
    options.behavior.compression = board::Compression::Deflate;
    startBoard(options);
    const board::Company* company = companyWith(21, 60);
    ASSERT_TRUE(company);

    JobRun run(server());
    run.settings.mode = scraper::Mode::Company;
    run.settings.companyId = "  " + QString::number(company->id) + " ";
    run.settings.keyword = "ничего общего"; // the filter works in query mode only
    run.start();
    ASSERT_TRUE(run.waitEnd());

    const auto pages = server().requests();
    std::vector<std::string> paths;
    for (const auto& r : pages)
        if (r.path != "/")
            paths.push_back(r.path);
    const std::size_t n = company->vacancies.size();
    ASSERT_EQ(paths.size(), (n + 9) / 10);
    EXPECT_EQ(paths[0], "/company/view/" + std::to_string(company->id));
    const std::string base =
        "/api/v1/vacancies/?city_id=" + std::to_string(company->cityId) +
        "&company_id=" + std::to_string(company->id) +
        "&is_anonymous=0&limit=10&average_salary=true&fields=bonus,c_salary,company,contact,"
        "currency,favorite,header,hided,id,is_upped,mapLink,mod_date,payment_type_alias,"
        "salary_max,salary_min,url,user_type";
    for (std::size_t p = 1; p < paths.size(); ++p)
        EXPECT_EQ(paths[p], base + "&offset=" + std::to_string(p * 10));
    EXPECT_EQ(run.data.Data_VacID, idsOf(company->vacancies));
    EXPECT_TRUE(
        run.log().at(2).startsWith("Загружаем страницу " + run.boardConfig.SiteRoot + "/company/view/"));
    EXPECT_EQ(run.busyChanges, QList<bool>({true, false}));
}

// Past offset 9950 nothing is requested, whatever the count says.
TEST_F(JobTest, queryRunStopsAtTheOffsetCap) {
    board::Options options;
    options.data.vacancies = 10200;
    startBoard(options);
    JobRun run(server());
    run.settings.period = Period::All;
    // Not split: today's run, up to the cap, with the notice.
    run.settings.split = false;
    run.start();
    ASSERT_TRUE(run.waitEnd(120000));

    // Every offset up to the cap once, in whatever order the answers came.
    std::set<std::string> offsets;
    for (const auto& page : requestsTo("/v1/collapsed_vacancies")) {
        const std::size_t at = page.path.find("&offset=");
        offsets.insert(at == std::string::npos ? "0" : page.path.substr(at + 8));
    }
    ASSERT_EQ(requestsTo("/v1/collapsed_vacancies").size(), 399u);
    ASSERT_EQ(offsets.size(), 399u);
    for (int offset = 0; offset <= 9950; offset += 25)
        EXPECT_TRUE(offsets.contains(std::to_string(offset))) << offset;
    EXPECT_EQ(run.data.Data_VacID.size(), 9975);
    EXPECT_EQ(QSet<QString>(run.data.Data_VacID.begin(), run.data.Data_VacID.end()).size(), 9975);
    // Said once, right after the first page.
    const QStringList log = run.log();
    const QString notice =
        QStringLiteral("Найдено 10 200 вакансий, сайт отдаёт не больше 9 975 по одному запросу — "
                       "сузьте запрос (рубрики, период, город), чтобы собрать остальные");
    EXPECT_EQ(log.count(notice), 1);
    EXPECT_TRUE(log.at(log.indexOf(notice) - 1).startsWith("Загружаем страницу ?q=&geo_id=113"));
}

// A category over the cap (here lowered to 475: one query reaches 500) is
// split by role, a role by employer type, a type over the cap is asked in
// both orders; every vacancy is kept once with one card, and what no
// sub-query reaches (the middle of a type over twice the cap, vacancies under
// no role of the catalogue) is told.
TEST_F(JobTest, searchOverTheCapIsSplitAndEveryVacancyKeptOnce) {
    board::Options options = SmallBoard();
    options.data.overCap = true;
    startBoard(options);
    JobRun run(server());
    run.settings.period = Period::All;
    run.settings.cards = true;
    run.settings.categories = {QStringLiteral("Продажи=1")};
    // Both bars at every report and at every sub-query's first line.
    QList<std::pair<int, int>> firstBar;
    struct Subquery {
        int i, n, done, planned;
    };
    QList<Subquery> subqueries;
    run.beforeStart = [&](TScraper& job) {
        job.OffsetCap = 475;
        job.Catalogue = scraper::ParseCatalogue(board::embeddedCatalogueJson());
        QObject::connect(&job, &TScraper::progressChanged, [&](int position, int maximum) {
            firstBar.append({position, maximum});
        });
        QObject::connect(&job, &TScraper::logLine, [&](const QString& line) {
            static const QRegularExpression started(QStringLiteral(": Подзапрос (\\d+) из (\\d+): "));
            if (const QRegularExpressionMatch m = started.match(line); m.hasMatch())
                subqueries.append({m.captured(1).toInt(), m.captured(2).toInt(), run.stagesProgress.first,
                                   run.stagesProgress.second});
        });
    };
    run.start();
    ASSERT_TRUE(run.waitEnd(120000));
    ASSERT_NE(run.outcome.end, scraper::RunEnd::GaveUp);

    board::SearchFilter filter;
    filter.roles = {1};
    const std::vector<std::uint32_t> all = board::selectVacancies(data(), filter);
    // Out of reach: the unlisted beyond the whole query's first page, and the
    // 20 in the middle of Кассир's 1 020 from direct employers.
    std::set<std::uint32_t> missing;
    for (std::size_t i = 25; i < all.size(); ++i)
        if (data().vacancies[all[i]].roleUnlisted)
            missing.insert(all[i]);
    board::SearchFilter cashiers;
    cashiers.roles = {103};
    cashiers.employer = board::Employer::Direct;
    const std::vector<std::uint32_t> direct = board::selectVacancies(data(), cashiers);
    ASSERT_EQ(direct.size(), 1020u);
    missing.insert(direct.begin() + 500, direct.begin() + 520);
    QStringList expected;
    for (const std::uint32_t i : all)
        if (!missing.contains(i))
            expected.append(QString::number(data().vacancies[i].id));
    QStringList kept = run.data.Data_VacID;
    ASSERT_EQ(QSet<QString>(kept.begin(), kept.end()).size(), kept.size()) << "a vacancy kept twice";
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);

    // One card per vacancy kept.
    std::set<std::string> cards;
    for (const auto& r : requestsTo("/api/v1/vacancies/"))
        EXPECT_TRUE(cards.insert(r.path).second) << r.path;
    EXPECT_EQ(cards.size(), static_cast<std::size_t>(kept.size()));

    // The roles' counts miss the unlisted, less those listed twice.
    const auto twice = std::count_if(all.begin(), all.end(),
                                     [&](std::uint32_t i) { return data().vacancies[i].secondRoleId != 0; });
    const qint64 gap = 30 - twice;
    const QStringList log = run.log();
    for (const QString& line :
         {QStringLiteral(
              "Найдено 2 370 вакансий, сайт отдаёт не больше 500 по одному запросу — делим запрос на 7 "
              "подзапросов"),
          QStringLiteral(": Продажи / Продавец-консультант — 1 140 вакансий"),

          QStringLiteral(": Продажи / Кассир, прямые работодатели, от старых к новым — 1 020 вакансий"),
          QStringLiteral("Не получить 20 вакансий из 1 020"),
          QStringLiteral("Подзапросы нашли на %1 меньше, чем сайт сообщил для Продажи")
              .arg(lib::VacanciesText(gap)),
          QStringLiteral("Не удалось получить: %1").arg(missing.size())})
        EXPECT_EQ(Count(log, line), 1) << line.toStdString();
    // Продавец-консультант and Кассир, each by employer type.
    EXPECT_EQ(Count(log, QStringLiteral("Больше 500 — делим на 2 подзапроса")), 2);
    // The second bar: every sub-query done.
    EXPECT_EQ(run.stagesProgress.first, run.stagesProgress.second);
    EXPECT_EQ(run.stagesProgress.second, 13);
    // The first bar: the whole query's vacancies gone through, out of its
    // count, from one sub-query to the next; full at the end.
    ASSERT_GT(firstBar.size(), 10);
    int last = 0;
    for (const auto& [position, maximum] : std::as_const(firstBar)) {
        if (maximum == 0)
            continue; // before the first page
        EXPECT_EQ(maximum, 2370);
        EXPECT_GE(position, last);
        last = position;
    }
    EXPECT_EQ(firstBar.constLast(), std::pair(2370, 2370));
    // At the last page's end: every vacancy reached gone through once (and kept).
    EXPECT_EQ(firstBar.at(firstBar.size() - 2).first, kept.size());
    // Each "Подзапрос i из n" with the second bar at the i - 1 done of n.
    ASSERT_EQ(subqueries.size(), 13);
    for (const Subquery& s : std::as_const(subqueries)) {
        SCOPED_TRACE(s.i);
        EXPECT_EQ(s.done, s.i - 1);
        EXPECT_EQ(s.planned, s.n);
    }
}

// A run resumed from a page its rows do not prove (ahead of them, behind
// them, of another query) says so and goes back to the last page they prove:
// no row lost, none kept twice.
TEST_F(JobTest, aResumedRunGoesBackToThePageItsRowsProve) {
    startBoard();
    const auto prepare = [](JobRun& run) {
        run.settings.period = Period::All;
        run.settings.categories = {QStringLiteral("Продажи=1")};
        run.settings.split = false;
    };
    JobRun whole(server());
    prepare(whole);
    whole.start();
    ASSERT_TRUE(whole.waitEnd());
    ASSERT_GT(whole.data.Data_VacID.size(), 100);
    const QString start =
        scraper::BuildStartUrl(whole.settings, whole.boardConfig.SiteRoot, whole.boardConfig.ApiRoot);
    RunSettings salesDirect = whole.settings;
    salesDirect.employer = Employer::Direct;
    const QString other =
        scraper::BuildStartUrl(salesDirect, whole.boardConfig.SiteRoot, whole.boardConfig.ApiRoot);
    const struct {
        const char* name;
        QString next;
        qsizetype rows;
        QString said;
    } cases[] = {
        {"page 3's address with 25 kept", start + "&offset=50", 25,
         QStringLiteral("Страница продолжения не сходится с базой (смещение 50, а сохранено 25 вакансий): "
                        "продолжаем со смещения 25")},
        {"page 2's address with 75 kept", start + "&offset=25", 75,
         QStringLiteral("Страница продолжения не сходится с базой (смещение 25, а сохранено 75 вакансий): "
                        "продолжаем со смещения 25")},
        {"another query's page", other + "&offset=50", 50,
         QStringLiteral("Страница продолжения не сходится с базой (страница другого запроса): продолжаем со "
                        "смещения 50")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobRun run(server());
        prepare(run);
        run.beforeStart = [&](TScraper& job) {
            for (const Column& column : kColumns)
                job.*column.list = (whole.data.*column.list).first(c.rows);
            job.ResumeUrl = c.next;
        };
        run.start();
        ASSERT_TRUE(run.waitEnd());
        const QStringList log = run.log();
        EXPECT_EQ(
            log.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(c.said))).size(),
            1)
            << log.join('\n').toStdString();
        EXPECT_EQ(run.data.Data_VacID, whole.data.Data_VacID);
    }
}

// A split run resumed from a page the store kept goes on in the sub-query it
// names and ends with the rows and the closing count of a run never cut
// short (vacancies listed under two roles counted once, a resume or not). A
// page the rows do not prove, a damaged plan or none are mended on the way; a
// damaged plan with no catalogue to make it again is refused before any request.
TEST_F(JobTest, aResumedSplitRunEndsAsARunNeverCutShort) {
    board::Options options = SmallBoard();
    options.data.overCap = true;
    startBoard(options);
    const QList<CatalogueCategory> catalogue = scraper::ParseCatalogue(board::embeddedCatalogueJson());
    const auto prepare = [&](JobRun& run) {
        run.settings.period = Period::All;
        run.settings.categories = {QStringLiteral("Продажи=1")};
    };
    // What the store would keep with each page: the rows so far, the page due next, the plan.
    struct Kept {
        qsizetype rows;
        QString next, plan;
    };
    std::vector<Kept> kept;
    JobRun whole(server());
    prepare(whole);
    whole.beforeStart = [&](TScraper& job) {
        job.OffsetCap = 475;
        job.Catalogue = catalogue;
        job.KeepPage = [&kept, j = &job](const ColumnLists& rows, qsizetype, const QString& next) {
            kept.push_back({rows.Data_VacID.size(), next, j->PlanState});
            return QString();
        };
    };
    whole.start();
    ASSERT_TRUE(whole.waitEnd(120000));
    const auto closing = [](const QStringList& log) {
        return log.filter(QRegularExpression(QStringLiteral("^Не удалось получить: "))).value(0);
    };
    ASSERT_FALSE(closing(whole.log()).isEmpty());

    // Three pages running in a sub-query past the third.
    std::size_t at = 0;
    for (; at + 2 < kept.size(); ++at) {
        const QueryPlan::Read read = QueryPlan::FromText(kept[at].plan, catalogue, whole.settings);
        const QString base = scraper::BaseOfPage(kept[at].next);
        if (read.plan && read.plan->due() >= 3 && kept[at].next.contains(QLatin1String("&offset=")) &&
            scraper::BaseOfPage(kept[at + 2].next) == base)
            break;
    }
    ASSERT_LT(at + 2, kept.size());
    ColumnLists before;
    for (const Column& column : kColumns)
        before.*column.list = (whole.data.*column.list).first(kept[at].rows);

    const struct {
        const char* name;
        QString next, plan;
        QString said; // a line of the log begins so
        bool catalogue = true;
    } cases[] = {
        {"from the page kept", kept[at].next, kept[at].plan, QStringLiteral("Продолжаем подзапрос ")},
        {"from a page ahead of the rows", kept[at + 2].next, kept[at].plan,
         QStringLiteral("Страница продолжения не сходится с базой (смещение %1, а сохранено ")
             .arg(scraper::OffsetOfPage(kept[at + 2].next))},
        {"a damaged plan", kept[at].next, kept[at].plan.left(40),
         QStringLiteral("План подзапросов прерванного сбора повреждён (не читается): составляем его заново")},
        {"no plan", kept[at].next, QString(),
         QStringLiteral("План подзапросов прерванного сбора повреждён (его нет, а сбор шёл по подзапросам)")},
        {"a damaged plan, no catalogue", kept[at].next, QStringLiteral("{"),
         QStringLiteral(
             "Ошибка: план подзапросов прерванного сбора повреждён (не читается), а каталог рубрик "
             "не прочитан"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearRequests();
        JobRun run(server());
        prepare(run);
        run.beforeStart = [&](TScraper& job) {
            job.OffsetCap = 475;
            if (c.catalogue)
                job.Catalogue = catalogue;
            static_cast<ColumnLists&>(job) = before;
            job.ResumeUrl = c.next;
            job.PlanState = c.plan;
        };
        run.start();
        ASSERT_TRUE(run.waitEnd(120000));
        const QStringList log = run.log();
        EXPECT_EQ(
            log.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(c.said))).size(),
            1)
            << log.join('\n').toStdString();
        if (!c.catalogue) {
            EXPECT_EQ(run.outcome.end, RunEnd::Refused);
            EXPECT_TRUE(server().requests().empty());
            continue;
        }
        EXPECT_EQ(run.outcome.end, RunEnd::Reached);
        EXPECT_EQ(run.data.Data_VacID, whole.data.Data_VacID);
        EXPECT_EQ(closing(log), closing(whole.log()));
    }
}

// A query within reach of one request and a company's run send the very
// requests they sent before searches were split, with the option on or off.
TEST_F(JobTest, aRunThatNeedsNoSplitSendsTheSameRequestsWithTheOptionOnOrOff) {
    startBoard();
    const board::Company* company = companyWith(21, 60);
    ASSERT_TRUE(company);
    board::SearchFilter filter;
    filter.period = board::Period::Three;
    std::vector<std::uint32_t> found;
    const std::optional<std::pair<int, int>> pair = categoryPair(filter, found);
    ASSERT_TRUE(pair);
    const auto category = [&](int i) {
        const board::Category& c = data().catalogue.categories[static_cast<std::size_t>(i)];
        return QString::fromStdString(c.name) + "=" + QString::number(c.id);
    };
    for (const Mode mode : {Mode::Query, Mode::Company}) {
        SCOPED_TRACE(mode == Mode::Query ? "query" : "company");
        std::vector<std::string> sent[2];
        QStringList kept[2];
        for (const bool split : {false, true}) {
            server().clearRequests();
            JobRun run(server());
            run.settings.mode = mode;
            run.settings.period = Period::ThreeDays;
            run.settings.categories = {category(pair->first), category(pair->second)};
            run.settings.companyId = QString::number(company->id);
            run.settings.cards = true;
            run.settings.split = split;
            run.beforeStart = [](TScraper& job) {
                job.Catalogue = scraper::ParseCatalogue(board::embeddedCatalogueJson());
            };
            run.start();
            ASSERT_TRUE(run.waitEnd());
            for (const board::RequestRecord& r : server().requests())
                sent[split].push_back(r.path);
            // Pages and cards asked ahead may be answered in any order.
            std::sort(sent[split].begin(), sent[split].end());
            kept[split] = run.data.Data_VacID;
            EXPECT_EQ(Count(run.log(), QStringLiteral("одзапрос")), 0);
        }
        EXPECT_GT(sent[0].size(), 3u);
        EXPECT_EQ(sent[1], sent[0]);
        EXPECT_FALSE(kept[0].isEmpty());
        EXPECT_EQ(kept[1], kept[0]);
    }
}

// A limit ends the run once it has kept that many, in the middle of a page,
// as a complete run; a resumed run counts the rows it had.
TEST_F(JobTest, limitEndsTheRunOnceItHasKeptThatMany) {
    startBoard();
    board::SearchFilter filter;
    filter.roles = {data().catalogue.categories.front().id};
    const QStringList ids = idsOf(board::selectVacancies(data(), filter));
    constexpr int kLimit = 40; // within the second page
    ASSERT_GT(ids.size(), 50);
    const auto pages = [&] { return requestsTo("/v1/collapsed_vacancies"); };
    const auto endsAtLimit = [](const JobRun& run, qsizetype kept) {
        const QStringList log = run.log();
        const qsizetype at = log.indexOf(
            QStringLiteral("Собрано %1 — достигнут заданный предел").arg(lib::VacanciesText(kept)));
        ASSERT_GE(at, 0) << log.join('\n').toStdString();
        EXPECT_EQ(log.value(at + 1), "Сбор данных завершен");
        EXPECT_EQ(log.last(), "Работа завершена");
        EXPECT_EQ(run.outcome.end, scraper::RunEnd::Reached);
        EXPECT_EQ(run.failures.size(), 0);
        EXPECT_TRUE(run.exported);
        EXPECT_EQ(run.listSizes, QList<qsizetype>(scraper::kColumns.size(), kept));
    };

    // The first page as the store keeps it: where a resumed run starts from.
    ColumnLists firstPage;
    QString secondPage;
    {
        SCOPED_TRACE("fresh run");
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.categories = {QString::number(filter.roles.front())};
        run.settings.limit = kLimit;
        // Nothing asked ahead: no request of this run reaches the board after it ends.
        run.settings.connections = 1;
        run.beforeStart = [&](TScraper& job) {
            job.KeepPage = [&](const ColumnLists& rows, qsizetype firstRow, const QString& nextUrl) {
                if (firstRow == 0) {
                    firstPage = rows;
                    secondPage = nextUrl;
                }
                return QString();
            };
        };
        run.start();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_EQ(run.data.Data_VacID, ids.first(kLimit));
        endsAtLimit(run, kLimit);
    }
    ASSERT_EQ(firstPage.Data_VacID, ids.first(25));
    ASSERT_TRUE(secondPage.endsWith("&offset=25")) << secondPage.toStdString();

    const struct {
        const char* name;
        int limit;
        qsizetype kept;
        bool asksForPages;
    } resumed[] = {
        {"limitAfterTheRowsItHad", kLimit, kLimit, true},
        {"limitReachedByTheRowsItHad", 20, 25, false},
    };
    for (const auto& c : resumed) {
        SCOPED_TRACE(c.name);
        server().clearRequests();
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.categories = {QString::number(filter.roles.front())};
        run.settings.limit = c.limit;
        run.settings.connections = 1;
        run.beforeStart = [&](TScraper& job) {
            static_cast<ColumnLists&>(job) = firstPage;
            job.ResumeUrl = secondPage;
        };
        run.start();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_EQ(run.data.Data_VacID, ids.first(c.kept));
        endsAtLimit(run, c.kept);
        // The page it had is never asked for again.
        const auto asked = pages();
        EXPECT_EQ(!asked.empty(), c.asksForPages);
        if (!asked.empty()) {
            EXPECT_TRUE(asked.front().path.ends_with("&offset=25")) << asked.front().path;
        }
        for (const board::RequestRecord& r : asked)
            EXPECT_NE(r.path.find("&offset="), std::string::npos) << r.path;
    }
}

// What an unhappy board sends instead of a page or a card is a failed attempt:
// reported with its kind, paused, asked again, and no row lost or doubled.
TEST_F(JobTest, unhappyAnswersAreFailedAttemptsAndNoRowIsLost) {
    struct Case {
        const char* name;
        std::function<board::FailRule(const QStringList& ids)> rule;
        bool cards;
        lib::FailureKind kind; // with the run's pause
        const char* logged;    // a line of the log starts with it
        ErrorWait wait;        // a ban and a wait asked for pause the run; a wrong card waits alone
    };
    const Case cases[] = {
        {"captchaWithStatus200",
         [](const QStringList&) {
             return board::FailRule{"&offset=25", 1, board::Fault::Captcha, 200};
         },
         false, lib::FailureKind::HumanCheck,
         "Ошибка: ERROR_Сайт просит подтвердить, что запросы делает человек (капча). Откройте сайт в "
         "браузере",
         ErrorWait::Run},
        {"tooManyRequestsWithRetryAfter",
         [](const QStringList&) {
             return board::FailRule{"&offset=25", 1, board::Fault::Status, 429, "1"};
         },
         false, lib::FailureKind::HttpStatus, "Включаем паузу на 1 секунду", ErrorWait::Run},
        {"cardOfAnotherVacancy",
         [](const QStringList& ids) {
             return board::FailRule{"/api/v1/vacancies/" + ids.at(2).toStdString(), 1,
                                    board::Fault::OtherCard};
         },
         true, lib::FailureKind::NoListing, "Повторим запрос через 0.03 секунды: карточка вакансии ",
         ErrorWait::Request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startBoard();
        board::SearchFilter filter;
        filter.roles = {data().catalogue.categories.front().id};
        const QStringList ids = idsOf(board::selectVacancies(data(), filter));
        ASSERT_GT(ids.size(), 25);
        server().addFailRule(c.rule(ids));
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.cards = c.cards;
        run.settings.categories = {QString::number(filter.roles.front())};
        run.start();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_EQ(run.data.Data_VacID, ids);
        const QStringList log = run.log();
        EXPECT_EQ(Count(log, "Ошибка: ERROR_"), 1);
        ASSERT_EQ(run.failures.size(), c.wait == ErrorWait::Run ? 1 : 0);
        if (c.wait == ErrorWait::Run) {
            EXPECT_EQ(run.failures.front().kind, c.kind);
        }
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) {
            return l.startsWith(c.logged);
        })) << log.join('\n').toStdString();
        // The card asked again is the right one: its contact, not another vacancy's.
        const board::Vacancy& v = *data().vacancy(ids.at(2).toLongLong());
        if (c.cards && v.cardContactForm == board::MemberForm::Present) {
            EXPECT_EQ(run.data.Data_Email.at(2), QString::fromStdString(v.cardContact.email.value_or("")));
        }
    }
}

// A vacancy without an id gets no card: nothing would say the card is its own.
TEST_F(JobTest, vacancyWithoutIdKeepsTheListingsContactsWithoutACard) {
    startBoard();
    server().addFailRule({"/v1/collapsed_vacancies", 1, board::Fault::NoId});
    board::SearchFilter filter;
    filter.roles = {data().catalogue.categories.front().id};
    QStringList ids = idsOf(board::selectVacancies(data(), filter));
    JobRun run(server());
    run.settings.period = Period::All;
    run.settings.cards = true;
    run.settings.categories = {QString::number(filter.roles.front())};
    run.start();
    ASSERT_TRUE(run.waitEnd());
    const QString unnumbered = ids.takeFirst();
    EXPECT_EQ(run.data.Data_VacID.first(), "");
    EXPECT_EQ(run.data.Data_VacID.mid(1), ids);
    EXPECT_TRUE(requestsTo("/api/v1/vacancies/" + unnumbered.toStdString()).empty());
    EXPECT_EQ(requestsTo("/api/v1/vacancies/").size(), std::size_t(ids.size()));
    EXPECT_EQ(Count(run.log(), "нет номера: карточку не запрашиваем, контакты взяты из списка вакансий"), 1);
    EXPECT_EQ(run.failures.size(), 0);
}

// A failing page is asked for again, after the pause, with the same URL: at
// one request in flight after the run's pause, at several after its own.
TEST_F(JobTest, failedPageIsRetriedAfterThePause) {
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        startBoard();
        server().addFailRule({"&offset=25", 2, board::Fault::Status, 503});
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.connections = connections;
        run.settings.categories = {QString::number(data().catalogue.categories.front().id)}; // a few pages
        run.start();
        ASSERT_TRUE(run.waitEnd());

        std::vector<board::RequestRecord> retried;
        for (const auto& r : requestsTo("&offset=25"))
            if (r.path.ends_with("&offset=25"))
                retried.push_back(r);
        ASSERT_EQ(retried.size(), 3u);
        EXPECT_EQ(retried[0].path, retried[2].path);
        const QStringList log = run.log();
        EXPECT_EQ(Count(log, "Ошибка: ERROR_"), 2);
        const auto pageLine = [](const QString& l) { return l.endsWith("&offset=25"); };
        EXPECT_EQ(std::count_if(
                      log.begin(), log.end(),
                      [&](const QString& l) { return l.startsWith("Загружаем страницу") && pageLine(l); }),
                  3);
        const lib::FailureInfo unavailable{lib::FailureKind::HttpStatus, 503, std::nullopt};
        if (connections == 1) {
            EXPECT_EQ(Count(log, "Включаем паузу на 0.03 секунды"), 2);
            EXPECT_EQ(Count(log, "Отключаем паузу, продолжаем работу"), 2);
            EXPECT_EQ(run.failures, QList<lib::FailureInfo>({unavailable, unavailable}));
        } else {
            EXPECT_EQ(Count(log, "Включаем паузу"), 0);
            EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                    [&](const QString& l) {
                                        return l.startsWith(
                                                   "Повторим запрос через 0.03 секунды: страница ?") &&
                                               pageLine(l);
                                    }),
                      2);
            EXPECT_TRUE(run.failures.isEmpty());
        }

        board::SearchFilter filter;
        filter.roles = {data().catalogue.categories.front().id};
        EXPECT_EQ(run.data.Data_VacID, idsOf(board::selectVacancies(data(), filter)));
    }
}

// The first request fails once: reported, paused, and the search still runs.
TEST_F(JobTest, failedFirstRequestIsReportedOnceAndTheSearchGoesOn) {
    board::Options options = SmallBoard();
    options.behavior.redirectLoop = true;
    startBoard(options);
    JobRun run(server());
    run.settings.keyword = "zzzz-nothing";
    run.start();
    ASSERT_TRUE(run.waitEnd());
    const QStringList log = run.log();
    ASSERT_GE(log.size(), 6);
    EXPECT_EQ(log.at(1), "Подключаемся к сайту...");
    EXPECT_TRUE(log.at(2).startsWith("Ошибка: ERROR_")) << log.at(2).toStdString();
    EXPECT_TRUE(log.at(3).startsWith("Включаем паузу"));
    EXPECT_EQ(log.at(4), "Отключаем паузу, продолжаем работу");
    EXPECT_TRUE(log.at(5).startsWith("Загружаем страницу ?q=zzzz%2Dnothing"));
    EXPECT_EQ(run.errorPauses(), 1);
    EXPECT_FALSE(run.exported);
}

// A stop aborts a stalled request at once and is not an error.
TEST_F(JobTest, stopDuringARequestEndsTheRunAtOnceAndExports) {
    startBoard();
    server().addFailRule({"&offset=25", 1, board::Fault::Stall, 0});
    board::Behavior b = server().behavior();
    b.stallMs = 20000;
    server().setBehavior(b);
    JobRun run(server());
    run.settings.period = Period::All;
    run.start();
    ASSERT_TRUE(WaitUntil([&] { return !requestsTo("&offset=25").empty(); }, 20000));
    QElapsedTimer stopped;
    stopped.start();
    run.stop();
    ASSERT_TRUE(run.waitEnd(5000)) << run.log().join("\n").toStdString()
                                   << " finished=" << (run.job ? run.job->Finished() : -1);
    EXPECT_LT(stopped.elapsed(), 2000);
    EXPECT_EQ(run.data.Data_VacID.size(), 25);
    // The bars stay where the stop found them.
    EXPECT_TRUE(run.progressStopped);
    EXPECT_EQ(run.progress.first, 25);
    EXPECT_GT(run.progress.second, 25);
    EXPECT_EQ(run.stagesProgress, std::pair(25, 25));
    EXPECT_EQ(Count(run.log(), "Ошибка"), 0);
    EXPECT_EQ(run.log().last(), "Работа завершена");
}

// Stopping a run held by an error pause resumes it into its closing sequence;
// a stop while a failed page waits its pause alone ends the run at once too.
TEST_F(JobTest, stopDuringAnErrorPauseExportsWhatWasCollected) {
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        startBoard();
        server().addFailRule({"&offset=25", 100, board::Fault::Status, 500});
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.connections = connections;
        run.start(60000);
        if (connections == 1) {
            ASSERT_TRUE(WaitUntil([&] { return run.errorPauses() == 1; }, 20000));
            EXPECT_TRUE(run.job->Suspended());
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Count(run.log(), "Повторим запрос через") == 1; }, 20000));
            EXPECT_FALSE(run.job->Suspended());
        }
        run.stop();
        ASSERT_TRUE(run.waitEnd(5000));
        EXPECT_EQ(run.data.Data_VacID.size(), 25);
        EXPECT_EQ(requestsTo("&offset=25").size(), 1u);
        EXPECT_EQ(run.errorPauses(), connections == 1 ? 1 : 0);
    }
}

// Two cards that fail once each at 4 in flight wait their pause alone, side
// by side, while the other requests go on: the run takes about one pause
// longer than without them, not two, and keeps the same rows. At one request
// in flight each pauses the whole run, as ever.
TEST_F(JobTest, loneFailedRequestsWaitTheirPauseAloneWhileTheOthersGoOn) {
    startBoard();
    const board::Company* company = companyWith(25, 60);
    ASSERT_TRUE(company);
    const QStringList ids = idsOf(company->vacancies);
    const QStringList failing = {ids.at(1), ids.at(4)};
    constexpr int kPauseMs = 4000;
    struct Run {
        QStringList rows, log;
        int errorPauses = 0, errors = 0;
        qint64 ms = 0;
    };
    const auto runWith = [&](int connections, bool faults, int pauseMs) {
        server().clearRequests();
        if (faults)
            for (const QString& id : failing)
                server().addFailRule({"/api/v1/vacancies/" + id.toStdString(), 1, board::Fault::Status, 502});
        JobRun run(server());
        run.settings.mode = scraper::Mode::Company;
        run.settings.companyId = QString::number(company->id);
        run.settings.cards = true;
        run.settings.connections = connections;
        QElapsedTimer elapsed;
        elapsed.start();
        run.start(pauseMs);
        EXPECT_TRUE(run.waitEnd());
        return Run{run.data.Data_VacID, run.log(), run.errorPauses(), run.counts.errors, elapsed.elapsed()};
    };

    const Run clean = runWith(4, false, kPauseMs);
    ASSERT_EQ(clean.rows, ids);
    const Run alone = runWith(4, true, kPauseMs);
    EXPECT_EQ(alone.rows, clean.rows);
    EXPECT_EQ(alone.errors, 2);
    EXPECT_EQ(alone.errorPauses, 0);
    EXPECT_EQ(Count(alone.log, "Включаем паузу"), 0);
    EXPECT_EQ(Count(alone.log, "Отключаем паузу"), 0);
    for (const QString& id : failing) {
        SCOPED_TRACE(id.toStdString());
        const qsizetype error =
            LineStarting(alone.log, "Ошибка: ERROR_Карточка вакансии " + id + " не загружена: ");
        ASSERT_GE(error, 0) << alone.log.join('\n').toStdString();
        EXPECT_EQ(alone.log.value(error + 1), "Повторим запрос через 4 секунды: карточка вакансии " + id);
        EXPECT_EQ(alone.log.value(error + 2), "Загружаем " + id);
    }
    // One pause, not one after the other.
    EXPECT_GE(alone.ms - clean.ms, kPauseMs * 8 / 10);
    EXPECT_LT(alone.ms - clean.ms, kPauseMs * 16 / 10);

    const Run one = runWith(1, true, 100);
    EXPECT_EQ(one.rows, clean.rows);
    EXPECT_EQ(one.errors, 2);
    EXPECT_EQ(one.errorPauses, 2);
    EXPECT_EQ(Count(one.log, "Повторим запрос"), 0);
    for (const QString& id : failing) {
        SCOPED_TRACE(id.toStdString());
        const qsizetype error =
            LineStarting(one.log, "Ошибка: ERROR_Карточка вакансии " + id + " не загружена: ");
        ASSERT_GE(error, 1);
        EXPECT_EQ(one.log.mid(error - 1, 5),
                  QStringList({"Загружаем " + id, one.log.at(error), "Включаем паузу на 0.1 секунды",
                               "Отключаем паузу, продолжаем работу", "Загружаем " + id}));
    }
}

// The pause button during an error pause makes the pause the user's: the
// end of the error pause (the runner's timer here) leaves it held, and only
// the next press lets the run go on.
TEST_F(JobTest, pauseButtonDuringAnErrorPauseHoldsTheRunUntilPressedAgain) {
    startBoard();
    server().addFailRule({"&offset=25", 1, board::Fault::Status, 500});
    JobRun run(server());
    run.settings.period = Period::All;
    run.settings.categories = {QString::number(data().catalogue.categories.front().id)}; // a few pages
    // One request in flight: its failure pauses the whole run.
    run.settings.connections = 1;
    run.start(200);
    ASSERT_TRUE(WaitUntil([&] { return run.errorPauses() == 1; }, 20000));
    EXPECT_EQ(run.job->Pause(), scraper::PauseState::Error);
    run.job->PressPause();
    EXPECT_EQ(run.job->Pause(), scraper::PauseState::User);
    ProcessEventsFor(600); // three times the error pause
    EXPECT_EQ(run.job->Pause(), scraper::PauseState::User);
    EXPECT_EQ(requestsTo("&offset=25").size(), 1u);
    EXPECT_EQ(run.log().last(), "Включаем паузу");
    run.job->PressPause();
    ASSERT_TRUE(run.waitEnd());

    const QStringList log = run.log();
    const qsizetype paused = log.indexOf("Включаем паузу на 0.2 секунды");
    ASSERT_GE(paused, 0);
    EXPECT_EQ(log.mid(paused + 1, 2), QStringList({"Включаем паузу", "Отключаем паузу, продолжаем работу"}));
    EXPECT_EQ(Count(log, "Отключаем паузу, продолжаем работу"), 1);
    board::SearchFilter filter;
    filter.roles = {data().catalogue.categories.front().id};
    EXPECT_EQ(run.data.Data_VacID, idsOf(board::selectVacancies(data(), filter)));
}

// Cards that fail once each on four pages of a query at 4 in flight: while
// the first waits out its pause, the pages after it and their cards are
// fetched, the other failed ones among them, whose pauses run from their own
// failures; the run takes about one pause longer than without them, not four,
// with the same rows and the same log but for each failure's three lines.
TEST_F(JobTest, spreadLoneFailuresOverlapTheirPausesWhileThePagesAheadAreFetched) {
    board::Options options;
    options.data.vacancies = 200;
    options.behavior.latencyMs = 10;
    startBoard(options);
    constexpr int kPauseMs = 3000;
    struct Run {
        QStringList rows, log;
        int errorPauses = 0, errors = 0;
        qint64 ms = 0;
    };
    const auto runWith = [&](const QStringList& failing, int limit = 0) {
        server().clearRequests();
        for (const QString& id : failing)
            server().addFailRule({"/api/v1/vacancies/" + id.toStdString(), 1, board::Fault::Status, 502});
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.cards = true;
        run.settings.connections = 4;
        run.settings.limit = limit;
        QElapsedTimer elapsed;
        elapsed.start();
        run.start(kPauseMs);
        EXPECT_TRUE(run.waitEnd());
        return Run{run.data.Data_VacID, run.log(), run.errorPauses(), run.counts.errors, elapsed.elapsed()};
    };

    const Run clean = runWith({});
    ASSERT_EQ(clean.rows.size(), 200);
    ASSERT_EQ(clean.errors, 0);
    // On the first, third, fifth and last pages.
    const QStringList failing = {clean.rows.at(3), clean.rows.at(60), clean.rows.at(110), clean.rows.at(180)};
    const Run alone = runWith(failing);
    EXPECT_EQ(alone.rows, clean.rows);
    EXPECT_EQ(alone.errors, 4);
    EXPECT_EQ(alone.errorPauses, 0);
    QStringList log = alone.log;
    for (const QString& id : failing) {
        SCOPED_TRACE(id.toStdString());
        const qsizetype error =
            LineStarting(log, "Ошибка: ERROR_Карточка вакансии " + id + " не загружена: ");
        ASSERT_GE(error, 1) << alone.log.join('\n').toStdString();
        EXPECT_EQ(
            log.mid(error - 1, 4),
            QStringList({"Загружаем " + id, log.at(error),
                         "Повторим запрос через 3 секунды: карточка вакансии " + id, "Загружаем " + id}));
        log.remove(error, 3);
    }
    // The lines of the look-ahead's pages and cards come at their turns alone.
    EXPECT_EQ(log, clean.log);
    EXPECT_GE(alone.ms - clean.ms, kPauseMs * 8 / 10);
    EXPECT_LT(alone.ms - clean.ms, kPauseMs * 16 / 10) << "clean " << clean.ms << " ms, alone " << alone.ms;

    // Reading on ahead stops at the limit: no card past it is asked for.
    const Run limited = runWith({clean.rows.at(3)}, 60);
    EXPECT_EQ(limited.rows, clean.rows.mid(0, 60));
    EXPECT_EQ(requestsTo("/api/v1/vacancies/").size(), 61u);
}

// The run goes through the proxy from its very first request.
TEST_F(JobTest, proxyCarriesEveryRequestOfTheRun) {
    board::Options options = SmallBoard();
    options.behavior.proxy = true;
    startBoard(options);
    JobRun run(server());
    run.settings.useProxy = true;
    run.settings.proxy = "127.0.0.1:" + QString::number(server().port());
    run.settings.keyword = "zzzz-nothing";
    run.start();
    ASSERT_TRUE(run.waitEnd());
    const auto requests = server().requests();
    ASSERT_GE(requests.size(), 2u);
    for (const auto& r : requests)
        EXPECT_TRUE(r.absoluteForm) << r.target;
    const QStringList log = run.log();
    EXPECT_EQ(log.at(2), "Используем прокси 127.0.0.1:" + QString::number(server().port()));
    EXPECT_TRUE(log.at(3).startsWith("Загружаем страницу"));
}

// Paused during its closing sequence, before the proxies' tallies are
// logged, a run waits for the press that lets it go and then ends: the lines
// wait outside the fetcher's lock that press takes.
TEST_F(JobTest, pausedInItsClosingSequenceARunEndsOnceLetGo) {
    board::Options options = SmallBoard();
    options.behavior.proxy = true;
    startBoard(options);
    JobRun run(server());
    run.settings.useProxy = true;
    // A list: its tallies end the log.
    run.settings.proxy = "127.0.0.1:" + QString::number(server().port()) + " напрямую";
    run.settings.keyword = "zzzz-nothing";
    run.beforeStart = [](TScraper& job) {
        job.RunClosed = [&job](const scraper::RunOutcome&) {
            scraper::InvokeOnUiThread([&job] { job.PressPause(); }, Qt::BlockingQueuedConnection);
        };
    };
    run.start();
    ASSERT_TRUE(WaitUntil([&] { return run.job && run.job->Suspended(); }, 20000));
    ProcessEventsFor(100);
    EXPECT_FALSE(run.log().last().startsWith("Прокси "));
    run.job->PressPause();
    ASSERT_TRUE(run.waitEnd(5000));
    const QStringList log = run.log();
    const qsizetype resumed = log.indexOf("Отключаем паузу, продолжаем работу");
    ASSERT_GE(resumed, 0);
    EXPECT_TRUE(log.at(resumed + 1).startsWith("Прокси 127.0.0.1:")) << log.join('\n').toStdString();
    EXPECT_EQ(log.last(), "Работа завершена");
}

TEST_F(JobTest, badProxyEndsTheRunWithoutARequest) {
    startBoard();
    // Shown in the log as the user typed it, the password hidden.
    const std::pair<QString, QString> proxies[] = {
        {"proxy:http", "proxy:http"},
        {"proxy:80:90", "proxy:80:90"},
        {"p:70000", "p:70000"},
        {"127.0.0.1", "127.0.0.1"},
        {"", ""},
        {"ivan:secret@127.0.0.1", "ivan:***@127.0.0.1"},
        {"socks4://127.0.0.1:1080", "socks4://127.0.0.1:1080"},
    };
    for (const auto& [proxy, shown] : proxies) {
        SCOPED_TRACE(proxy.toStdString());
        server().clearRequests();
        JobRun run(server());
        run.settings.useProxy = true;
        run.settings.proxy = proxy;
        run.start();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_TRUE(server().requests().empty());
        const QStringList log = run.log();
        EXPECT_TRUE(log.at(2).startsWith("Ошибка: прокси \"" + shown + "\"")) << log.at(2).toStdString();
        EXPECT_FALSE(run.logLines.join(u'\n').contains(u"secret"));
        EXPECT_EQ(log.last(), "Работа завершена");
        EXPECT_EQ(run.busyChanges, QList<bool>({true, false}));
    }
}

TEST_F(JobTest, untrustedCertificateIsRefused) {
    board::Options options = SmallBoard();
    options.tls.enabled = true;
    options.tls.cert = board::CertKind::UnknownCa;
    startBoard(options);
    JobRun run(server());
    run.start();
    ASSERT_TRUE(WaitUntil([&] { return run.errorPauses() >= 2; }, 20000));
    run.stop();
    ASSERT_TRUE(run.waitEnd());
    EXPECT_FALSE(run.exported);
    const QStringList log = run.log();
    EXPECT_GE(Count(log, "Ошибка: ERROR_"), 2);
    for (const auto& r : server().requests())
        EXPECT_EQ(r.status, 0) << r.path; // no answer was ever taken
}

// Cards: contacts from the card, the place from the result page.
TEST_F(JobTest, cardsGiveTheContactsAndEveryCardIsLogged) {
    startBoard();
    const board::Company* company = companyWith(11, 25);
    ASSERT_TRUE(company);
    JobRun run(server());
    run.settings.mode = scraper::Mode::Company;
    run.settings.companyId = QString::number(company->id);
    run.settings.cards = true;
    run.start();
    ASSERT_TRUE(run.waitEnd());

    ASSERT_EQ(run.data.Data_VacID, idsOf(company->vacancies));
    const QStringList log = run.log();
    for (qsizetype i = 0; i < run.data.Data_VacID.size(); ++i) {
        SCOPED_TRACE(i);
        const board::Vacancy& v = *data().vacancy(run.data.Data_VacID[i].toLongLong());
        EXPECT_TRUE(log.contains("Загружаем " + run.data.Data_VacID[i]));
        const board::Contact& card = v.cardContact;
        if (v.cardContactForm == board::MemberForm::Present) {
            EXPECT_EQ(run.data.Data_Email[i], QString::fromStdString(card.email.value_or("")));
            QStringList phones;
            for (const std::string& p : card.phones.value_or(std::vector<std::string>{}))
                phones.append(QString::fromStdString(p));
            EXPECT_EQ(run.data.Data_Phones[i], phones.join("; "));
        }
        if (v.listingContactForm == board::MemberForm::Present) {
            EXPECT_EQ(run.data.Data_Place[i], QString::fromStdString(v.listingContact.address.value_or("")));
        }
    }
}

// A failure no retry mends ends the run at once, without a pause, with what
// the user must change; a passing failure of the same request is tried again.
TEST_F(JobTest, permanentFailuresEndTheRunAtOnceWithWhatToChange) {
    struct Case {
        const char* name;
        std::function<void(JobRun&)> setUp;
        QString sentence; // empty: the failure passes and the run collects the company
        int requests;     // the board logs, when the run halts
    };
    const QString missingCa = QStringLiteral("/nowhere/trudomir-ca.pem");
    const Case cases[] = {
        {"companyNotOnTheBoard",
         [](JobRun& run) {
             run.settings.mode = scraper::Mode::Company;
             run.settings.companyId = QStringLiteral(" 77 ");
         },
         QStringLiteral("Компания с номером 77 на сайте не найдена"), 2},
        {"addressTooLongForTheBoard", [](JobRun& run) { run.settings.keyword = QString(60000, u'a'); },
         QStringLiteral(
             "Адрес запроса слишком длинный для сайта: сократите ключевое слово или выберите меньше "
             "рубрик"),
         1}, // the board answers 414 before it logs a request
        {"caFileThatCannotBeRead", [&](JobRun& run) { run.boardConfig.CaFile = missingCa; },
         QStringLiteral("Файл сертификатов %1 не читается: Нет такого файла или папки (No such file or "
                        "directory). Укажите файл, который программа может прочитать, или уберите его из "
                        "настроек")
             .arg(missingCa),
         0},
        {"companyPageUnavailableTwice",
         [&](JobRun& run) {
             run.settings.mode = scraper::Mode::Company;
             run.settings.companyId = QString::number(data().companies.front().id);
             server().addFailRule({"/company/view/", 2, board::Fault::Status, 503});
         },
         {},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startBoard();
        JobRun run(server());
        c.setUp(run);
        const bool halts = !c.sentence.isEmpty();
        // A pause after a failure that halts would outlast the wait below.
        run.start(halts ? 600000 : 30);
        ASSERT_TRUE(run.waitEnd(20000)) << run.log().join('\n').toStdString();

        const QStringList log = run.log();
        EXPECT_EQ(run.outcome.end, halts ? scraper::RunEnd::Halted : scraper::RunEnd::Reached);
        EXPECT_EQ(run.outcome.halt, c.sentence);
        EXPECT_EQ(log.last(), "Работа завершена");
        EXPECT_EQ(run.busyChanges, QList<bool>({true, false}));
        if (halts) {
            const qsizetype at = log.indexOf(QRegularExpression(
                "^Ошибка: ERROR_" + QRegularExpression::escape(c.sentence) + "( \\(.*\\))?$"));
            ASSERT_GE(at, 0) << log.join('\n').toStdString();
            EXPECT_EQ(log.value(at + 1), "Повтор не поможет, работа остановлена");
            EXPECT_EQ(Count(log, "Ошибка"), 1);
            EXPECT_EQ(Count(log, "Включаем паузу"), 0);
            EXPECT_EQ(run.errorPauses(), 0);
            EXPECT_EQ(run.counts.errors, 1);
            EXPECT_EQ(server().requests().size(), std::size_t(c.requests));
            EXPECT_FALSE(run.exported);
        } else {
            EXPECT_EQ(run.errorPauses(), 2);
            EXPECT_EQ(Count(log, "Включаем паузу"), 2);
            EXPECT_EQ(requestsTo("/company/view/").size(), 3u);
            EXPECT_EQ(run.data.Data_VacID, idsOf(data().companies.front().vacancies));
        }
    }
}

// A card that fails is asked for again; nothing is lost and nothing doubled.
TEST_F(JobTest, failingCardIsRetriedWithNothingLostOrDoubled) {
    startBoard();
    const board::Company* company = companyWith(5, 10);
    ASSERT_TRUE(company);
    const std::int64_t third = data().vacancies[company->vacancies[2]].id;
    const std::int64_t fourth = data().vacancies[company->vacancies[3]].id;
    server().addFailRule({"/api/v1/vacancies/" + std::to_string(third), 2, board::Fault::Status, 502});
    server().addFailRule({"/api/v1/vacancies/" + std::to_string(fourth), 25, board::Fault::Drop, 0});

    JobRun run(server());
    run.settings.mode = scraper::Mode::Company;
    run.settings.companyId = QString::number(company->id);
    run.settings.cards = true;
    run.start(5);
    ASSERT_TRUE(run.waitEnd());

    EXPECT_EQ(run.data.Data_VacID, idsOf(company->vacancies));
    const QStringList log = run.log();
    EXPECT_EQ(Count(log, "Карточка вакансии " + QString::number(third) + " не загружена"), 2);
    EXPECT_EQ(Count(log, "Карточка вакансии " + QString::number(fourth) + " не загружена"), 20);
    EXPECT_EQ(Count(log, "Карточку вакансии " + QString::number(fourth) + " загрузить не удалось"), 1);
    // The fourth keeps the result page's contact values, and its phones say so.
    const board::Vacancy& v = *data().vacancy(fourth);
    if (v.listingContactForm == board::MemberForm::Present) {
        EXPECT_EQ(run.data.Data_Email[3], QString::fromStdString(v.listingContact.email.value_or("")));
    }
    EXPECT_EQ(run.data.Data_Phones[3], "Карточка не загружена: контакты из списка вакансий");
    EXPECT_EQ(run.data.Data_Phones.count("Карточка не загружена: контакты из списка вакансий"), 1);
    EXPECT_EQ(run.counts.cardsMissing, 1);
    EXPECT_EQ(run.counts.cards, run.data.Data_VacID.size() - 1);
    // Every failed request is an error counted, a dropped connection too: one
    // for each request the board failed, as many as the log reports.
    const auto failed = [&](std::int64_t id) {
        const auto asked = requestsTo("/api/v1/vacancies/" + std::to_string(id));
        return std::count_if(asked.begin(), asked.end(),
                             [](const board::RequestRecord& r) { return r.fault != board::Fault::None; });
    };
    EXPECT_EQ(failed(third), 2);
    EXPECT_EQ(failed(fourth), 20);
    EXPECT_EQ(run.counts.errors, 22);
    EXPECT_EQ(Count(log, "Ошибка: ERROR_"), 22);
}

TEST_F(JobTest, stopDuringACardExportsTheRowsBeforeIt) {
    startBoard();
    const board::Company* company = companyWith(5, 10);
    ASSERT_TRUE(company);
    const std::int64_t third = data().vacancies[company->vacancies[2]].id;
    server().addFailRule({"/api/v1/vacancies/" + std::to_string(third), 1, board::Fault::Stall, 0});
    board::Behavior b = server().behavior();
    b.stallMs = 20000;
    server().setBehavior(b);

    JobRun run(server());
    run.settings.mode = scraper::Mode::Company;
    run.settings.companyId = QString::number(company->id);
    run.settings.cards = true;
    run.start();
    // The third card is due: the two before it are kept, the ones after it may be in flight.
    ASSERT_TRUE(WaitUntil(
        [&] { return run.log().contains(QStringLiteral("Загружаем ") + QString::number(third)); }, 20000));
    run.stop();
    ASSERT_TRUE(run.waitEnd(5000));
    EXPECT_EQ(run.data.Data_VacID, idsOf({company->vacancies[0], company->vacancies[1]}));
    EXPECT_EQ(Count(run.log(), "Ошибка"), 0);
    EXPECT_TRUE(run.progressStopped);
    EXPECT_EQ(run.stagesProgress.first, 2);
}

// A held job sends nothing and changes nothing until it is resumed.
TEST_F(JobTest, heldJobSendsNoRequestUntilResumed) {
    board::Options options = SmallBoard();
    options.behavior.latencyMs = 20;
    startBoard(options);
    JobRun run(server());
    run.settings.period = Period::All;
    run.start();
    ASSERT_TRUE(WaitUntil([&] { return requestsTo("/v1/collapsed_vacancies").size() >= 2; }, 20000));
    run.job->PressPause();
    EXPECT_EQ(run.job->Pause(), scraper::PauseState::User);
    QThread::msleep(100); // a request under way may still complete
    QCoreApplication::processEvents();
    const std::size_t sent = server().requests().size();
    const QString shown = run.logLines.join(u'\n');
    ProcessEventsFor(300);
    EXPECT_EQ(server().requests().size(), sent);
    EXPECT_EQ(run.logLines.join(u'\n'), shown);
    run.job->PressPause();
    EXPECT_FALSE(run.job->Suspended());
    ASSERT_TRUE(WaitUntil([&] { return server().requests().size() > sent; }, 5000));
    run.stop();
    ASSERT_TRUE(run.waitEnd());
}

// A failure inside a UI-thread step reaches the worker, and the closing
// sequence still gives the controls back.
TEST_F(JobTest, failingExportStillEndsTheRunCleanly) {
    startBoard();
    const board::Company& company = data().companies.front();
    JobRun run(server());
    run.settings.mode = scraper::Mode::Company;
    run.settings.companyId = QString::number(company.id);
    run.beforeStart = [](TScraper& job) {
        job.SaveResults = [](const ColumnLists&) { throw lib::Failure("disk full"); };
    };
    run.start();
    ASSERT_TRUE(run.waitEnd());
    EXPECT_EQ(run.busyChanges, QList<bool>({true, false}));
    EXPECT_EQ(run.log().last(), "Работа завершена");
}

// What escaped the run is named in its error line, whatever it was.
TEST(EscapedFailureText, namesTheFailureOrSaysItIsUnknown) {
    EXPECT_EQ(EscapedFailureText(std::make_exception_ptr(lib::Failure(QStringLiteral("Диск заполнен")))),
              QStringLiteral("Диск заполнен"));
    EXPECT_EQ(EscapedFailureText(std::make_exception_ptr(std::out_of_range("vector::at"))), "vector::at");
    EXPECT_EQ(EscapedFailureText(std::make_exception_ptr(42)), QStringLiteral("неизвестная ошибка"));
}

// A failure that escapes the page loop ends the run with an error line that
// names it: not as a run that reached its end, and with what it collected exported.
TEST_F(JobTest, aFailureThatEscapesThePageLoopEndsTheRunAsFailed) {
    startBoard();
    JobRun run(server());
    run.settings.period = Period::All;
    int pages = 0;
    run.beforeStart = [&pages](TScraper& job) {
        // Past every retry of a page, as nothing the run expects to fail would be.
        job.KeepPage = [&pages](const ColumnLists&, qsizetype, const QString&) -> QString {
            if (++pages == 3)
                throw 3;
            return {};
        };
    };
    run.start();
    ASSERT_TRUE(run.waitEnd());
    EXPECT_EQ(run.outcome.end, RunEnd::Failed);
    const QStringList log = run.log();
    const QStringList errors = log.filter(QStringLiteral("Ошибка"));
    EXPECT_EQ(errors,
              QStringList{QStringLiteral("Ошибка: сбой программы, работа остановлена: неизвестная ошибка")})
        << log.join('\n').toStdString();
    EXPECT_EQ(run.counts.errors, 1);
    EXPECT_EQ(run.errorPauses(), 0);
    EXPECT_EQ(run.data.Data_VacID.size(), 75);
    EXPECT_TRUE(run.progressStopped);
    EXPECT_EQ(log.last(), "Работа завершена");
}

} // namespace

namespace {

// What a run did, for comparing runs with different numbers of requests in flight.
struct RunTrace {
    QList<QStringList> columns;
    QStringList log;
    std::vector<std::string> requests; // paths, in the order the board received them
};

class InFlightTest : public JobTest {
protected:
    enum class Mode { QueryWithKeyword, Company };

    // One run at `connections`, on a fresh board with the same data and faults.
    RunTrace runWith(Mode mode, int connections) {
        board::Options options = SmallBoard();
        options.behavior.stallMs = 1500;
        // The same address every time: it shows in the rows and the log.
        options.port = port_;
        server_.reset();
        startBoard(options);
        port_ = server().port();
        JobRun run(server());
        run.readTimeoutMs = 500;
        run.settings.cards = true;
        run.settings.connections = connections;
        std::vector<std::int64_t> ids; // of the vacancies the run will keep or drop, in order
        if (mode == Mode::Company) {
            const board::Company* company = companyWith(31, 60);
            EXPECT_TRUE(company);
            if (!company)
                return {};
            run.settings.mode = scraper::Mode::Company;
            run.settings.companyId = QString::number(company->id);
            for (const std::uint32_t i : company->vacancies)
                ids.push_back(data().vacancies[i].id);
        } else {
            board::SearchFilter filter;
            filter.keyword = board::foldCase("кассир");
            filter.period = board::Period::Three;
            std::vector<std::uint32_t> found;
            const std::optional<std::pair<int, int>> pair = categoryPair(filter, found);
            EXPECT_TRUE(pair);
            if (!pair)
                return {};
            QStringList cats;
            for (const int c : {pair->first, pair->second})
                cats.append("x=" + QString::number(data().catalogue.categories[c].id));
            run.settings.categories = cats;
            run.settings.keyword = QStringLiteral("кассир");
            for (const std::uint32_t i : found)
                ids.push_back(data().vacancies[i].id);
        }
        // Faults on the second page and on cards here and there: error
        // statuses, a dropped connection, a cut body, an answer too slow.
        const auto cardOf = [&](std::size_t i) { return "/api/v1/vacancies/" + std::to_string(ids.at(i)); };
        server().addFailRule({mode == Mode::Company ? "&offset=10" : "&offset=25", 1, board::Fault::Drop, 0});
        server().addFailRule(
            {mode == Mode::Company ? "offset=20" : "offset=50", 2, board::Fault::Status, 503});
        for (const std::size_t i : {std::size_t{1}, std::size_t{12}, std::size_t{27}}) {
            server().addFailRule({cardOf(i), 2, board::Fault::Status, 502});
            server().addFailRule({cardOf(i + 1), 1, board::Fault::Truncate, 0});
            server().addFailRule({cardOf(i + 3), 1, board::Fault::Stall, 0});
        }
        run.start(5);
        EXPECT_TRUE(run.waitEnd());

        RunTrace trace;
        for (const scraper::Column& column : scraper::kColumns)
            trace.columns.append(run.data.*column.list);
        trace.log = run.log();
        for (const board::RequestRecord& r : server().requests())
            trace.requests.push_back(r.path);
        return trace;
    }

    // The requests a run logged, one per "Загружаем" line, after the first one to the site.
    std::vector<std::string> loggedRequests(const QStringList& log) {
        std::vector<std::string> paths{"/"};
        const QString site = QString::fromStdString(server().baseUrl());
        for (const QString& line : log) {
            if (line.startsWith(QStringLiteral("Загружаем страницу ?")))
                paths.push_back("/v1/collapsed_vacancies" + line.mid(19).toStdString());
            else if (line.startsWith(QStringLiteral("Загружаем страницу ") + site))
                paths.push_back(line.mid(19 + site.size()).toStdString());
            else if (line.startsWith(QStringLiteral("Загружаем ")))
                paths.push_back("/api/v1/vacancies/" + line.mid(10).toStdString());
        }
        return paths;
    }

    int port_ = 0;
};

// Whatever is in flight, the rows, the log and what is asked of the board stay
// the same; one request in flight asks in exactly the order the log shows.
TEST_F(InFlightTest, sameRowsLogAndRequestsWithFaultsWhateverIsInFlight) {
    for (const Mode mode : {Mode::QueryWithKeyword, Mode::Company}) {
        SCOPED_TRACE(mode == Mode::Company ? "company mode" : "query mode");
        const RunTrace one = runWith(mode, 1);
        ASSERT_FALSE(one.columns.isEmpty());
        ASSERT_GT(one.columns.front().size(), 20);
        EXPECT_GT(Count(one.log, "Ошибка"), 3);
        // The dropped page too is asked for once per attempt, each logged.
        EXPECT_EQ(one.requests, loggedRequests(one.log));

        EXPECT_EQ(Count(one.log, "Включаем паузу на"), Count(one.log, "Ошибка"));
        EXPECT_EQ(Count(one.log, "Повторим запрос через"), 0);
        for (const int connections : {4, 8}) {
            SCOPED_TRACE(connections);
            RunTrace many = runWith(mode, connections);
            EXPECT_EQ(many.columns, one.columns);
            // Failures that wait alone say so in place of the run's pause.
            EXPECT_EQ(WithoutPauses(many.log), WithoutPauses(one.log));
            EXPECT_EQ(Count(many.log, "Повторим запрос через") + Count(many.log, "Включаем паузу на"),
                      Count(many.log, "Ошибка"));
            EXPECT_GT(Count(many.log, "Повторим запрос через"), 0);
            std::vector<std::string> sent = one.requests;
            std::sort(sent.begin(), sent.end());
            std::sort(many.requests.begin(), many.requests.end());
            EXPECT_EQ(many.requests, sent);
        }
    }
}

// The title and the company are in the listing: the filter decides before
// any card is asked for, and a vacancy it drops has none.
TEST_F(InFlightTest, aVacancyTheFilterDropsGetsNoCard) {
    startBoard();
    board::SearchFilter filter;
    filter.keyword = board::foldCase("кассир");
    filter.period = board::Period::Three;
    std::vector<std::uint32_t> found;
    const std::optional<std::pair<int, int>> pair = categoryPair(filter, found);
    ASSERT_TRUE(pair);
    JobRun run(server());
    run.settings.categories = {"x=" + QString::number(data().catalogue.categories[pair->first].id),
                               "x=" + QString::number(data().catalogue.categories[pair->second].id)};
    run.settings.keyword = QStringLiteral("Кассир");
    run.settings.cards = true;
    run.start();
    ASSERT_TRUE(run.waitEnd());

    QStringList kept, dropped;
    for (const std::uint32_t i : found) {
        const board::Vacancy& v = data().vacancies[i];
        (QString::fromStdString(v.header).toLower().contains(QStringLiteral("кассир")) ? kept : dropped)
            .append(QString::number(v.id));
    }
    ASSERT_FALSE(dropped.isEmpty()) << "the board's search finds the keyword beyond the titles";
    EXPECT_EQ(run.data.Data_VacID, kept);
    const QStringList log = run.log();
    EXPECT_EQ(Count(log, "отфильтровано"), dropped.size());
    for (const QString& id : dropped) {
        EXPECT_TRUE(requestsTo("/api/v1/vacancies/" + id.toStdString()).empty()) << id.toStdString();
        EXPECT_FALSE(log.contains("Загружаем " + id));
    }
    for (const QString& id : kept)
        EXPECT_EQ(requestsTo("/api/v1/vacancies/" + id.toStdString()).size(), 1u) << id.toStdString();
}

} // namespace

namespace {

// The cards asked for ahead across the listing's pages.
class CardsAheadTest : public JobTest {
protected:
    // A request as the board saw it: when it came and when its answer was ready.
    struct Seen {
        std::string path;
        std::chrono::system_clock::time_point came, answered;
    };
    static constexpr std::string_view kCard = "/api/v1/vacancies/";

    void startLoggingBoard(int latencyMs) {
        board::Options options = SmallBoard();
        options.behavior.latencyMs = latencyMs;
        // Called once the answer is made, before it is sent: no client has it yet.
        options.onRequest = [this](const board::RequestRecord& r) {
            const std::lock_guard lock(mutex_);
            seen_.push_back({r.path, r.time, std::chrono::system_clock::now()});
        };
        startBoard(std::move(options));
    }

    std::vector<Seen> seen() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        seen_.clear();
    }
    // The ids of the cards asked for, sorted.
    QStringList cardsAsked() {
        QStringList ids;
        for (const Seen& r : seen())
            if (r.path.starts_with(kCard))
                ids.append(QString::fromStdString(r.path.substr(kCard.size())));
        ids.sort();
        return ids;
    }

    // A category whose vacancies fill four to six pages, and their ids in the board's order.
    QStringList categoryIds(QString& category) {
        for (const auto& c : data().catalogue.categories) {
            board::SearchFilter filter;
            filter.roles = {c.id};
            const QStringList ids = idsOf(board::selectVacancies(data(), filter));
            if (ids.size() > 75 && ids.size() <= 150) {
                category = QString::number(c.id);
                return ids;
            }
        }
        return {};
    }

    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// With several requests in flight the next page's cards are asked for while a
// page's last cards are awaited: every connection stays busy across a page
// boundary. The rows and the log are those of one request in flight.
TEST_F(CardsAheadTest, aPageBoundaryLeavesNoConnectionIdle) {
    startLoggingBoard(0);
    QString category;
    const QStringList ids = categoryIds(category);
    ASSERT_FALSE(ids.isEmpty());
    const auto runWith = [&](int connections) {
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.categories = {category};
        run.settings.cards = true;
        run.settings.connections = connections;
        run.start();
        EXPECT_TRUE(run.waitEnd());
        RunTrace trace;
        for (const scraper::Column& column : scraper::kColumns)
            trace.columns.append(run.data.*column.list);
        trace.log = run.log();
        EXPECT_EQ(run.data.Data_VacID, ids);
        return trace;
    };
    const RunTrace one = runWith(1);

    board::Behavior slow = server().behavior();
    slow.latencyMs = 80;
    server().setBehavior(slow);
    forget();
    constexpr int kInFlight = 4;
    const RunTrace many = runWith(kInFlight);
    EXPECT_EQ(many.columns, one.columns);
    EXPECT_EQ(many.log, one.log);
    QStringList sorted = ids;
    sorted.sort();
    EXPECT_EQ(cardsAsked(), sorted); // each card once

    // In the second half of the wait for a page's last card, as many requests
    // are being answered at once as the run allows; asked no further than the
    // page, the other connections would have ended their cards by then and
    // stayed idle. The most at any moment of it, not at one moment: on a slow
    // machine a connection may be between two answers at any given one.
    const std::vector<Seen> requests = seen();
    const auto answeringAt = [&](std::chrono::system_clock::time_point at) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const Seen& r) { return r.came <= at && at <= r.answered; });
    };
    for (qsizetype last = 24; last + 1 < ids.size(); last += 25) {
        SCOPED_TRACE(last);
        const auto card = std::find_if(requests.begin(), requests.end(), [&](const Seen& r) {
            return r.path == std::string(kCard) + ids[last].toStdString();
        });
        ASSERT_NE(card, requests.end());
        const auto halfway = card->came + (card->answered - card->came) / 2;
        auto most = answeringAt(halfway);
        for (const Seen& r : requests)
            if (halfway < r.came && r.came <= card->answered)
                most = std::max(most, answeringAt(r.came));
        EXPECT_EQ(most, kInFlight);
    }
}

// Asked ahead or not, a card is asked for only for a vacancy the run keeps:
// none for the vacancies known from an earlier run, none past the limit.
TEST_F(CardsAheadTest, noCardIsAskedForAKnownVacancyOrPastTheLimit) {
    startLoggingBoard(20);
    QString category;
    const QStringList ids = categoryIds(category);
    ASSERT_FALSE(ids.isEmpty());
    // Known: most of the second page and the third's first vacancies.
    QSet<QString> known;
    for (qsizetype i = 27; i < 55; ++i)
        known.insert(ids[i]);
    QStringList kept;
    for (const QString& id : ids)
        if (!known.contains(id))
            kept.append(id);
    constexpr int kLimit = 40; // on the third page, after the known ones
    for (const int connections : {4, 8}) {
        SCOPED_TRACE(connections);
        forget();
        JobRun run(server());
        run.settings.period = Period::All;
        run.settings.categories = {category};
        run.settings.cards = true;
        run.settings.onlyNew = true;
        run.settings.limit = kLimit;
        run.settings.connections = connections;
        run.beforeStart = [&](TScraper& job) { job.KnownIds = known; };
        run.start();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_EQ(run.data.Data_VacID, kept.first(kLimit));
        // The run has ended: nothing is still on its way to the board.
        QStringList wanted = kept.first(kLimit);
        wanted.sort();
        EXPECT_EQ(cardsAsked(), wanted);
    }
}

} // namespace
