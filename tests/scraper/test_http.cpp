// The HTTP client against the local board, and the board.ini settings.
#include "scraper/httpclient.h"

#include "tests/support/cp1251.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lib;
using namespace scraper;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Drives THttpClient against a board::Server that each test starts and tells how to behave, then
// compares what the client returned or threw with the requests the board logged. Behaviour and
// fail rules have to be set before the request they concern, and the log cleared before requests
// are counted. Catch turns a thrown Failure into plain values, so that message, kind and status
// can be checked together. The tests of ParseRetryAfter, DecodeHttpText and BoardConfig need no
// server and go through tables of inputs.
const char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/55.0.2883.87 Safari/537.36";
const char kListing[] = "/v1/collapsed_vacancies?limit=25";

// Sets the number of vacancies to 200 whatever the caller passed, and starts the server before
// handing it over, so that its port and base address can be used at once. The caller owns it.
std::unique_ptr<board::Server> StartBoard(board::Options options = {}) {
    options.data.vacancies = 200;
    auto server = std::make_unique<board::Server>(std::move(options));
    server->start();
    return server;
}

QString Url(const board::Server& server, const std::string& path) {
    return QString::fromStdString(server.baseUrl() + path);
}

// The proxy as the window's proxy edit gives it: "host:port".
ProxySetting ProxyAt(const QString& hostAndPort) {
    return ParseProxy(true, hostAndPort);
}

ProxySetting LocalProxy(const board::Server& proxy) {
    return ProxyAt(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
}

// The tests below depend on the 500 ms: one looks for that number in the failure's message,
// another makes an answer last about three times as long.
HttpOptions ShortTimeouts() {
    HttpOptions options;
    options.connectTimeoutMs = 2000;
    options.readTimeoutMs = 500;
    return options;
}

// The failure's text, or an empty text when the call succeeds or is aborted.
// What a request's failure said and what kind it was; an abort is no failure here.
struct Caught {
    QString text;
    FailureInfo info;
};

// Handlers are tried in order, so the one for RequestAborted has to stay first for an abort to
// give an empty result. Success gives the same empty result, so a test that expects a failure must
// check the text or the kind. Any other exception passes through and fails the test.
template <typename F> Caught Catch(F&& call) {
    try {
        call();
    } catch (const RequestAborted&) {
        return {};
    } catch (const Failure& failure) {
        return {failure.text(), failure.info()};
    }
    return {};
}

template <typename F> QString FailureOf(F&& call) {
    return Catch(std::forward<F>(call)).text;
}

// Every test gets a board of its own, so a behaviour, a fail rule or a logged request never
// carries over to the next test.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { board_ = StartBoard(); }
    QString url(const std::string& path) const { return Url(*board_, path); }

    std::unique_ptr<board::Server> board_;
};

TEST_F(HttpClientTest, sendsTheFixedHeadersAndRefererOnlyWhenSet) {
    THttpClient client;
    client.get(url("/"));
    // The referer stays set until it is changed: it goes out with the second request, and the
    // empty value below takes the header away from the third instead of sending it blank.
    client.setReferer(url("/"));
    client.get(url("/v1/geo?q=1"));
    client.setReferer({});
    client.get(url("/v1/geo?q=2"));

    const auto log = board_->requests();
    // Stops the test here when the count is wrong, since log[0] to log[2] are read below.
    ASSERT_EQ(log.size(), 3u);
    for (const auto& request : log) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(request.accept, "text/html, */*");
        EXPECT_EQ(request.userAgent, kUserAgent);
        EXPECT_EQ(request.acceptEncoding, "gzip, deflate");
        EXPECT_FALSE(request.absoluteForm);
    }
    // The session cookie from "/" comes back on the later requests.
    using Names = std::vector<std::string>;
    // The lists are compared whole, so a header the client adds unasked fails the test as much as
    // a missing one. The first request has no Cookie because its own answer is what brings it.
    EXPECT_EQ(log[0].headerNames, (Names{"Accept", "Accept-Encoding", "Host", "User-Agent"}));
    EXPECT_EQ(log[1].headerNames,
              (Names{"Accept", "Accept-Encoding", "Cookie", "Host", "Referer", "User-Agent"}));
    EXPECT_EQ(log[1].referer, board_->baseUrl() + "/");
    EXPECT_EQ(log[2].headerNames, (Names{"Accept", "Accept-Encoding", "Cookie", "Host", "User-Agent"}));
}

