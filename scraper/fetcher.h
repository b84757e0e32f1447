// Several requests in flight over one connection pool: the caller asks for
// URLs ahead, in the order it will want their answers, and takes each answer
// when its turn comes. A thread of the fetcher's own drives the transfers, so
// requests go on while the caller works or is held, and a held fetcher starts
// nothing new. Every request has the same headers, time-outs, proxy, TLS
// checks and one cookie store.
#pragma once

#include "lib/failure.h"
#include "scraper/answers.h"
#include "scraper/httpclient.h"
#include "scraper/proxy.h"
#include "scraper/runsettings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace scraper {

// A whole answer: the body and its Content-Type value.
struct FetchAnswer {
    QByteArray body;
    QByteArray contentType;
};

// How many requests may be in flight: all that are allowed while answers
// come, half as many after a lone failure and one after a ban or a 429/503
// (BackoffOf), and one more for every kClimbAfter answers in a row that succeed.
class InFlightWindow {
public:
    static constexpr int kClimbAfter = 25;

    explicit InFlightWindow(int most);
    int limit() const { return limit_; }
    void succeeded();
    void failed(Backoff backoff);

private:
    int most_;
    int limit_;
    int streak_ = 0;
};

// How a list of proxies takes turns.
struct ProxyRotation {
    QString checkUrl; // asked through a proxy to check it
    // The first wait of a proxy set aside (it doubles each time, up to 120 times this).
    std::chrono::milliseconds firstWait = std::chrono::seconds(30);
    // Where the lines about proxies set aside and back go; called on the fetcher's thread.
    std::function<void(const QString&)> log;
};

class TFetcher {
public:
    using Ticket = quint64;
    // Where a request joins the ones not yet started.
    enum class Place { Back, Front };

    // connections: the most requests in flight and connections open (1 to
    // kMaxConnections). Raises lib::Failure when libcurl cannot be set up.
    TFetcher(const HttpOptions& options, int connections);
    ~TFetcher();
    TFetcher(const TFetcher&) = delete;
    TFetcher& operator=(const TFetcher&) = delete;

    int connections() const;

    // Apply to every request started after them.
    void setProxy(const ProxySetting& proxy); // none when !proxy.use
    // Before the first request: a list the requests spread over, each proxy
    // with its own cookies and connections (ProxyPool decides which carries
    // the next one; a request that met a ban is asked again at once through
    // another). One proxy, or none, is setProxy's.
    void setProxies(const std::vector<ProxySetting>& proxies, const ProxyRotation& rotation);
    // One request to the rotation's check URL through every proxy at once;
    // why each that did not answer within limit failed (none: it answered).
    // Those are set aside until their next check.
    std::vector<std::optional<lib::Failure>> checkProxies(std::chrono::milliseconds limit);
    // Per proxy of a list, in its order: the requests it carried and the bans it met.
    struct ProxyTally {
        QString name;
        long long carried = 0;
        long long bans = 0;
    };
    std::vector<ProxyTally> proxyTallies() const;
    // Of a list: how many proxies are not set aside, and how many there are.
    std::pair<int, int> proxiesWorking() const;
    void setReferer(const QString& url);

    // Whether an answer's Retry-After (a 429 or 503) holds every request for
    // the time it asks; on by default.
    void holdOnRetryAfter(bool on);

    // Asks for url; the answer waits for take(). Thread-safe.
    Ticket request(const QString& url, Place place = Place::Back);
    // Asks for url again ahead of everything waiting, to start once pause has
    // passed since its failure came (the last failure take() raised, when it
    // was url's; else from now): a failed request waiting its pause alone
    // while the others go on.
    Ticket requestAgain(const QString& url, std::chrono::milliseconds pause);
    // Waits for the answer of ticket and forgets the ticket. Raises
    // lib::Failure as the request failed (a Retry-After counted from now), and
    // RequestAborted once abort() has been called.
    FetchAnswer take(Ticket ticket);
    // The answer of ticket without waiting, forgetting the ticket, once it has
    // come and succeeded; none while it is awaited or when it failed, which
    // take() raises at its turn as it would have.
    std::optional<FetchAnswer> takeArrived(Ticket ticket);
    // Forgets a request whose answer is no longer wanted; one in flight is ended.
    void drop(Ticket ticket);

    // Waits until the answer of ticket has come, for take() to have it at
    // once (true; also once aborted or every proxy is out), or until any other
    // answer has come since `answers` was counted (false). answers becomes the
    // count of answers come so far (from 0, the first call returns at once
    // when any answer came before it).
    bool waitAnswer(Ticket ticket, quint64& answers);

    // Requests asked for whose answers have not come: waiting to start or in flight.
    qsizetype unanswered() const;
    // How many of the answers that came last failed, one after another.
    int failedInARow() const;
    // What else is asked for, once the caller has taken a failure: the
    // requests whose answers it has not taken, those of them that failed, and
    // how a list's proxies stand.
    InFlightAtFailure inFlight() const;

    // A held fetcher starts no request; those in flight finish and are kept.
    void hold(bool held);
    // After a failure the caller found in an answer: fewer requests in flight (BackoffOf).
    void backOff(const lib::FailureInfo& failure);
    // Thread-safe: ends every request at once, and every take() from then on
    // raises RequestAborted.
    void abort();
    bool aborted() const;

    struct Counters {
        qint64 started = 0;    // requests sent
        int mostInFlight = 0;  // the most in flight at once
        int limit = 0;         // requests allowed in flight now
        qint64 askedAgain = 0; // requests that met a ban, asked again through another proxy
    };
    Counters counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Requests asked for ahead of their turn, in the order their answers will be
// wanted; each answers one turn whose URL is its own.
class AheadRequests {
public:
    using Ticket = TFetcher::Ticket;

    void add(const QString& url, Ticket ticket) { entries_.emplace_back(url, ticket); }
    bool contains(const QString& url) const;
    // The request whose turn comes first.
    const std::pair<QString, Ticket>* first() const { return entries_.empty() ? nullptr : &entries_.front(); }
    std::size_t size() const { return entries_.size(); }
    // The first request asked for url, if any. The ones asked before it were
    // for turns that have passed: they go to stale.
    std::optional<Ticket> claim(const QString& url, std::vector<Ticket>& stale);

private:
    std::deque<std::pair<QString, Ticket>> entries_;
};

} // namespace scraper
