// Each transport option and fault of the board acts, seen from a libcurl client.
#include "tests/board/fetch.h"
#include "tests/support/loopback.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Starts a real board on the loopback for each test and looks at its behaviour from both ends: the
// result the curl client gets and the log of requests the board kept. A typical test fetches a
// normal reply, changes the running board with behave(), fetches again and compares. Options fixed
// at start, such as TLS, need start() with new options instead. Log indexes count from the board's
// start or the last clearRequests(), so an extra fetch shifts them.
board::Options small() {
    board::Options o;
    o.data.vacancies = 300;
    return o;
}

// SetUp gives each test its own board, so neither behaviour nor logged requests carry over from
// one test to the next.
class Faults : public ::testing::Test {
protected:
    void SetUp() override { start(small()); }
    // Replaces the current board. The new one is constructed before the assignment destroys the
    // old one, and has a log and settings of its own, so URLs, the port and the CA file have to be
    // read after this call.
    void start(board::Options options) {
        board_ = std::make_unique<board::Server>(std::move(options));
        board_->start();
    }
    // Copies the current behaviour, lets the caller change it and sets the whole again. Fields the
    // caller leaves alone keep their earlier values; a caller that wants a clean start assigns b =
    // {} first.
    void behave(const std::function<void(board::Behavior&)>& change) {
        board::Behavior b = board_->behavior();
        change(b);
        board_->setBehavior(b);
    }
    std::string url(const std::string& path) const { return board_->baseUrl() + path; }
    // Uses the id of the first generated vacancy, so it follows the data of whichever board is
    // running.
    std::string card() const { return "/api/v1/vacancies/" + std::to_string(board_->data().vacancies[0].id); }
    std::string page() const { return "/v1/collapsed_vacancies?q=&geo_id=113&limit=25"; }

    std::unique_ptr<board::Server> board_;
};

struct FaultCase {
    const char* name;
    board::FailRule rule;
    CURLcode code;
    // The HTTP status curl saw, 0 when the connection ended before any status line. It can be 200
    // beside a failing code, when the headers arrived and the body did not.
    long status;
};

// Faults already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EachFault : public Faults, public ::testing::WithParamInterface<FaultCase> {};

// A rule hits exactly the first N matching requests: other targets pass, and
// the (N+1)th matching request is answered normally.
TEST_P(EachFault, hitsTheFirstMatchingRequestsOnly) {
    const FaultCase& c = GetParam();
    // Taken before the rule is set, as the body to compare with once the rule is used up.
    const Reply normal = fetch(url(card()));
    ASSERT_EQ(normal.status, 200);
    behave([&](board::Behavior& b) {
        b.failFirst = {c.rule};
        // Longer than the client's 700 ms below, so a stalled answer ends in a timeout and not in
        // a late success.
        b.stallMs = 2000;
    });
    FetchOptions o;
    o.timeoutMs = 700;
    EXPECT_EQ(fetch(url(page()), o).status, 200) << "another target is not hit";
    for (int i = 0; i < c.rule.count; ++i) {
        const Reply r = fetch(url(card()), o);
        EXPECT_EQ(r.code, c.code) << curl_easy_strerror(r.code);
        EXPECT_EQ(r.status, c.status);
    }
    const Reply after = fetch(url(card()), o);
    EXPECT_EQ(after.code, CURLE_OK);
    EXPECT_EQ(after.body, normal.body);
    const auto log = board_->requests();
    // The log holds the normal fetch, the other target, the hits and the final fetch. With a count
    // of 2 that makes 5 entries, and index 2 is the first hit.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(c.rule.count + 3));
    EXPECT_EQ(log[2].fault, c.rule.fault);
    EXPECT_EQ(log.back().fault, board::Fault::None);
}

