// Several requests in flight over one connection pool: the caller asks for
// URLs ahead, in the order it will want their answers, and takes each answer
// when its turn comes. A thread of the fetcher's own drives the transfers, so
// requests go on while the caller works or is held, and a held fetcher starts
// nothing new. Every request has the same headers, time-outs, proxy, TLS
// checks and one cookie store.
#pragma once

#include "lib/failure.h"
#include "scraper/httpclient.h"
#include "scraper/proxy.h"
#include "scraper/runsettings.h"

#include <QByteArray>
#include <QString>

#include <deque>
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
// come, one after a failure, and one more for every kClimbAfter answers in a
// row that succeed.
class InFlightWindow {
public:
    static constexpr int kClimbAfter = 25;

    explicit InFlightWindow(int most);
    int limit() const { return limit_; }
    void succeeded();
    void failed();

private:
    int most_;
    int limit_;
    int streak_ = 0;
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
    void setReferer(const QString& url);

    // Whether an answer's Retry-After (a 429 or 503) holds every request for
    // the time it asks; on by default.
    void holdOnRetryAfter(bool on);

    // Asks for url; the answer waits for take(). Thread-safe.
    Ticket request(const QString& url, Place place = Place::Back);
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

    // Requests asked for whose answers have not come: waiting to start or in flight.
    qsizetype unanswered() const;

    // A held fetcher starts no request; those in flight finish and are kept.
    void hold(bool held);
    // After a failure the caller found in an answer: back to one request in flight.
    void backOff();
    // Thread-safe: ends every request at once, and every take() from then on
    // raises RequestAborted.
    void abort();
    bool aborted() const;

    struct Counters {
        qint64 started = 0;   // requests sent
        int mostInFlight = 0; // the most in flight at once
        int limit = 0;        // requests allowed in flight now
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
