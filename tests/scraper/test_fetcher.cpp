// Several requests in flight: the window of requests, the answers asked for
// ahead, and the fetcher against the local board.
#include "scraper/fetcher.h"

#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lib;
using namespace scraper;
using Clock = std::chrono::steady_clock;

TEST(InFlightWindow, fallsBackAfterAFailureAndClimbsByOnePerTwentyFiveAnswersInARow) {
    InFlightWindow window(8);
    EXPECT_EQ(window.limit(), 8);
    const struct {
        int successes;
        std::optional<Backoff> failAfter;
        int limit;
    } steps[] = {
        {0, Backoff::Halve, 4},
        {0, Backoff::Halve, 2}, // a lone failure halves
        {24, {}, 2},
        {1, {}, 3},              // 25 in a row: one more
        {20, Backoff::Halve, 1}, // halved down, and the count starts again
        {0, Backoff::Halve, 1},  // never below one
        {25, {}, 2},
        {25, {}, 3},
        {0, Backoff::ToOne, 1}, // a ban: one at once
        {25, {}, 2},
        {150, {}, 8},
        {100, {}, 8}, // never past the most
    };
    for (const auto& step : steps) {
        for (int i = 0; i < step.successes; ++i)
            window.succeeded();
        if (step.failAfter)
            window.failed(*step.failAfter);
        EXPECT_EQ(window.limit(), step.limit);
    }
    EXPECT_EQ(InFlightWindow(0).limit(), 1);
}

TEST(AheadRequests, aTurnTakesItsOwnRequestAndTheEarlierOnesAreStale) {
    AheadRequests ahead;
    ahead.add("a", 1);
    ahead.add("b", 2);
    ahead.add("c", 3);
    ahead.add("b", 4); // the same URL twice: each serves one turn
    std::vector<TFetcher::Ticket> stale;
    EXPECT_EQ(ahead.claim("x", stale), std::nullopt); // not asked ahead: nothing is given up
    EXPECT_TRUE(stale.empty());
    EXPECT_EQ(ahead.size(), 4u);
    EXPECT_EQ(ahead.claim("b", stale), 2u);
    EXPECT_EQ(stale, std::vector<TFetcher::Ticket>{1});
    EXPECT_EQ(ahead.claim("b", stale), 4u);
    EXPECT_EQ(stale, (std::vector<TFetcher::Ticket>{1, 3}));
    EXPECT_EQ(ahead.size(), 0u);
}

class FetcherTest : public testing::Test {
protected:
    void SetUp() override {
        board::Options options;
        options.data.vacancies = 300;
        board_ = std::make_unique<board::Server>(std::move(options));
        board_->start();
    }
    void setLatency(int ms) {
        board::Behavior b = board_->behavior();
        b.latencyMs = ms;
        board_->setBehavior(b);
    }
    QString cardUrl(std::size_t i) const {
        return QString::fromStdString(board_->baseUrl() + "/api/v1/vacancies/" +
                                      std::to_string(board_->data().vacancies.at(i).id));
    }
    QString card(std::size_t i) const { return QString::number(board_->data().vacancies.at(i).id); }
    std::size_t requestsTo(const std::string& fragment) const {
        std::size_t n = 0;
        for (const board::RequestRecord& r : board_->requests())
            n += r.path.find(fragment) != std::string::npos;
        return n;
    }

    std::unique_ptr<board::Server> board_;
};