// The truncate rule's pattern is a middle piece of the path, so it matches only while the first
// vacancy's id begins with 48. A drop closes the connection without a byte, while a truncated body
// is shorter than announced, which curl reports as a partial file.
INSTANTIATE_TEST_SUITE_P(
    Board, EachFault,
    ::testing::Values(
        FaultCase{"status503", {"/api/v1/vacancies/", 2, board::Fault::Status, 503}, CURLE_OK, 503},
        FaultCase{"status404", {"/api/v1/vacancies/", 1, board::Fault::Status, 404}, CURLE_OK, 404},
        FaultCase{"drop", {"/api/v1/vacancies/", 2, board::Fault::Drop, 0}, CURLE_GOT_NOTHING, 0},
        FaultCase{"truncate", {"vacancies/48", 1, board::Fault::Truncate, 0}, CURLE_PARTIAL_FILE, 200},
        FaultCase{"stall", {"/api/v1/", 1, board::Fault::Stall, 0}, CURLE_OPERATION_TIMEDOUT, 200},
        FaultCase{"captcha", {"/api/v1/vacancies/", 2, board::Fault::Captcha, 200}, CURLE_OK, 200},
        FaultCase{"captcha403", {"/api/v1/vacancies/", 1, board::Fault::Captcha, 403}, CURLE_OK, 403},
        FaultCase{"otherCard", {"/api/v1/vacancies/", 1, board::Fault::OtherCard, 0}, CURLE_OK, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// What an unhappy board answers in place of the data, as the program's tests need it.
TEST_F(Faults, unhappyAnswersHoldWhatTheirFaultSays) {
    const std::string first = std::to_string(board_->data().vacancies[0].id);
    const std::string second = std::to_string(board_->data().vacancies[1].id);
    behave([&](board::Behavior& b) {
        // The first two rules select the same path. The first card request uses up the captcha, so
        // the second meets the other card; the fetches below depend on that order.
        b.failFirst = {{"/api/v1/vacancies/", 1, board::Fault::Captcha, 200},
                       {"/api/v1/vacancies/", 1, board::Fault::OtherCard},
                       {"/v1/collapsed_vacancies", 1, board::Fault::NoId},
                       {"/v1/geo", 1, board::Fault::Status, 429, "30"}};
    });
    const Reply captcha = fetch(url(card()));
    EXPECT_NE(captcha.body.find("<form"), std::string::npos) << captcha.body;
    const Reply other = fetch(url(card()));
    EXPECT_NE(other.body.find("\"id\":" + second), std::string::npos);
    EXPECT_EQ(other.body.find("\"id\":" + first), std::string::npos);
    const Reply noId = fetch(url(page()));
    // The rule was for one request only, so this second fetch of the same page is the complete one
    // to compare with.
    const Reply withId = fetch(url(page()));
    // Counts each "id" key in the text, nested objects included, so the two pages can be compared
    // without parsing them.
    const auto ids = [](const std::string& body) {
        std::size_t n = 0;
        for (std::size_t at = body.find("\"id\":"); at != std::string::npos;
             at = body.find("\"id\":", at + 1))
            ++n;
        return n;
    };
    // One "id" fewer: the first vacancy's own.
    EXPECT_EQ(ids(noId.body) + 1, ids(withId.body));
    const Reply busy = fetch(url("/v1/geo?q=1"));
    EXPECT_EQ(busy.status, 429);
    EXPECT_TRUE(busy.hasHeader("Retry-After: 30")) << busy.headers;
}

TEST_F(Faults, ratesOfOneHitEveryRequestTheirPatternSelects) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*set)(board::Behavior&);
        CURLcode code;
    };
    const Case cases[] = {
        {"errors", [](board::Behavior& b) { b.errorRate = 1; }, CURLE_OK},
        {"drops", [](board::Behavior& b) { b.dropRate = 1; }, CURLE_GOT_NOTHING},
        {"truncations", [](board::Behavior& b) { b.truncateRate = 1; }, CURLE_PARTIAL_FILE},
        {"stalls", [](board::Behavior& b) { b.stallRate = 1; }, CURLE_OPERATION_TIMEDOUT},
    };
    FetchOptions o;
    o.timeoutMs = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        behave([&](board::Behavior& b) {
            // Clears the rate set by the previous case. Otherwise errorRate would still be 1 when
            // the drops are tested. It also puts stallMs back to its default, which must be longer
            // than the 700 ms timeout for the stall case to hold.
            b = {};
            c.set(b);
            b.faultPattern = "/api/v1/vacancies/";
        });
        for (int i = 0; i < 3; ++i) {
            const Reply r = fetch(url(card()), o);
            EXPECT_EQ(r.code, c.code) << curl_easy_strerror(r.code);
            // Only the errors case completes the transfer, so only there is the status checked,
            // and any value from 500 up will do.
            if (c.code == CURLE_OK) {
                EXPECT_GE(r.status, 500);
            }
        }
        // With a rate of 1 chance plays no part: the pattern alone spares this request.
        EXPECT_EQ(fetch(url(page()), o).status, 200) << "outside the pattern";
    }
}