TEST_F(HttpClientTest, undoesGzipAndDeflate) {
    THttpClient client;
    // Fetched before any compression is set, as the yardstick for both rounds. The size check
    // keeps two empty or tiny bodies from passing as equal.
    const QByteArray plain = client.get(url(kListing));
    ASSERT_GT(plain.size(), 1000);
    for (const auto compression : {board::Compression::Gzip, board::Compression::Deflate}) {
        board::Behavior behavior;
        behavior.compression = compression;
        board_->setBehavior(behavior);
        // Leaves just this round's request in the log, so log[0] is the compressed answer and not
        // the one before it.
        board_->clearRequests();
        const QByteArray body = client.get(url(kListing));
        const auto log = board_->requests();
        ASSERT_EQ(log.size(), 1u);
        SCOPED_TRACE(log[0].contentEncoding);
        EXPECT_EQ(log[0].contentEncoding, compression == board::Compression::Gzip ? "gzip" : "deflate");
        EXPECT_EQ(body, plain);
    }
}

TEST_F(HttpClientTest, getTextDecodesTheUtf8Answer) {
    THttpClient client;
    const QString text = client.getText(url("/"));
    EXPECT_TRUE(text.contains(QStringLiteral("Работа найдётся для каждого")));
}

TEST_F(HttpClientTest, followsFifteenRedirectsButNotAnEndlessChain) {
    THttpClient client;
    board::Behavior behavior;
    // Fifteen redirects are the most the client follows: the first request and one for each step
    // make 16 in the log, the last of them "/?step=15".
    behavior.redirects = 15;
    board_->setBehavior(behavior);
    EXPECT_TRUE(client.getText(url("/")).contains(QStringLiteral("Трудомир")));
    const auto log = board_->requests();
    ASSERT_EQ(log.size(), 16u);
    EXPECT_EQ(log.back().path, "/?step=15");

    // The chain now has no end, so the client must give up by itself, with the limit and the
    // address in its message.
    behavior.redirectLoop = true;
    board_->setBehavior(behavior);
    const QString failure = FailureOf([&] { client.get(url("/")); });
    EXPECT_TRUE(failure.contains(QStringLiteral("15"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(url("/"))) << failure.toStdString();
}

TEST_F(HttpClientTest, keepsCookiesForItsOwnLaterRequestsOnly) {
    board::Behavior behavior;
    // The board now refuses a listing asked for without its session cookie. The first client gets
    // the cookie from "/" and is let in; the second has never asked for "/", so its 403 shows that
    // cookies belong to one client and are not shared between clients.
    behavior.requireCookie = true;
    board_->setBehavior(behavior);

    THttpClient first;
    first.get(url("/"));
    EXPECT_NO_THROW(first.get(url(kListing)));
    EXPECT_NE(board_->requests().back().cookie.find(board_->sessionCookieName() + "="), std::string::npos);

    THttpClient second;
    const QString failure = FailureOf([&] { second.get(url(kListing)); });
    EXPECT_TRUE(failure.contains(QStringLiteral("HTTP 403"))) << failure.toStdString();
    EXPECT_EQ(board_->requests().back().cookie, "");
}

TEST_F(HttpClientTest, keepsOneConnectionAcrossRequests) {
    THttpClient client;
    client.get(url("/"));
    client.get(url(kListing));
    client.get(url("/v1/geo?q=1"));
    const auto log = board_->requests();
    ASSERT_EQ(log.size(), 3u);
    // The board notes which connection each request came on; equal values mean the first one was
    // used again and no new one was opened.
    EXPECT_EQ(log[1].connection, log[0].connection);
    EXPECT_EQ(log[2].connection, log[0].connection);
}

// The range А to я is one unbroken run in Unicode, capitals first, but Ё and ё lie outside it: a
// message that began with either would be taken for one not in Russian.
bool StartsInRussian(const QString& text) {
    return !text.isEmpty() && text.front() >= u'А' && text.front() <= u'я';
}

TEST_F(HttpClientTest, boardFaultsFailWithAReadableMessageAndTheirKindAndTheClientGoesOn) {
    using std::chrono::seconds;
    // Taken once, before the loop, so the time the earlier cases need comes off the 120 seconds
    // expected and has to fit in the tolerance of 2. It is written out with the C locale because
    // an HTTP date has English day and month names whatever the machine's language.
    const QDateTime inTwoMinutes = QDateTime::currentDateTimeUtc().addSecs(120);
    const struct {
        board::Fault fault;
        int status;
        std::string retryAfter;
        const char* expected; // part of the message
        FailureKind kind;
        int httpStatus;
        std::optional<seconds> wait; // what Retry-After asked for
    } cases[] = {
        {board::Fault::Status,
         503,
         "",
         "Сайт ответил кодом HTTP 503 (Service Unavailable)",
         FailureKind::HttpStatus,
         503,
         {}},
        {board::Fault::Status, 404, "", "HTTP 404", FailureKind::HttpStatus, 404, {}},
        {board::Fault::Status, 429, "120", "HTTP 429", FailureKind::HttpStatus, 429, seconds(120)},
        {board::Fault::Status, 503,
         QLocale::c().toString(inTwoMinutes, "ddd, dd MMM yyyy hh:mm:ss 'GMT'").toStdString(), "HTTP 503",
         FailureKind::HttpStatus, 503, seconds(120)},
        // Past the redirects it follows, no other status is a page either.
        {board::Fault::Status, 302, "", "HTTP 302 (Found)", FailureKind::HttpStatus, 302, {}},
        {board::Fault::Status, 304, "", "HTTP 304", FailureKind::HttpStatus, 304, {}},
        {board::Fault::Captcha, 403, "", "(капча)", FailureKind::HumanCheck, 0, {}},
        {board::Fault::Drop, 0, "", "Сайт закрыл соединение, не ответив", FailureKind::NoConnection, 0, {}},
        {board::Fault::Truncate,
         0,
         "",
         "Ответ сайта не удалось прочитать (",
         FailureKind::BrokenAnswer,
         0,
         {}},
    };
    for (const auto& c : cases) {
        // A connection kept alive from an earlier request fails the same: curl
        // would ask again by itself when one closes unanswered, and that
        // failure would go unseen and uncounted.
        for (const bool keptAlive : {false, true}) {
            SCOPED_TRACE(std::string(board::faultName(c.fault)) + " " + std::to_string(c.status) + " " +
                         c.retryAfter + (keptAlive ? " kept alive" : " fresh"));
            THttpClient client;
            if (keptAlive)
                client.get(url("/"));
            // Drops the warm-up request to "/" from the log, so that the count of one below speaks
            // for the failing request alone.
            board_->clearRequests();
            // The rule fails one request and is then used up, which lets the same address succeed
            // at the end of the round.
            board_->addFailRule({"/v1/geo", 1, c.fault, c.status, c.retryAfter});
            const QString target = url("/v1/geo?q=1");
            const Caught failure = Catch([&] { client.get(target); });
            EXPECT_TRUE(StartsInRussian(failure.text)) << failure.text.toStdString();
            EXPECT_TRUE(failure.text.contains(QString::fromUtf8(c.expected))) << failure.text.toStdString();
            EXPECT_TRUE(failure.text.contains(target)) << failure.text.toStdString();
            EXPECT_EQ(failure.info.kind, c.kind);
            // The captcha row is answered with 403 yet expects 0 here: its kind is HumanCheck, and
            // in this table a status is reported with the HttpStatus kind alone.
            EXPECT_EQ(failure.info.httpStatus, c.httpStatus);
            EXPECT_EQ(board_->requests().size(), 1u);
            // An HTTP date counts whole seconds from a clock that has moved on meanwhile.
            if (c.wait) {
                // The value is dereferenced on the next line, so a missing one has to end the test
                // here.
                ASSERT_TRUE(failure.info.retryAfter);
                EXPECT_NEAR(failure.info.retryAfter->count(), c.wait->count(), 2);
            } else {
                EXPECT_FALSE(failure.info.retryAfter);
            }
            // Same client, same address: after a dropped connection or a cut body the client must
            // still be usable, without being made anew.
            EXPECT_NO_THROW(client.get(target));
        }
    }
}

TEST(RetryAfter, secondsOrAnHttpDateElseNone) {
    using std::chrono::seconds;
    // A fixed present makes the dates exact: 09:02:30 less 09:00:00 is 150 seconds.
    const QDateTime now(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC);
    const struct {
        const char* value;
        std::optional<seconds> wait;
    } cases[] = {
        {"0", seconds(0)},
        {" 90 ", seconds(90)},
        {"Tue, 15 Dec 2026 09:02:30 GMT", seconds(150)},
        {"Tue, 15 Dec 2026 08:00:00 GMT", seconds(0)}, // already past
        {"99999999999999999999999", seconds(std::numeric_limits<qint64>::max())},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Zero and none differ: a date already past gives a wait of 0, while "-5", "1.5" and words
        // give no wait at all. A number too large for 64 bits is held at the largest value instead
        // of wrapping round or being rejected.
        EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait);
    }
}

TEST(HttpClient, refusedConnectionFails) {
    auto server = StartBoard();
    const QString target = Url(*server, "/");
    // The address is read while the server runs and used once it has stopped, so it names a port
    // that was real but no longer has this server behind it.
    server->stop();
    THttpClient client(ShortTimeouts());
    const Caught failure = Catch([&] { client.get(target); });
    EXPECT_EQ(failure.info.kind, FailureKind::NoConnection);
    EXPECT_TRUE(failure.text.startsWith(QStringLiteral("Нет соединения с сайтом (")))
        << failure.text.toStdString();
    EXPECT_TRUE(failure.text.contains(target)) << failure.text.toStdString();
}

TEST_F(HttpClientTest, readTimeOutEndsAWaitForData) {
    // Two ways to keep the client waiting, each for 10 seconds against a limit of 500 ms: an
    // answer that starts and then stalls, and one that does not come. Both must end as the same
    // kind of failure.
    board::Behavior stalledBody;
    stalledBody.stallRate = 1;
    stalledBody.stallMs = 10000;
    board::Behavior noAnswer;
    noAnswer.latencyMs = 10000;
    for (const auto& behavior : {stalledBody, noAnswer}) {
        SCOPED_TRACE(behavior.latencyMs ? "no answer" : "stalled body");
        board_->setBehavior(behavior);
        // A new client for each behaviour, so the second wait does not depend on the connection
        // the first one broke off.
        THttpClient client(ShortTimeouts());
        const Caught failure = Catch([&] { client.get(url(kListing)); });
        EXPECT_EQ(failure.info.kind, FailureKind::TimedOut);
        EXPECT_TRUE(failure.text.contains(QStringLiteral("500 мс"))) << failure.text.toStdString();
    }
}

TEST_F(HttpClientTest, slowButSteadyAnswerOutlastsTheReadTimeOut) {
    const HttpOptions options = ShortTimeouts();
    THttpClient client(options);
    const QByteArray plain = client.get(url(kListing));
    board::Behavior behavior;
    // Two thirds of the body each second makes the whole last 1.5 seconds: 9000 bytes, say, go out
    // at 6000 a second. That is three times the read time-out, though data keeps coming all the
    // while.
    behavior.slowBodyBytesPerSecond = static_cast<int>(plain.size() * 2 / 3); // about 1.5 s for the body
    board_->setBehavior(behavior);

    const auto start = Clock::now();
    EXPECT_EQ(client.get(url(kListing)), plain);
    // Proves that the answer really was slow: it took more than 1000 ms, twice the time-out, and
    // still arrived whole. The limit therefore applies to a wait for data and not to the request's
    // full length.
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(2 * options.readTimeoutMs));
}