TEST_F(FetcherTest, keepsItsRequestsInFlightAndConnectionsWithinItsNumberAndAnswersInTheOrderAsked) {
    // Long enough for every connection to be made while the first answers wait.
    setLatency(600);
    board::Behavior b = board_->behavior();
    b.stallMs = 800;
    board_->setBehavior(b);
    // The board counts a connection as open until it reads its end, which
    // comes a moment after the last fetcher let it go: those must not count.
    const auto resetLoadWhenAllClosed = [&] {
        ASSERT_TRUE(WaitUntil([&] {
            board_->resetLoad();
            return board_->load().mostConnections == 0;
        }));
    };
    for (const int connections : {1, 4, 8}) {
        SCOPED_TRACE(connections);
        resetLoadWhenAllClosed();
        TFetcher fetcher({}, connections);
        // The first answer is the slowest: the others wait for their turn.
        board_->addFailRule({"/api/v1/vacancies/" + card(0).toStdString(), 1, board::Fault::Stall, 0});
        std::vector<TFetcher::Ticket> tickets;
        const std::size_t asked = connections == 1 ? 3 : 2 * connections;
        for (std::size_t i = 0; i < asked; ++i)
            tickets.push_back(fetcher.request(cardUrl(i)));
        for (std::size_t i = 0; i < tickets.size(); ++i)
            EXPECT_TRUE(fetcher.take(tickets[i]).body.contains(card(i).toUtf8())) << i;
        EXPECT_EQ(fetcher.counters().mostInFlight, connections);
        EXPECT_EQ(fetcher.counters().started, static_cast<qint64>(asked));
        EXPECT_LE(board_->load().mostRequests, connections);
        EXPECT_LE(board_->load().mostConnections, connections);
    }
    // The board serves eight at once: with answers slow enough that all eight
    // are surely in before the first leaves, it sees them together.
    setLatency(2000);
    resetLoadWhenAllClosed();
    TFetcher fetcher({}, 8);
    std::vector<TFetcher::Ticket> tickets;
    for (std::size_t i = 0; i < 8; ++i)
        tickets.push_back(fetcher.request(cardUrl(i)));
    for (const TFetcher::Ticket ticket : tickets)
        fetcher.take(ticket);
    EXPECT_EQ(board_->load().mostRequests, 8);
}

TEST_F(FetcherTest, everyConnectionSharesOneCookieStore) {
    board::Behavior b = board_->behavior();
    b.requireCookie = true;
    b.latencyMs = 50;
    board_->setBehavior(b);
    TFetcher fetcher({}, 4);
    fetcher.take(fetcher.request(QString::fromStdString(board_->baseUrl() + "/")));
    std::vector<TFetcher::Ticket> tickets;
    for (std::size_t i = 0; i < 8; ++i)
        tickets.push_back(fetcher.request(cardUrl(i)));
    for (const TFetcher::Ticket ticket : tickets)
        EXPECT_NO_THROW(fetcher.take(ticket));
    EXPECT_GT(board_->load().mostConnections, 1);
}

TEST_F(FetcherTest, aHeldFetcherSendsNothingNewAndKeepsWhatArrives) {
    setLatency(100);
    TFetcher fetcher({}, 4);
    const TFetcher::Ticket first = fetcher.request(cardUrl(0));
    ASSERT_TRUE(WaitUntil([&] { return fetcher.counters().started == 1; }));
    fetcher.hold(true);
    std::vector<TFetcher::Ticket> later;
    for (std::size_t i = 1; i < 4; ++i)
        later.push_back(fetcher.request(cardUrl(i)));
    // The request in flight finishes and waits; nothing else is sent.
    EXPECT_TRUE(fetcher.take(first).body.contains(card(0).toUtf8()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fetcher.counters().started, 1);
    EXPECT_EQ(requestsTo("/api/v1/vacancies/"), 1u);
    fetcher.hold(false);
    for (std::size_t i = 0; i < later.size(); ++i)
        EXPECT_TRUE(fetcher.take(later[i]).body.contains(card(i + 1).toUtf8()));
}

TEST_F(FetcherTest, abortEndsEveryRequestInFlightAndEveryLaterOne) {
    setLatency(20000);
    TFetcher fetcher({}, 4);
    std::vector<TFetcher::Ticket> tickets;
    for (std::size_t i = 0; i < 6; ++i)
        tickets.push_back(fetcher.request(cardUrl(i)));
    ASSERT_TRUE(WaitUntil([&] { return fetcher.counters().started == 4; }));
    const auto start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fetcher.abort();
    });
    for (const TFetcher::Ticket ticket : tickets)
        EXPECT_THROW(fetcher.take(ticket), RequestAborted);
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)); // far below the board's 20 s
    EXPECT_THROW(fetcher.take(fetcher.request(cardUrl(0))), RequestAborted);
    EXPECT_EQ(fetcher.counters().started, 4);
}

