// The pool of a run's proxies on a clock the test moves: what a ban, a
// success, a half failure and a Retry-After do to a proxy, the growing
// jittered wait of a proxy set aside, its check, and the round robin.
#include "scraper/proxypool.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace scraper;
using namespace std::chrono_literals;
using lib::FailureInfo;
using lib::FailureKind;

namespace {

using TimePoint = ProxyPool::TimePoint;
const TimePoint kStart = TimePoint{} + 1h;

ProxyPoolSettings Settings(int perProxy = 1) {
    ProxyPoolSettings settings;
    settings.perProxy = perProxy;
    return settings;
}

// The random source the jitter draws from: 0.5 is no jitter.
struct FixedRandom {
    double value = 0.5;
    double operator()() const { return value; }
};

TEST(ProxyOutcome, eachFailureCountsAsItsKindSays) {
    const struct {
        const char* name;
        FailureInfo info;
        ProxyOutcome outcome;
    } cases[] = {
        {"403", {FailureKind::HttpStatus, 403, {}}, ProxyOutcome::Ban},
        {"401", {FailureKind::HttpStatus, 401, {}}, ProxyOutcome::Ban},
        {"407", {FailureKind::HttpStatus, 407, {}}, ProxyOutcome::Ban},
        {"humanCheck", {FailureKind::HumanCheck, 0, {}}, ProxyOutcome::Ban},
        {"proxyLogin", {FailureKind::ProxyLogin, 407, {}}, ProxyOutcome::Ban},
        {"refusedOrReset", {FailureKind::NoConnection, 0, {}}, ProxyOutcome::Ban},
        {"429WithoutWait", {FailureKind::HttpStatus, 429, {}}, ProxyOutcome::Ban},
        {"429WithWait", {FailureKind::HttpStatus, 429, 30s}, ProxyOutcome::RetryAfter},
        {"503WithWait", {FailureKind::HttpStatus, 503, 30s}, ProxyOutcome::RetryAfter},
        {"503", {FailureKind::HttpStatus, 503, {}}, ProxyOutcome::Soft},
        {"500", {FailureKind::HttpStatus, 500, {}}, ProxyOutcome::Soft},
        {"timedOut", {FailureKind::TimedOut, 0, {}}, ProxyOutcome::Soft},
        {"broken", {FailureKind::BrokenAnswer, 0, {}}, ProxyOutcome::Soft},
        {"404", {FailureKind::HttpStatus, 404, {}}, ProxyOutcome::Neutral},
        {"aborted", {FailureKind::Aborted, 0, {}}, ProxyOutcome::Neutral},
    };
    EXPECT_EQ(ClassifyOutcome(nullptr), ProxyOutcome::Success);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyOutcome(&c.info), c.outcome);
    }
}

// The outcomes one proxy meets in a row, and after which of them it is out.
TEST(ProxyPool, theScoreSetsAProxyAsideAtThree) {
    using enum ProxyOutcome;
    const struct {
        const char* name;
        std::vector<ProxyOutcome> outcomes;
        int outAfter; // 1-based; 0: stays in
    } cases[] = {
        {"threeBans", {Ban, Ban, Ban}, 3},
        {"aSuccessBetween", {Ban, Ban, Success, Ban}, 0},
        {"aSuccessBetweenThenOneMore", {Ban, Ban, Success, Ban, Ban}, 5},
        {"sixHalfFailures", {Soft, Soft, Soft, Soft, Soft, Soft}, 6},
        {"bansAndHalves", {Ban, Soft, Ban, Soft}, 4},
        {"successesDoNotBankCredit", {Success, Success, Success, Ban, Ban, Ban}, 6},
        {"retryAfterIsNoBan", {RetryAfter, RetryAfter, RetryAfter, RetryAfter}, 0},
        {"neutral", {Neutral, Neutral, Neutral, Neutral}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyPool pool(2, Settings(), FixedRandom{});
        int outAfter = 0;
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            const auto event = pool.report(0, c.outcomes[i], kStart);
            if (event && !outAfter) {
                EXPECT_EQ(event->kind, ProxyPool::Event::Kind::SetAside);
                outAfter = static_cast<int>(i) + 1;
            }
        }
        EXPECT_EQ(outAfter, c.outAfter);
        EXPECT_EQ(pool.working(), c.outAfter ? 1u : 2u);
    }
}