TEST_F(HttpClientTest, abortFromAnotherThreadEndsAStalledRequestAndEveryLaterOne) {
    board::Behavior behavior;
    behavior.stallRate = 1;
    behavior.stallMs = 20000;
    board_->setBehavior(behavior);
    THttpClient client;

    // Carries the moment of the abort out of the other thread. It is set just before abort() is
    // called, so the time measured below includes the abort itself.
    std::promise<Clock::time_point> abortedAt;
    std::thread stopper([&] {
        // Gives the request time to reach the board and stall there, so that the abort meets a
        // request under way.
        std::this_thread::sleep_for(300ms);
        abortedAt.set_value(Clock::now());
        client.abort();
    });
    bool abortedRequest = false;
    try {
        client.get(url(kListing));
    } catch (const RequestAborted& aborted) {
        abortedRequest = aborted.kind() == FailureKind::Aborted;
    }
    const auto endedAt = Clock::now();
    // The thread must be joined before it goes out of scope, as destroying a joinable std::thread
    // ends the program. After the join the promise is surely set, so reading its future cannot
    // block.
    stopper.join();
    EXPECT_TRUE(abortedRequest);
    // The board would stall for 20 seconds, so an end within 2 seconds can be put down to the
    // abort.
    EXPECT_LT(endedAt - abortedAt.get_future().get(), 2s);
    EXPECT_TRUE(client.aborted());

    // An abort is lasting: later calls throw at once, and the emptied log shows that none of them
    // reached the board.
    board_->clearRequests();
    EXPECT_THROW(client.get(url("/")), RequestAborted);
    EXPECT_THROW(client.getText(url("/")), RequestAborted);
    EXPECT_TRUE(board_->requests().empty());
}