// A lone failure halves the requests in flight; a 503 (as a 429 or a ban)
// leaves one until answers come again.
TEST_F(FetcherTest, aFailureLeavesFewerRequestsInFlightUntilAnswersComeAgain) {
    setLatency(30);
    TFetcher fetcher({}, 4);
    board_->addFailRule({"/api/v1/vacancies/" + card(0).toStdString(), 1, board::Fault::Status, 502});
    EXPECT_THROW(fetcher.take(fetcher.request(cardUrl(0))), Failure);
    EXPECT_EQ(fetcher.counters().limit, 2);

    // Two at a time for the next 25 answers, then three.
    board_->resetLoad();
    std::vector<TFetcher::Ticket> tickets;
    for (std::size_t i = 1; i <= 25; ++i)
        tickets.push_back(fetcher.request(cardUrl(i)));
    for (const TFetcher::Ticket ticket : tickets)
        fetcher.take(ticket);
    EXPECT_EQ(board_->load().mostRequests, 2);
    EXPECT_EQ(fetcher.counters().limit, 3);

    board_->addFailRule({"/api/v1/vacancies/" + card(26).toStdString(), 1, board::Fault::Status, 503});
    EXPECT_THROW(fetcher.take(fetcher.request(cardUrl(26))), Failure);
    EXPECT_EQ(fetcher.counters().limit, 1);
    for (std::size_t i = 27; i <= 51; ++i)
        fetcher.take(fetcher.request(cardUrl(i)));
    EXPECT_EQ(fetcher.counters().limit, 2);

    // A failure the caller finds in an answer counts the same.
    fetcher.backOff({FailureKind::HumanCheck, 0, {}});
    EXPECT_EQ(fetcher.counters().limit, 1);
}

// An answer taken without waiting is there only once it came well; a failure
// stays for its turn, where take() raises it as ever. Both count as answered.
TEST_F(FetcherTest, anArrivedAnswerIsTakenWithoutWaitingAndAFailureWaitsForItsTurn) {
    setLatency(300);
    TFetcher fetcher({}, 4);
    board_->addFailRule({"/api/v1/vacancies/" + card(1).toStdString(), 1, board::Fault::Status, 502});
    const TFetcher::Ticket good = fetcher.request(cardUrl(0));
    const TFetcher::Ticket bad = fetcher.request(cardUrl(1));
    EXPECT_FALSE(fetcher.takeArrived(good)); // still awaited
    EXPECT_EQ(fetcher.unanswered(), 2);
    ASSERT_TRUE(WaitUntil([&] { return requestsTo("/api/v1/vacancies/") == 2; }));
    std::optional<FetchAnswer> answer;
    ASSERT_TRUE(WaitUntil([&] { return (answer = fetcher.takeArrived(good)).has_value(); }));
    EXPECT_TRUE(answer->body.contains(card(0).toUtf8()));
    EXPECT_FALSE(fetcher.takeArrived(good));                     // taken once
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the 502 has arrived too
    EXPECT_EQ(fetcher.unanswered(), 0);
    EXPECT_FALSE(fetcher.takeArrived(bad));
    try {
        fetcher.take(bad);
        ADD_FAILURE() << "a 502 is a failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.info().httpStatus, 502);
    }
}