TEST_F(Faults, aStallShorterThanTheClientsPatienceDelaysTheWholeBody) {
    const Reply normal = fetch(url(page()));
    behave([](board::Behavior& b) {
        b.stallRate = 1;
        b.stallMs = 400;
    });
    const Reply r = fetch(url(page()));
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.body, normal.body);
    // Only the lower limit is checked, since a busy machine can add any amount of time.
    EXPECT_GE(r.elapsed, 400ms);
}

TEST_F(Faults, latencyAndASlowBodyDelayTheAnswerWithoutChangingIt) {
    const Reply normal = fetch(url(page()));
    behave([](board::Behavior& b) { b.latencyMs = 300; });
    Reply r = fetch(url(card()));
    EXPECT_EQ(r.status, 200);
    EXPECT_GE(r.elapsed, 300ms);
    behave([&](board::Behavior& b) {
        // Removes the 300 ms latency, so the time measured next comes from the slow body alone.
        b = {};
        b.slowBodyBytesPerSecond = static_cast<int>(normal.body.size()); // about a second for the page
    });
    r = fetch(url(page()));
    EXPECT_EQ(r.body, normal.body);
    // Sending at the page's own size per second takes about 1000 ms; the limit of 700 leaves room
    // for how the board divides the body.
    EXPECT_GE(r.elapsed, 700ms);
}

TEST_F(Faults, requiredCookieComesFromTheHomePage) {
    behave([](board::Behavior& b) { b.requireCookie = true; });
    EXPECT_EQ(fetch(url(page())).status, 403);
    FetchOptions o;
    // The name is right and the value invented, so the 403 shows that the board checks the value
    // as well.
    o.cookie = board_->sessionCookieName() + "=forged";
    EXPECT_EQ(fetch(url(card()), o).status, 403);

    // One Fetcher with cookies on keeps what it receives between calls. The home page must be
    // fetched first, because its answer sets the cookie the next two requests need.
    Fetcher browser(with(&FetchOptions::cookies, true));
    EXPECT_EQ(browser.get(url("/")).status, 200);
    EXPECT_EQ(browser.get(url(page())).status, 200);
    EXPECT_EQ(browser.get(url(card())).status, 200);
    EXPECT_NE(board_->requests().back().cookie.find(board_->sessionCookieName() + "="), std::string::npos);
}

TEST_F(Faults, homePageAnswersThroughARedirectChainOrALoop) {
    behave([](board::Behavior& b) { b.redirects = 3; });
    // This client does not follow redirects, so it sees the first hop itself.
    const Reply first = fetch(url("/"));
    EXPECT_EQ(first.status, 302);
    EXPECT_TRUE(first.hasHeader("Location: /?step=1"));

    Fetcher browser(with(&FetchOptions::follow, true, with(&FetchOptions::cookies, true)));
    const Reply r = browser.get(url("/"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.redirects, 3);
    // The chain runs from / through step=1 and step=2 to step=3, which answers 200 and sets the
    // cookie.
    EXPECT_EQ(r.effectiveUrl, url("/?step=3"));
    EXPECT_TRUE(r.hasHeader("Set-Cookie: "));

    // The chain of 3 set earlier is still in the behaviour, so this also shows that the loop takes
    // precedence over it.
    behave([](board::Behavior& b) { b.redirectLoop = true; });
    EXPECT_EQ(browser.get(url("/")).code, CURLE_TOO_MANY_REDIRECTS);
}

TEST_F(Faults, compressesOnlyWhatTheRequestAccepts) {
    const Reply plain = fetch(url(page()));
    struct Case {
        board::Compression compression;
        std::string accept;
        std::string expected; // Content-Encoding, empty for none
    };
    // The board is set to one coding and does not switch to another the client would take: with
    // Gzip set, a client accepting only deflate gets the plain body. In an Accept-Encoding header
    // q=0 means "not acceptable", so naming gzip that way counts as a refusal.
    const Case cases[] = {
        {board::Compression::Gzip, "gzip, deflate", "gzip"},
        {board::Compression::Deflate, "gzip, deflate", "deflate"},
        {board::Compression::Gzip, "deflate", ""},
        {board::Compression::Gzip, "gzip;q=0, deflate", ""},
        {board::Compression::Deflate, "identity", ""},
        {board::Compression::None, "gzip, deflate", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accept + " -> " + c.expected);
        behave([&](board::Behavior& b) { b.compression = c.compression; });
        const Reply r = fetch(url(page()), with(&FetchOptions::acceptEncoding, c.accept));
        EXPECT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.body, plain.body) << "curl undoes the coding";
        // With nothing expected the text searched for is just "Content-Encoding: ", so the check
        // demands that no such header is present.
        EXPECT_EQ(r.hasHeader("Content-Encoding: " + c.expected), !c.expected.empty());
        EXPECT_EQ(board_->requests().back().contentEncoding, c.expected);
        if (!c.expected.empty()) {
            // Without decoding, the client keeps the bytes as they were sent. Their size proves
            // that the body really was compressed and not merely labelled so.
            const Reply raw = fetch(url(page()), with(&FetchOptions::decode, false,
                                                      with(&FetchOptions::acceptEncoding, c.accept)));
            EXPECT_LT(raw.body.size(), plain.body.size() / 3);
        }
    }
}

