// Telling a listing or a card from what an unhappy board sends instead.
#include "lib/failure.h"
#include "lib/json.h"
#include "scraper/answers.h"
#include "scraper/extract.h"
#include "scraper/paging.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace lib;
using namespace scraper;

namespace {

// The address handed to ListingFailure. Expected texts in the listing table stop at the colon and
// space before it, and the check appends it, so a change of address needs no change in the table.
const QString kUrl = QStringLiteral("https://api.trudomir.ru/v1/collapsed_vacancies?q=");

// Two conditions have to meet: the body is html, and it holds a form or one of the words. The
// plain 503 page is html with neither, so it is false; the JSON answer holds "робота" in a
// vacancy's header but is no html, so it is false too. Without that second rule, an ordinary
// listing with a robot operator's job would be taken for a captcha. The html may start late, after
// "oops", or be a bare div or p without an html tag.
TEST(HumanCheck, htmlWithAFormOrTheWordsInAnyLetterCase) {
    const struct {
        const char* name;
        QByteArray body;
        bool check;
    } cases[] = {
        {"formPage", "<!DOCTYPE html><html><body><form action=\"/c\"><input></form></body></html>", true},
        {"captchaWord", "<html><body>Введите CAPTCHA</body></html>", true},
        {"robotWord", "\n <div>Are you a Robot?</div>", true},
        {"russianRobotWord", "<p>Вы не РОБОТ?</p>", true},
        {"htmlElsewhere", "oops <html><title>captcha</title></html>", true},
        {"plainErrorPage", "<html><head><title>503 Service Unavailable</title></head></html>", false},
        {"jsonMentioningRobots", R"({"vacancies":[{"header":"Оператор робота"}]})", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // The rows share the same expectations below, so a failure's line number alone would not
        // tell which row broke; the trace adds its name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeHumanCheck(c.body), c.check);
    }
}

// Either top-level key is enough for a listing, and an empty array of vacancies is a valid one,
// not a failure. The key alone does not pass when its value is an object instead of an array. The
// wording depends on what came: a well-formed object without the list is called an answer
// ("ответ"), while html and JSON cut off in the middle are called a page ("страницу"). Whitespace
// alone counts as an empty answer.
TEST(ListingAnswer, aDuePageWithoutTheListingIsAFailureNamingWhatCame) {
    const struct {
        const char* name;
        QByteArray page;
        FailureKind kind; // Other: a listing
        const char* text;
    } cases[] = {
        {"searchPage", R"({"metadata":{"resultset":{"count":1}},"vacancies":[]})", FailureKind::Other, ""},
        {"vacanciesWithoutMetadata", R"({"vacancies":[{"id":1}]})", FailureKind::Other, ""},
        {"metadataWithoutVacancies", R"({"metadata":{}})", FailureKind::Other, ""},
        {"afterLineBreakAndMark", "\xEF\xBB\xBF\r\n{\"vacancies\":[]}", FailureKind::Other, ""},
        {"companyPage", "<script>\n    var LIST = {\"vacancies\":[]};\n    var B = 1;", FailureKind::Other,
         ""},
        {"emptyAnswer", " \r\n", FailureKind::NoListing, "Сайт вернул пустой ответ вместо списка вакансий: "},
        {"maintenancePage", "<html><h1>Технические работы</h1></html>", FailureKind::NoListing,
         "Сайт вернул страницу без списка вакансий: "},
        {"cutShort", R"({"metadata":{"resultset":)", FailureKind::NoListing,
         "Сайт вернул страницу без списка вакансий: "},
        {"errorObject", R"({"error":"bad_request"})", FailureKind::NoListing,
         "Сайт вернул ответ без списка вакансий: "},
        {"vacanciesNotAnArray", R"({"vacancies":{"0":{}}})", FailureKind::NoListing,
         "Сайт вернул ответ без списка вакансий: "},
        {"captchaPage", "<html><form><img src=/c.png><input name=rep></form></html>", FailureKind::HumanCheck,
         "Сайт просит подтвердить, что запросы делает человек (капча). Откройте сайт в браузере с этого "
         "адреса "
         "или смените прокси: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listing may sit behind a byte order mark and a line break, or inside a script as the
        // value of a variable with more script after it, so the JSON is cut out before parsing.
        // The view owns no bytes; the page it is cut from stays in the table for the whole loop.
        const QByteArrayView payload = CutPayload(c.page);
        const json::Document doc = json::Document::parse(payload);
        const std::optional<Failure> failure = ListingFailure(c.page, payload, doc.root(), kUrl);
        if (c.kind == FailureKind::Other) {
            // The streamed text is evaluated only when the expectation fails, which is when the
            // optional holds a failure, so the dereference is not reached on an empty one.
            EXPECT_FALSE(failure) << failure->text().toStdString();
            continue;
        }
        // An assertion, not an expectation: the lines below dereference the optional. It ends the
        // whole test, so later rows are not run once this one fails.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(failure->text(), QString::fromUtf8(c.text) + kUrl);
    }
}

// The id is compared by its text, so the number 42 and the string "42" both pass. A card for
// another vacancy is refused although it is well formed, since its contacts would otherwise land
// in the wrong row. When the card has no id, its place in the sentence is left empty, which is why
// that expected text has two spaces in a row.
TEST(CardAnswer, onlyTheCardOfTheVacancyAskedForPasses) {
    const QString url = QStringLiteral("https://trudomir.ru/api/v1/vacancies/42");
    const struct {
        const char* name;
        QByteArray body;
        FailureKind kind; // Other: the card
        QString text;
    } cases[] = {
        {"itsCard", R"({"vacancies":[{"id":42,"contact":{}}]})", FailureKind::Other, {}},
        {"idAsText", "\n{\"vacancies\":[{\"id\":\"42\"}]}", FailureKind::Other, {}},
        {"anotherVacancysCard", R"({"vacancies":[{"id":43}]})", FailureKind::NoListing,
         "Сайт вернул карточку вакансии 43 вместо 42: " + url},
        {"cardWithoutId", R"({"vacancies":[{"contact":{}}]})", FailureKind::NoListing,
         "Сайт вернул карточку вакансии  вместо 42: " + url},
        {"noVacancy", R"({"vacancies":[]})", FailureKind::NoListing,
         "Сайт вернул ответ без карточки вакансии 42: " + url},
        {"empty", "", FailureKind::NoListing, "Сайт вернул пустой ответ вместо карточки вакансии 42: " + url},
        {"captcha", "<html>robot check</html>", FailureKind::HumanCheck, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The idAsText row opens with a line break, so it also covers whitespace before the JSON.
        const json::Document doc = json::Document::parse(JsonStart(c.body));
        // The id asked for is passed on its own, as text, besides the address that ends with it.
        // In the noVacancy row the array is empty, so there is no card to take out, and the
        // failure must say so rather than report a wrong id.
        const std::optional<Failure> failure =
            CardFailure(c.body, CardVacancy(doc.root()), QStringLiteral("42"), url);
        if (c.kind == FailureKind::Other) {
            EXPECT_FALSE(failure) << failure->text().toStdString();
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        // The captcha row leaves its text empty, so only its kind is checked here; its wording is
        // checked with the listing answers.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(failure->text(), c.text);
        }
    }
}

// The pause is the longer of the configured one and the wait asked for, cut at ten minutes. With
// 15000 ms configured, a wait of 3 s leaves 15000, 20 s gives 20000, and 86400 s is cut to 600000.
// The largest 64-bit count of seconds would overflow if turned into milliseconds first, so the
// limit has to be applied before the conversion. A wait given with status 500 or with a timeout is
// ignored.
TEST(ErrorPause, retryAfterOf429Or503LengthensItUpToTenMinutes) {
    using std::chrono::seconds;
    const auto status = [](int code, std::optional<seconds> wait) {
        return FailureInfo{FailureKind::HttpStatus, code, wait};
    };
    const struct {
        const char* name;
        FailureInfo failure;
        int pauseMs;
    } cases[] = {
        {"tooManyRequests", status(429, seconds(60)), 60000},
        {"unavailable", status(503, seconds(20)), 20000},
        {"shorterThanTheConfigured", status(503, seconds(3)), 15000},
        {"longerThanTenMinutes", status(429, seconds(86400)), 600000},
        {"endOfTheIntegers", status(429, seconds(std::numeric_limits<qint64>::max())), 600000},
        {"withoutRetryAfter", status(503, std::nullopt), 15000},
        {"otherStatus", status(500, seconds(60)), 15000},
        {"notAStatus", FailureInfo{FailureKind::TimedOut, 0, seconds(60)}, 15000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorPauseMs(c.failure, 15000), c.pauseMs);
    }
}

// A failure no retry mends ends the run with what to change; every other one,
// however it looks, is tried again.
TEST(Halt, onlyFailuresNoRetryMendsEndTheRunWithWhatToChange) {
    using What = AskedFor::What;
    // Rows below reuse this text with other statuses and kinds, 503 and NoConnection among them.
    // They must not halt although the text says 404, so the decision has to come from the
    // FailureInfo and from what was asked for, not from the wording.
    const QString page =
        QStringLiteral("Сайт ответил кодом HTTP 404 (Not Found): https://trudomir.ru/company/view/123");
    // The sentence expected for this failure is its opening part alone; the report keeps the full
    // text with the tunnel's response.
    const QString proxy =
        kProxyLoginRefused + QStringLiteral(" (CONNECT tunnel failed, response 407): https://x");
    const QString caFile =
        QStringLiteral("Файл сертификатов /nowhere/ca.pem не читается: Нет такого файла или папки (No such "
                       "file or directory). Укажите файл, который программа может прочитать, или уберите его "
                       "из настроек");
    const QString tooLong =
        QStringLiteral("Адрес запроса слишком длинный для сайта: сократите ключевое слово или "
                       "выберите меньше рубрик");
    const auto status = [](int code) { return FailureInfo{FailureKind::HttpStatus, code, {}}; };
    // What was asked for matters for a 404: it halts for a company page, with the number put into
    // the sentence, but not for a card, a listing page or the site root. A 414 and a refused proxy
    // login give the same halt whether or not a card was asked for. The report adds the failure's
    // own text in brackets where the sentence does not already hold it.
    const struct {
        const char* name;
        Failure failure;
        AskedFor asked;
        QString sentence; // empty: tried again
        QString report;
    } cases[] = {
        {"proxyRefusingTheLogin",
         Failure(proxy, FailureInfo{FailureKind::ProxyLogin, 407, {}}),
         {},
         kProxyLoginRefused,
         proxy},
        {"proxyRefusingTheLoginForACard",
         Failure(proxy, FailureInfo{FailureKind::ProxyLogin, 407, {}}),
         {What::Card, {}},
         kProxyLoginRefused,
         proxy},
        {"caFileUnreadable", Failure(caFile, FailureKind::CaFile), {What::SiteRoot, {}}, caFile, caFile},
        {"companyPageNotFound",
         Failure(page, status(404)),
         {What::CompanyPage, QStringLiteral("123")},
         QStringLiteral("Компания с номером 123 на сайте не найдена"),
         QStringLiteral("Компания с номером 123 на сайте не найдена (") + page + u')'},
        {"addressTooLong",
         Failure(QStringLiteral("HTTP 414"), status(414)),
         {},
         tooLong,
         tooLong + QStringLiteral(" (HTTP 414)")},
        {"addressTooLongForACard",
         Failure(QStringLiteral("HTTP 414"), status(414)),
         {What::Card, {}},
         tooLong,
         tooLong + QStringLiteral(" (HTTP 414)")},
        // A card or a listing page the board no longer has may be back on the next attempt.
        {"cardNotFound", Failure(page, status(404)), {What::Card, {}}, {}, {}},
        {"listingPageNotFound", Failure(page, status(404)), {What::Page, {}}, {}, {}},
        {"siteRootNotFound", Failure(page, status(404)), {What::SiteRoot, {}}, {}, {}},
        {"serviceUnavailable", Failure(page, status(503)), {What::CompanyPage, QStringLiteral("1")}, {}, {}},
        {"tooManyRequests", Failure(page, status(429)), {}, {}, {}},
        {"noConnection",
         Failure(page, FailureKind::NoConnection),
         {What::CompanyPage, QStringLiteral("1")},
         {},
         {}},
        {"certificateRefused", Failure(page, FailureKind::TlsRefused), {}, {}, {}},
        {"humanCheck", Failure(page, FailureKind::HumanCheck), {}, {}, {}},
        {"aborted", Failure(page, FailureKind::Aborted), {}, {}, {}},
        {"other", Failure(page, FailureKind::Other), {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Halt> halt = HaltOf(c.failure, c.asked);
        // Checked both ways: a missing halt fails, and so does one for a row that should be tried
        // again. Past this line an empty halt simply has nothing to compare.
        ASSERT_EQ(halt.has_value(), !c.sentence.isEmpty());
        if (halt) {
            EXPECT_EQ(halt->sentence, c.sentence);
            EXPECT_EQ(halt->report, c.report);
        }
    }
}

// A failed request waits its pause alone while other requests in flight have
// not failed; the whole run pauses when waiting alone would not help.
TEST(ErrorWait, aLoneFailureWaitsAloneAndTheRunPausesWhenNothingCanGoOn) {
    using enum ErrorWait;
    using Proxies = InFlightAtFailure::Proxies;
    const auto status = [](int code, std::optional<std::chrono::seconds> wait = {}) {
        return FailureInfo{FailureKind::HttpStatus, code, wait};
    };
    const FailureInfo badGateway = status(502);
    const FailureInfo dropped{FailureKind::NoConnection, 0, {}};
    const FailureInfo captcha{FailureKind::HumanCheck, 0, {}};
    const FailureInfo noListing{FailureKind::NoListing, 0, {}};
    // The usual case: several requests at a time, six others asked, one of them failed, no
    // proxies. Five may still succeed, so nothing here forces the whole run to pause, and rows
    // using it show the effect of the failure alone.
    const InFlightAtFailure busy{true, 6, 1, Proxies::None};
    // With three others asked, three failures pause the run and two do not. One request at a time
    // pauses it even with three others counted. A 503 pauses the run only when it names a wait, a
    // 429 or 403 even without one. A captcha stays with its request if a healthy proxy is left,
    // while having all proxies out pauses the run even for a plain 502.
    const struct {
        const char* name;
        FailureInfo failure;
        InFlightAtFailure inFlight;
        ErrorWait wait;
    } cases[] = {
        {"oneOfSeveralInFlight", badGateway, busy, Request},
        {"droppedConnection", dropped, busy, Request},
        {"answerWithoutTheListing", noListing, busy, Request},
        {"othersAnsweredAndNotYetTaken", badGateway, {true, 3, 0, Proxies::None}, Request},
        {"oneRequestInFlightAtATime", badGateway, {false, 0, 0, Proxies::None}, Run},
        {"oneInFlightEvenWithOthersAsked", badGateway, {false, 3, 0, Proxies::None}, Run},
        {"nothingElseAsked", badGateway, {true, 0, 0, Proxies::None}, Run},
        {"everyOtherFailedToo", dropped, {true, 3, 3, Proxies::None}, Run},
        {"allButOneOtherFailed", dropped, {true, 3, 2, Proxies::None}, Request},
        {"tooManyRequestsAskingToWait", status(429, std::chrono::seconds(30)), busy, Run},
        {"unavailableAskingToWait", status(503, std::chrono::seconds(5)), busy, Run},
        {"unavailableSayingNoWait", status(503), busy, Request},
        {"forbiddenWithoutProxies", status(403), busy, Run},
        {"tooManyRequestsSayingNoWait", status(429), busy, Run},
        {"captchaWithoutProxies", captcha, busy, Run},
        {"captchaWithAHealthyProxy", captcha, {true, 6, 1, Proxies::SomeHealthy}, Request},
        {"everyProxySetAside", badGateway, {true, 6, 0, Proxies::AllOut}, Run},
        {"aHealthyProxyLeft", badGateway, {true, 6, 0, Proxies::SomeHealthy}, Request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorWaitOf(c.failure, c.inFlight), c.wait);
    }
}

// A lone failure halves the requests in flight; the board refusing the
// address or asking to wait leaves one.
TEST(Backoff, aLoneFailureHalvesAndABanOrAskedWaitFallsToOne) {
    using enum Backoff;
    const auto status = [](int code, std::optional<std::chrono::seconds> wait = {}) {
        return FailureInfo{FailureKind::HttpStatus, code, wait};
    };
    // A 503 without a wait drops to one here, although in the ErrorWait table the same answer
    // holds back only its own request: the two decisions are separate. The proxyLogin row carries
    // status 0, so its kind alone must be enough, while 407 as a plain status gives the same
    // result.
    const struct {
        const char* name;
        FailureInfo failure;
        Backoff backoff;
    } cases[] = {
        {"badGateway", status(502), Halve},
        {"serverError", status(500), Halve},
        {"notFound", status(404), Halve},
        {"timedOut", {FailureKind::TimedOut, 0, {}}, Halve},
        {"droppedConnection", {FailureKind::NoConnection, 0, {}}, Halve},
        {"cutAnswer", {FailureKind::BrokenAnswer, 0, {}}, Halve},
        {"noListing", {FailureKind::NoListing, 0, {}}, Halve},
        {"unavailable", status(503), ToOne},
        {"unavailableAskingToWait", status(503, std::chrono::seconds(5)), ToOne},
        {"tooManyRequests", status(429), ToOne},
        {"tooManyRequestsAskingToWait", status(429, std::chrono::seconds(30)), ToOne},
        {"forbidden", status(403), ToOne},
        {"unauthorized", status(401), ToOne},
        {"proxyAuthentication", status(407), ToOne},
        {"captcha", {FailureKind::HumanCheck, 0, {}}, ToOne},
        {"proxyLogin", {FailureKind::ProxyLogin, 0, {}}, ToOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackoffOf(c.failure), c.backoff);
    }
}

// The reach is the last offset plus one page: 9950 + 25 = 9975. Exactly that many found gives no
// notice, and one more, 9976, does.
TEST(OffsetCap, aSearchBeyondWhatPagingReachesIsSaidOnce) {
    EXPECT_EQ(
        OffsetCapNotice(12000, 25, 9950),
        QStringLiteral("Найдено 12 000 вакансий, сайт отдаёт не больше 9 975 по одному запросу — сузьте "
                       "запрос (рубрики, период, город), чтобы собрать остальные"));
    EXPECT_EQ(OffsetCapNotice(9975, 25, 9950), std::nullopt);
    EXPECT_TRUE(OffsetCapNotice(9976, 25, 9950)->startsWith(u"Найдено 9 976 вакансий,"));
    // The noun follows the number in Russian: 10 001 takes the singular, 9 976 the genitive
    // plural.
    EXPECT_TRUE(OffsetCapNotice(10001, 25, 9950)->startsWith(u"Найдено 10 001 вакансия,"));
    // A larger page reaches further from the same last offset: 9950 + 100 = 10 100.
    EXPECT_TRUE(OffsetCapNotice(20000, 100, 9950)->contains(u"не больше 10 100 "));
    // A page size of zero gives no notice, however many were found.
    EXPECT_EQ(OffsetCapNotice(1000000, 0, 9950), std::nullopt);
    // Pages of the board's own absurd size: what they reach runs past the integers.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // Adding 9950 to the largest 64-bit value would overflow, and a sum wrapped to a negative
    // number would look smaller than the count found and bring a false notice.
    EXPECT_EQ(OffsetCapNotice(kMax, kMax, 9950), std::nullopt);
}

} // namespace