TEST_F(FetcherTest, aRetryAfterHoldsEveryRequestAndCountsFromItsArrival) {
    TFetcher fetcher({}, 4);
    board_->addFailRule({"/api/v1/vacancies/" + card(0).toStdString(), 1, board::Fault::Status, 429, "2"});
    const TFetcher::Ticket limited = fetcher.request(cardUrl(0));
    ASSERT_TRUE(WaitUntil([&] { return requestsTo("/api/v1/vacancies/") == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the 429 has arrived
    const TFetcher::Ticket next = fetcher.request(cardUrl(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    try {
        fetcher.take(limited);
        ADD_FAILURE() << "a 429 is a failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.info().httpStatus, 429);
        ASSERT_TRUE(failure.info().retryAfter);
        EXPECT_LE(failure.info().retryAfter->count(), 1); // a second of the two has passed
    }
    EXPECT_EQ(requestsTo("/api/v1/vacancies/"), 1u); // still held
    EXPECT_NO_THROW(fetcher.take(next));
    const std::vector<board::RequestRecord> log = board_->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_GE(log[1].time - log[0].time, std::chrono::milliseconds(1900));
}

// A failed request asked for again waits its pause in its place ahead of the
// others, counted from when its failure came, while the requests behind it go.
TEST_F(FetcherTest, aRequestAskedAgainWaitsItsPauseFromItsFailureWhileTheOthersGo) {
    setLatency(50);
    TFetcher fetcher({}, 4);
    const std::string failedPath = "/api/v1/vacancies/" + card(0).toStdString();
    board_->addFailRule({failedPath, 1, board::Fault::Status, 502});
    const TFetcher::Ticket failed = fetcher.request(cardUrl(0));
    std::vector<TFetcher::Ticket> others;
    for (std::size_t i = 1; i <= 8; ++i)
        others.push_back(fetcher.request(cardUrl(i)));
    EXPECT_THROW(fetcher.take(failed), Failure);
    const InFlightAtFailure inFlight = fetcher.inFlight();
    EXPECT_TRUE(inFlight.asksAhead);
    EXPECT_EQ(inFlight.others, 8);
    EXPECT_EQ(inFlight.othersFailed, 0);
    EXPECT_EQ(inFlight.proxies, InFlightAtFailure::Proxies::None);

    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const TFetcher::Ticket again = fetcher.requestAgain(cardUrl(0), std::chrono::milliseconds(1500));
    for (std::size_t i = 0; i < others.size(); ++i)
        EXPECT_TRUE(fetcher.take(others[i]).body.contains(card(i + 1).toUtf8()));
    EXPECT_TRUE(fetcher.take(again).body.contains(card(0).toUtf8()));

    std::vector<board::RequestRecord> asked;
    for (const board::RequestRecord& r : board_->requests())
        if (r.path == failedPath)
            asked.push_back(r);
    ASSERT_EQ(asked.size(), 2u);
    const auto waited = asked[1].time - asked[0].time;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    // From the failure, not from the second's asking a second later.
    EXPECT_LT(waited, std::chrono::milliseconds(2300));
    // The others went meanwhile: every one answered before the failed one's second asking.
    const std::vector<board::RequestRecord> all = board_->requests();
    EXPECT_EQ(all.back().path, failedPath);
    EXPECT_EQ(fetcher.inFlight().others, 0);
}

// Which of the other requests failed, for the choice between a lone wait and the run's pause.
TEST_F(FetcherTest, theRequestsInFlightAfterAFailureCountTheOthersThatFailed) {
    TFetcher fetcher({}, 4);
    for (const std::size_t i : {0, 1})
        board_->addFailRule({"/api/v1/vacancies/" + card(i).toStdString(), 1, board::Fault::Status, 502});
    const TFetcher::Ticket first = fetcher.request(cardUrl(0));
    const TFetcher::Ticket second = fetcher.request(cardUrl(1));
    ASSERT_TRUE(WaitUntil([&] { return fetcher.unanswered() == 0; }));
    EXPECT_THROW(fetcher.take(first), Failure);
    EXPECT_EQ(fetcher.inFlight().others, 1);
    EXPECT_EQ(fetcher.inFlight().othersFailed, 1);
    const TFetcher::Ticket third = fetcher.request(cardUrl(2));
    EXPECT_EQ(fetcher.inFlight().others, 2);
    EXPECT_EQ(fetcher.inFlight().othersFailed, 1);
    EXPECT_THROW(fetcher.take(second), Failure);
    EXPECT_NO_THROW(fetcher.take(third));
    // One request in flight at most: never alone.
    EXPECT_FALSE(TFetcher({}, 1).inFlight().asksAhead);
}

// Waiting for a request asked again wakes each time another answer comes, so
// the caller can work meanwhile, and once its own answer is there; the
// failures that came last are counted one after another.
TEST_F(FetcherTest, aWaitForOneAnswerWakesAsOthersComeAndFailuresInARowAreCounted) {
    TFetcher fetcher({}, 4);
    for (const std::size_t i : {1, 2})
        board_->addFailRule({"/api/v1/vacancies/" + card(i).toStdString(), 1, board::Fault::Status, 502});
    const auto start = Clock::now();
    const TFetcher::Ticket again = fetcher.requestAgain(cardUrl(0), std::chrono::milliseconds(600));
    quint64 answers = 0;
    EXPECT_EQ(fetcher.failedInARow(), 0);
    for (const std::size_t i : {1, 2, 3}) {
        SCOPED_TRACE(i);
        const TFetcher::Ticket other = fetcher.request(cardUrl(i));
        EXPECT_FALSE(fetcher.waitAnswer(again, answers));
        EXPECT_EQ(answers, i);
        EXPECT_EQ(fetcher.failedInARow(), i == 3 ? 0 : static_cast<int>(i));
        if (i == 3)
            EXPECT_TRUE(fetcher.takeArrived(other));
        else
            EXPECT_THROW(fetcher.take(other), Failure);
    }
    EXPECT_TRUE(fetcher.waitAnswer(again, answers));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_TRUE(fetcher.take(again).body.contains(card(0).toUtf8()));
    EXPECT_EQ(fetcher.failedInARow(), 0);
}

} // namespace