TEST_F(HttpClientTest, bodyAboveTheLimitFailsAlsoWhenItArrivesCompressed) {
    HttpOptions options;
    // Well below the listing's size, which the compression test above requires to be over 1000
    // bytes once unpacked.
    options.maxBodyBytes = 1000;
    THttpClient client(options);
    for (const auto compression : {board::Compression::None, board::Compression::Gzip}) {
        board::Behavior behavior;
        behavior.compression = compression;
        board_->setBehavior(behavior);
        const Caught failure = Catch([&] { client.get(url(kListing)); });
        SCOPED_TRACE(failure.text.toStdString());
        EXPECT_EQ(failure.info.kind, FailureKind::BodyTooLarge);
        EXPECT_TRUE(failure.text.contains(QStringLiteral("1 000")));
        EXPECT_TRUE(failure.text.contains(url(kListing)));
    }
    // The limit is still in force on this client; an answer that fits goes through after two that
    // did not.
    EXPECT_NO_THROW(client.get(url("/v1/geo?q=%D0%AF%D0%AF%D0%AF")));
}

TEST(HttpClientProxy, plainRequestsGoInAbsoluteFormSecureOnesThroughATunnel) {
    board::Options options;
    // One server plays both parts: the proxy the client talks to and, behind the tunnel, the
    // secure site. That is why the client has to trust the board's own CA file as well.
    options.tls.enabled = true;
    options.behavior.proxy = true;
    const auto proxy = StartBoard(options);
    HttpOptions http;
    http.caFile = QString::fromStdString(proxy->caFile());
    THttpClient client(http);
    client.setProxy(LocalProxy(*proxy));

    // The host name goes to the proxy as written, inside the full address, and the proxy answers
    // for it.
    const std::string plainTarget = "http://board.test/v1/geo?q=1";
    client.get(QString::fromStdString(plainTarget));
    auto log = proxy->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].absoluteForm);
    EXPECT_EQ(log[0].target, plainTarget);
    EXPECT_EQ(log[0].host, "board.test");

    proxy->clearRequests();
    // Points the tunnel back at the same server, so both halves land in one log: first the CONNECT
    // with host and port, then the request that came through it over TLS.
    const std::string secureHost = "localhost:" + std::to_string(proxy->port());
    client.get(QString::fromStdString("https://" + secureHost + "/v1/geo?q=2"));
    log = proxy->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "CONNECT");
    EXPECT_EQ(log[0].target, secureHost);
    EXPECT_TRUE(log[1].tunnelled);
    EXPECT_TRUE(log[1].tls);
    EXPECT_EQ(log[1].path, "/v1/geo?q=2");
}

