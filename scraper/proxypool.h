// Which proxy of a run's list carries the next request, and which are set
// aside after the board refused them: a score per proxy, a growing jittered
// wait before a set-aside proxy is checked again, and round robin over the
// healthy ones. Pure: the time and the randomness come from the caller.
#pragma once

#include "lib/failure.h"

#include <QString>
#include <QTime>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace scraper {

// How an answer counts against the proxy that carried it.
enum class ProxyOutcome {
    Success,    // an answer the run can use
    Ban,        // 403, a human check, the proxy refusing the login or the connection
    Soft,       // 5xx without Retry-After, a time-out, a broken answer: half a ban
    RetryAfter, // 429 or 503 asking to wait: the proxy is held, not blamed
    Neutral,    // anything that says nothing of the proxy (a 404, a stop)
};

// The outcome of a failure (none: an answer that came whole).
ProxyOutcome ClassifyOutcome(const lib::FailureInfo* failure);

struct ProxyPoolSettings {
    double banScore = 1.0;      // added per ban
    double successScore = -0.5; // added per success, never below 0
    double outAt = 3.0;         // set aside at this score
    // The k-th time a proxy is set aside it waits min(longestWait,
    // firstWait * 2^k), times a random factor from 0.5 to 1.5: short at first,
    // as a ban is often lifted soon, and longer as the proxy keeps failing.
    std::chrono::milliseconds firstWait = std::chrono::seconds(30);
    std::chrono::milliseconds longestWait = std::chrono::hours(1);
    int perProxy = 1; // requests in flight through one proxy at most
};

class ProxyPool {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Uniform in [0, 1).
    using Random = std::function<double()>;

    // What changed for a proxy, for the log.
    struct Event {
        enum class Kind { SetAside, Back };
        Kind kind;
        std::size_t proxy;
        std::chrono::milliseconds wait{0}; // with SetAside: until its next check
    };

    struct Tally {
        long long carried = 0; // requests that ended through it
        long long bans = 0;
    };

    ProxyPool(std::size_t count, const ProxyPoolSettings& settings, Random random);

    std::size_t size() const { return proxies_.size(); }

    // The next healthy proxy with a free place after the last one chosen,
    // counted as carrying one more request; none when all are out, held or full.
    std::optional<std::size_t> choose(TimePoint now);
    // How a request through proxy ended; its place is free again. A SetAside
    // when this outcome put it out.
    std::optional<Event> report(std::size_t proxy, ProxyOutcome outcome, TimePoint now,
                                std::chrono::milliseconds retryAfter = {});
    // A place taken by choose() whose request never went or was dropped: free again, counting nothing.
    void release(std::size_t proxy);
    // Out at once (its check failed, or the check at the start did).
    Event setAside(std::size_t proxy, TimePoint now);

    // The set-aside proxies whose check is due, marked as being checked.
    std::vector<std::size_t> dueForCheck(TimePoint now);
    // A check's result: Back, or SetAside for a longer wait.
    Event checked(std::size_t proxy, bool answered, TimePoint now);

    // Whether some proxy can carry requests now or once its hold ends.
    bool anyHealthy() const;
    // The earliest time a hold ends or a check falls due; none when nothing waits.
    std::optional<TimePoint> nextChange(TimePoint now) const;
    // When the first set-aside proxy is due for its check; none when none waits for one.
    std::optional<TimePoint> nextCheck() const;
    // How many proxies are not set aside.
    std::size_t working() const;

    const Tally& tally(std::size_t proxy) const { return proxies_.at(proxy).tally; }

private:
    enum class State { Healthy, Out, Checking };
    struct Proxy {
        State state = State::Healthy;
        double score = 0;
        int timesOut = 0;
        int inFlight = 0;
        TimePoint heldUntil{};
        TimePoint dueAt{};
        Tally tally;
    };

    ProxyPoolSettings settings_;
    Random random_;
    std::vector<Proxy> proxies_;
    std::size_t last_ = 0;
};

// A wait as the log says it: "40 с", "5 мин".
QString WaitText(std::chrono::milliseconds wait);

// The log's line when every proxy of a list is set aside, with the local
// time of the next check.
QString AllProxiesOutText(QTime nextCheck);

} // namespace scraper