// Short at first (a ban is often lifted soon), doubling while the proxy keeps
// failing its checks, never past an hour.
TEST(ProxyPool, theWaitStartsAtHalfAMinuteAndDoublesUpToAnHourWithHalfJitter) {
    const struct {
        const char* name;
        double random;
        std::vector<std::chrono::milliseconds> waits; // the k-th time out
    } cases[] = {
        {"middle", 0.5, {30s, 1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min}},
        {"least", 0.0, {15s, 30s, 1min, 2min, 4min, 8min, 16min, 30min, 30min}},
        {"most", 0.999999, {45s, 90s, 3min, 6min, 12min, 24min, 48min, 90min, 90min}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyPool pool(2, Settings(), FixedRandom{c.random});
        TimePoint now = kStart;
        for (const auto expected : c.waits) {
            const ProxyPool::Event out = pool.setAside(0, now);
            EXPECT_NEAR(double(out.wait.count()), double(expected.count()), 1e-5 * double(expected.count()));
            // Due for its check at the wait's end, not before.
            EXPECT_TRUE(pool.dueForCheck(now + out.wait - 1ms).empty());
            EXPECT_EQ(pool.dueForCheck(now + out.wait), std::vector<std::size_t>{0});
            now += out.wait;
            // Its check failed: out again, for longer.
        }
    }
}

TEST(ProxyPool, aSetAsideProxyIsCheckedBeforeItCarriesRequestsAgain) {
    ProxyPool pool(2, Settings(), FixedRandom{});
    for (int i = 0; i < 3; ++i)
        pool.report(0, ProxyOutcome::Ban, kStart);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pool.choose(kStart + 40s), std::optional<std::size_t>(1));
        pool.report(1, ProxyOutcome::Success, kStart + 40s);
    }
    EXPECT_EQ(pool.nextChange(kStart), kStart + 30s);
    ASSERT_EQ(pool.dueForCheck(kStart + 30s), std::vector<std::size_t>{0});
    // Being checked, it still carries nothing.
    EXPECT_EQ(pool.choose(kStart + 30s), std::optional<std::size_t>(1));
    pool.report(1, ProxyOutcome::Success, kStart + 30s);
    EXPECT_EQ(pool.checked(0, true, kStart + 30s).kind, ProxyPool::Event::Kind::Back);
    EXPECT_EQ(pool.choose(kStart + 30s), std::optional<std::size_t>(0));
    EXPECT_EQ(pool.tally(0).bans, 3);
    EXPECT_EQ(pool.tally(1).carried, 5);
    // A failed check puts it out for the next, longer wait.
    for (int i = 0; i < 3; ++i)
        pool.report(0, ProxyOutcome::Ban, kStart + 40s);
    ASSERT_EQ(pool.dueForCheck(kStart + 100s), std::vector<std::size_t>{0});
    const ProxyPool::Event again = pool.checked(0, false, kStart + 100s);
    EXPECT_EQ(again.kind, ProxyPool::Event::Kind::SetAside);
    EXPECT_EQ(again.wait, 2min);
}

TEST(ProxyPool, roundRobinOverTheHealthyWithAFewInFlightEach) {
    ProxyPool pool(3, Settings(2), FixedRandom{});
    std::vector<std::size_t> chosen;
    while (const auto proxy = pool.choose(kStart))
        chosen.push_back(*proxy);
    EXPECT_EQ(chosen, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2}));
    // A place freed is taken again; one set aside is passed over.
    pool.report(1, ProxyOutcome::Success, kStart);
    EXPECT_EQ(pool.choose(kStart), std::optional<std::size_t>(1));
    pool.setAside(2, kStart);
    pool.report(2, ProxyOutcome::Neutral, kStart);
    pool.report(0, ProxyOutcome::Success, kStart);
    pool.report(1, ProxyOutcome::Success, kStart);
    EXPECT_EQ(pool.choose(kStart), std::optional<std::size_t>(0));
    EXPECT_EQ(pool.choose(kStart), std::optional<std::size_t>(1));
    EXPECT_EQ(pool.choose(kStart), std::nullopt);
}

TEST(ProxyPool, retryAfterHoldsThatProxyAlone) {
    ProxyPool pool(2, Settings(), FixedRandom{});
    ASSERT_EQ(pool.choose(kStart), std::optional<std::size_t>(0));
    EXPECT_FALSE(pool.report(0, ProxyOutcome::RetryAfter, kStart, 30s));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pool.choose(kStart + 29s), std::optional<std::size_t>(1));
        pool.report(1, ProxyOutcome::Success, kStart + 29s);
    }
    EXPECT_EQ(pool.nextChange(kStart), kStart + 30s);
    EXPECT_TRUE(pool.anyHealthy());
    EXPECT_EQ(pool.choose(kStart + 30s), std::optional<std::size_t>(0));
}

TEST(ProxyPool, allOutThenTheFirstDueComesBack) {
    ProxyPool pool(2, Settings(), FixedRandom{});
    EXPECT_EQ(pool.nextCheck(), std::nullopt);
    pool.setAside(0, kStart);
    pool.setAside(1, kStart + 10s);
    EXPECT_FALSE(pool.anyHealthy());
    EXPECT_EQ(pool.working(), 0u);
    EXPECT_EQ(pool.choose(kStart), std::nullopt);
    EXPECT_EQ(pool.nextChange(kStart + 20s), kStart + 30s);
    // The check the log promises when all are out: the earliest one due.
    EXPECT_EQ(pool.nextCheck(), kStart + 30s);
    EXPECT_EQ(pool.dueForCheck(kStart + 30s), std::vector<std::size_t>{0});
    EXPECT_EQ(pool.nextCheck(), kStart + 40s);
    pool.checked(0, true, kStart + 30s);
    EXPECT_TRUE(pool.anyHealthy());
    EXPECT_EQ(pool.choose(kStart + 30s), std::optional<std::size_t>(0));
}

TEST(ProxyPool, waitsAsTheLogSaysThem) {
    EXPECT_EQ(WaitText(5min), QStringLiteral("5 мин"));
    EXPECT_EQ(WaitText(150s), QStringLiteral("3 мин"));
    EXPECT_EQ(WaitText(30s), QStringLiteral("30 с"));
    EXPECT_EQ(WaitText(2500ms), QStringLiteral("3 с"));
    EXPECT_EQ(AllProxiesOutText(QTime(12, 6)),
              QStringLiteral("Все прокси отклонены сайтом, следующая проверка в 12:06"));
    EXPECT_EQ(AllProxiesOutText(QTime(9, 5, 59)),
              QStringLiteral("Все прокси отклонены сайтом, следующая проверка в 09:05"));
}

} // namespace