TEST_F(Faults, keepsConnectionsAliveUpToItsLimit) {
    Fetcher client;
    for (int i = 0; i < 3; ++i)
        client.get(url(card()));
    auto log = board_->requests();
    ASSERT_EQ(log.size(), 3u);
    // The same connection number on the first and third request shows that the client's one
    // connection was reused.
    EXPECT_EQ(log[0].connection, log[2].connection);

    behave([](board::Behavior& b) { b.maxRequestsPerConnection = 2; });
    // Empties the log so that the indexes below start again at 0.
    board_->clearRequests();
    // A new client opens a new connection, so the limit of 2 is counted from its first request:
    // two share a connection and the third needs another.
    Fetcher limited;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(limited.get(url(card())).status, 200);
    log = board_->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_NE(log[1].connection, log[2].connection);
}

TEST_F(Faults, proxyModeAnswersAbsoluteFormTargetsAndRecordsThem) {
    // With an empty path url() gives the bare base URL, which serves here as the proxy's address.
    const FetchOptions viaBoard = with(&FetchOptions::proxy, url(""));
    EXPECT_EQ(fetch("http://trudomir.test/v1/geo?q=", viaBoard).status, 400) << "not a proxy unless told";

    behave([](board::Behavior& b) { b.proxy = true; });
    // Drops the refused request from the log, so that the one entry expected below is the proxied
    // one.
    board_->clearRequests();
    // The host name is never looked up by the client, which hands the full URL to the proxy. The
    // escaped query is "моск" in UTF-8.
    const Reply r = fetch("http://trudomir.test/v1/geo?q=%D0%BC%D0%BE%D1%81%D0%BA", viaBoard);
    EXPECT_EQ(r.status, 200);
    // The comma after the 1 keeps ids such as 10 or 113 from matching.
    EXPECT_NE(r.body.find("\"id\":1,"), std::string::npos);
    const auto log = board_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].absoluteForm);
    EXPECT_EQ(log[0].host, "trudomir.test");
    EXPECT_EQ(log[0].target, "http://trudomir.test/v1/geo?q=%D0%BC%D0%BE%D1%81%D0%BA");
    // target keeps the request line as it was sent, while path has lost the scheme and host.
    EXPECT_EQ(log[0].path, "/v1/geo?q=%D0%BC%D0%BE%D1%81%D0%BA");
    EXPECT_FALSE(fetch(url("/")).code != CURLE_OK) << "direct requests still served";
}