TEST(HttpClientProxy, aProxyNotAskedForClearsTheProxyAndABadPortIsRefused) {
    board::Options options;
    options.behavior.proxy = true;
    const auto proxy = StartBoard(options);
    THttpClient client;
    client.setProxy(LocalProxy(*proxy));
    // A default ProxySetting takes the proxy away again. The request after it names just the path,
    // as one sent straight to a site does.
    client.setProxy(ProxySetting{});
    client.get(Url(*proxy, "/"));
    ASSERT_EQ(proxy->requests().size(), 1u);
    EXPECT_FALSE(proxy->requests()[0].absoluteForm);

    // The values just outside the valid ports 1 to 65535, and a negative one. Parsing and setting
    // stand in one expression, so a refusal by either counts.
    for (const int port : {0, -1, 65536})
        EXPECT_THROW(client.setProxy(ProxyAt(QStringLiteral("127.0.0.1:%1").arg(port))), Failure) << port;
}

// One certificate the board shows, whether the client is given the board's CA file, and whether
// the request should then succeed.
struct TlsCase {
    const char* name;
    board::CertKind cert;
    bool trustBoardCa;
    bool succeeds;
};

// GoogleTest finds this through the argument's type and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const TlsCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpClientTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(HttpClientTls, checksTheCertificateAgainstTheTrustedRoots) {
    const TlsCase& c = GetParam();
    board::Options options;
    options.tls.enabled = true;
    options.tls.cert = c.cert;
    const auto server = StartBoard(options);
    HttpOptions http;
    // Without a file of its own the client relies on the system's roots, which do not include the
    // board's CA.
    if (c.trustBoardCa)
        http.caFile = QString::fromStdString(server->caFile());
    THttpClient client(http);

    const QString target = Url(*server, "/v1/geo?q=1");
    if (c.succeeds) {
        EXPECT_NO_THROW(client.get(target));
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_TRUE(server->requests()[0].tls);
    } else {
        const Caught failure = Catch([&] { client.get(target); });
        EXPECT_EQ(failure.info.kind, FailureKind::TlsRefused);
        EXPECT_TRUE(failure.text.contains(target)) << failure.text.toStdString();
        // The refusal comes during the handshake, before any HTTP request is sent, so the address
        // and headers never reach a server that failed the check.
        EXPECT_TRUE(server->requests().empty());
    }
}

// The first row is the sole success. Each of the others spoils one thing: the trusted roots, the
// issuer, the dates or the host name.
INSTANTIATE_TEST_SUITE_P(Certificates, HttpClientTls,
                         ::testing::Values(TlsCase{"trustedCa", board::CertKind::Valid, true, true},
                                           TlsCase{"systemRootsOnly", board::CertKind::Valid, false, false},
                                           TlsCase{"unknownCa", board::CertKind::UnknownCa, true, false},
                                           TlsCase{"expired", board::CertKind::Expired, true, false},
                                           TlsCase{"wrongHost", board::CertKind::WrongHost, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClientTlsFile, unusableCaFileFailsEveryRequestWithItsName) {
    const auto server = StartBoard();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notPem = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(notPem);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no certificates here\n");
    // Closing writes the buffered text out, so the client finds a file that has content but no
    // certificate, and not an empty one.
    file.close();

    for (const QString& caFile : {dir.filePath(QStringLiteral("missing.pem")), notPem}) {
        SCOPED_TRACE(caFile.toStdString());
        HttpOptions http;
        http.caFile = caFile;
        THttpClient client(http);
        // Asked twice, because a bad file must fail the later requests as well as the first: the
        // client may not quietly go on without it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Caught failure = Catch([&] { client.get(Url(*server, "/")); });
            EXPECT_TRUE(failure.text.contains(QDir::toNativeSeparators(caFile)))
                << failure.text.toStdString();
            EXPECT_EQ(failure.info.kind, FailureKind::CaFile);
        }
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST(DecodeHttpText, followsTheDeclaredCharset) {
    const QString text = QStringLiteral("Кассир, смена 2/2");
    const QByteArray cp1251 = ToCp1251(text);
    const QByteArray utf8 = text.toUtf8();
    // Each row must decode to the same text, so the body's bytes differ with the charset and the
    // expectation does not. The charset is recognised in any letter case, in quotes and after
    // other parameters; with none, or one not supported such as koi8-r, the body is read as UTF-8.
    const struct {
        const char* contentType;
        QByteArray body;
    } cases[] = {
        {"", utf8},
        {"text/html", utf8},
        {"application/json; charset=utf-8", utf8},
        {"text/html; charset=windows-1251", cp1251},
        {"text/html;Charset=\"CP1251\"", cp1251},
        {"text/plain; format=flowed; charset=Windows-1251", cp1251},
        {"text/html; charset=koi8-r", utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(DecodeHttpText(c.body, c.contentType), text);
    }
}

// The note stays empty when the run goes to the built-in roots, even if board.ini spells them out
// or sets a CA file alone. When both roots are the same address it is named once.
struct IniCase {
    const char* name;
    const char* ini; // nullptr: no board.ini at all
    QString siteRoot;
    QString apiRoot;
    QString caFile; // relative to the folder, which is prefixed
    QString note;   // the log's first line: where board.ini sends the run
};

TEST(BoardConfigLoad, readsOverridesAndKeepsDefaultsForTheRest) {
    const BoardConfig defaults;
    const IniCase cases[] = {
        {"missingFile_defaults", nullptr, defaults.SiteRoot, defaults.ApiRoot, {}, {}},
        {"otherGroup_defaults",
         "[misc]\nSiteRoot=http://127.0.0.1:9/\n",
         defaults.SiteRoot,
         defaults.ApiRoot,
         {},
         {}},
        {"bothRoots_trailingSlashDropped",
         "[board]\nSiteRoot=http://127.0.0.1:8080/\nApiRoot=https://localhost:8443//\n",
         "http://127.0.0.1:8080",
         "https://localhost:8443",
         {},
         "Сайт: http://127.0.0.1:8080, API: https://localhost:8443 (из board.ini)"},
        {"oneRootForBoth",
         "[board]\nSiteRoot=https://127.0.0.1:8443\nApiRoot=https://127.0.0.1:8443\n",
         "https://127.0.0.1:8443",
         "https://127.0.0.1:8443",
         {},
         "Сайт: https://127.0.0.1:8443 (из board.ini)"},
        {"theBuiltInRootsWrittenOut",
         "[board]\nSiteRoot=https://trudomir.ru/\nApiRoot=https://api.trudomir.ru\n",
         defaults.SiteRoot,
         defaults.ApiRoot,
         {},
         {}},
        {"onlyApiRoot",
         "[board]\nApiRoot=http://api.local\n",
         defaults.SiteRoot,
         "http://api.local",
         {},
         "Сайт: https://trudomir.ru, API: http://api.local (из board.ini)"},
        {"relativeCaFile",
         "[board]\nCaFile=certs/ca.pem\n",
         defaults.SiteRoot,
         defaults.ApiRoot,
         "certs/ca.pem",
         {}},
        {"dotDotCaFile",
         "[board]\nCaFile=certs/../ca.pem\n",
         defaults.SiteRoot,
         defaults.ApiRoot,
         "ca.pem",
         {}},
        {"notWebRoots_ignored",
         "[board]\nSiteRoot=ftp://files.local\nApiRoot=just text\n",
         defaults.SiteRoot,
         defaults.ApiRoot,
         {},
         {}},
        {"rootWithoutHost_ignored",
         "[board]\nSiteRoot=https://\n",
         defaults.SiteRoot,
         defaults.ApiRoot,
         {},
         {}},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The file object ends with this block, which closes it and writes its text out before
        // load reads the folder. With no ini text the folder stays empty, as for a user without a
        // board.ini.
        if (c.ini) {
            QFile file(dir.filePath(QStringLiteral("board.ini")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.ini);
        }
        const BoardConfig config = BoardConfig::load(dir.path());
        EXPECT_EQ(config.SiteRoot, c.siteRoot);
        EXPECT_EQ(config.ApiRoot, c.apiRoot);
        // A relative path is resolved against the folder and tidied: "certs/../ca.pem" becomes
        // "ca.pem" in it. The empty case is kept apart because filePath would turn it into a path
        // to the folder itself.
        EXPECT_EQ(config.CaFile, c.caFile.isEmpty() ? QString() : dir.filePath(c.caFile));
        EXPECT_EQ(BoardNote(config), c.note);
    }
}

TEST(BoardConfigLoad, absoluteCaFileIsKept) {
    QTemporaryDir dir;
    // A second folder, so that a path wrongly joined to the ini's own folder could not match the
    // one expected.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    const QString ca = elsewhere.filePath(QStringLiteral("ca.pem"));
    QFile file(dir.filePath(QStringLiteral("board.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[board]\nCaFile=%1\n").arg(ca).toUtf8());
    // Needed here because the file object is still alive when load runs; unclosed, its text could
    // still sit in the buffer.
    file.close();
    EXPECT_EQ(BoardConfig::load(dir.path()).CaFile, ca);
}

} // namespace