TEST_F(Faults, tlsProxyTunnelsThroughConnect) {
    board::Options o = small();
    o.tls.enabled = true;
    o.tls.hosts = {"trudomir.test"};
    o.behavior.proxy = true;
    // TLS belongs to the options a board starts with, so the board from SetUp is replaced.
    start(o);
    const Reply r =
        fetch("https://trudomir.test/api/v1/vacancies/" + std::to_string(board_->data().vacancies[0].id),
              with(&FetchOptions::proxy, "http://127.0.0.1:" + std::to_string(board_->port()),
                   with(&FetchOptions::caFile, board_->caFile())));
    EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    EXPECT_EQ(r.status, 200);
    const auto log = board_->requests();
    // One fetch makes two entries: the CONNECT, sent in plain HTTP to the same port, and the
    // request that then travels inside the tunnel over TLS.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "CONNECT");
    EXPECT_EQ(log[0].target, "trudomir.test:443");
    EXPECT_TRUE(log[1].tunnelled);
    EXPECT_TRUE(log[1].tls);
    EXPECT_EQ(log[1].host, "trudomir.test");
}

struct CertCase {
    const char* name;
    board::CertKind kind;
    // Whether the client is given the board's CA file; without it curl has only its default
    // certificates to check against.
    bool trustCa;
    CURLcode code;
};

class Certificates : public Faults, public ::testing::WithParamInterface<CertCase> {};

TEST_P(Certificates, areCheckedByAClientThatTrustsTheBoardsCa) {
    board::Options o = small();
    o.tls.enabled = true;
    o.tls.cert = GetParam().kind;
    start(o);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    ASSERT_EQ(board_->baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    ASSERT_FALSE(board_->caFile().empty());
    FetchOptions f;
    if (GetParam().trustCa)
        f.caFile = board_->caFile();
    const Reply r = fetch(url(page()), f);
    EXPECT_EQ(r.code, GetParam().code) << curl_easy_strerror(r.code);
    // After a failed handshake no HTTP request has reached the board, so the log's last entry may
    // be read only on success.
    if (r.code == CURLE_OK) {
        EXPECT_TRUE(board_->requests().back().tls);
    }
}

// Curl reports the four failures with one and the same code, so each case differs from the valid
// one in a single setting, which shows what caused it.
INSTANTIATE_TEST_SUITE_P(
    Board, Certificates,
    ::testing::Values(CertCase{"valid", board::CertKind::Valid, true, CURLE_OK},
                      CertCase{"untrusted", board::CertKind::Valid, false, CURLE_PEER_FAILED_VERIFICATION},
                      CertCase{"expired", board::CertKind::Expired, true, CURLE_PEER_FAILED_VERIFICATION},
                      CertCase{"wrongHost", board::CertKind::WrongHost, true, CURLE_PEER_FAILED_VERIFICATION},
                      CertCase{"unknownCa", board::CertKind::UnknownCa, true,
                               CURLE_PEER_FAILED_VERIFICATION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, stopIsPromptWithAnIdleKeptAliveClientAndInTheMiddleOfAStall) {
    Fetcher idle;
    ASSERT_EQ(idle.get(url(card())).status, 200); // its connection stays open
    behave([](board::Behavior& b) {
        // The stall of 30 s and the client's timeout of 20 s are both far above the 2 s allowed
        // below, so only stop() can end the transfer in time.
        b.stallMs = 30000;
        b.failFirst = {{"/v1/collapsed_vacancies", 1, board::Fault::Stall, 0}};
    });
    auto stalled = std::async(std::launch::async,
                              [&] { return fetch(url(page()), with(&FetchOptions::timeoutMs, 20000L)); });
    // Waits until the board has logged the idle client's request and the stalled one. Stopping
    // earlier could miss the stall altogether.
    while (board_->requests().size() < 2)
        std::this_thread::sleep_for(10ms);
    // Read while the board is still running, for the check after the stop.
    const int port = board_->port();
    const auto begin = std::chrono::steady_clock::now();
    board_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    // get() waits for the fetching thread to finish; the transfer that was cut off must not look
    // like a success.
    EXPECT_NE(stalled.get().code, CURLE_OK);
    EXPECT_FALSE(PortAccepts(port));
    board_->stop(); // twice is harmless
}

// Repeats the shortest possible life of a board, since a stop lost to a race with the starting
// threads would not show up each time. The boards here are local and run beside the fixture's own.
TEST_F(Faults, stopRightAfterStartIsNotLost) {
    for (int i = 0; i < 5; ++i) {
        board::Server s(small());
        s.start();
        const int port = s.port();
        EXPECT_TRUE(PortAccepts(port));
        s.stop();
        EXPECT_FALSE(PortAccepts(port));
    }
}

} // namespace
