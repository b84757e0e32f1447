#include "scraper/fetcher.h"

#include "scraper/answers.h"
#include "scraper/proxypool.h"
#include "scraper/transfer.h"

#include <QDateTime>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace scraper {

namespace {

using lib::Failure;
using lib::FailureKind;
using Clock = std::chrono::steady_clock;
using Outcome = std::variant<FetchAnswer, Failure>;

constexpr char kAcceptHeader[] = "Accept: text/html, */*";
// The longest wait of a proxy set aside, in first waits: an hour after 30 s.
constexpr int kLongestWaitTimes = 120;
constexpr int kIdlePollMs = 5000;

struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, kIdlePollMs));
}

} // namespace

InFlightWindow::InFlightWindow(int most) : most_(std::max(1, most)), limit_(most_) {}

void InFlightWindow::succeeded() {
    if (limit_ < most_ && ++streak_ >= kClimbAfter) {
        ++limit_;
        streak_ = 0;
    }
}

void InFlightWindow::failed(Backoff backoff) {
    limit_ = backoff == Backoff::Halve ? std::max(1, limit_ / 2) : 1;
    streak_ = 0;
}

struct TFetcher::Impl {
    Impl(const HttpOptions& options, int connections);
    ~Impl();

    void loop();
    // Loop thread, under the lock: starts what is due; ends what was dropped
    // or aborted.
    void startDue(Clock::time_point now);
    void endUnwanted();
    void settle(detail::Transfer* transfer, Outcome outcome, Clock::time_point now);
    // Whether the pool takes the request that met a ban or a Retry-After
    // back, to be asked again at once through another proxy.
    bool askAgain(std::size_t route, const Outcome& outcome, Clock::time_point now);
    // Starts ticket on an idle transfer of route; false when it has none.
    bool startOn(std::size_t route, Ticket ticket, Clock::time_point now);
    void addRoute(const ProxySetting& proxy);
    void say(const ProxyPool::Event& event, bool afterCheck, Clock::time_point now);
    // The earliest time a request waiting its pause alone may start; none when none waits.
    std::optional<Clock::time_point> nextStart(Clock::time_point now) const;

    struct Request {
        QString url;
        bool started = false;
        std::optional<Outcome> outcome;
        Clock::time_point arrived;
        std::optional<std::size_t> through; // past the pool: a proxy's check
        bool poolCheck = false;             // a set-aside proxy's check: its outcome is the pool's
        Clock::time_point startAt{};        // not started before (a failed request waiting its pause)
    };

    // One proxy (or none) with its own cookies and connections.
    struct Route {
        ProxySetting proxy;
        std::unique_ptr<CURLSH, ShareDeleter> share;
        std::vector<detail::Transfer*> idle; // the loop thread's, under the lock
    };

    const HttpOptions options;
    const int most;
    // Declared so that the multi handle goes first (closing the pooled
    // connections), then the easy handles, then what they share.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::vector<Route> routes;
    QByteArray caBundle;
    QString setupError; // why every request must fail (an unusable CaFile)
    std::vector<std::unique_ptr<detail::Transfer>> transfers;
    std::unique_ptr<CURLM, MultiDeleter> multi;

    // The loop thread's own.
    std::unordered_map<detail::Transfer*, Ticket> running;
    std::unordered_map<detail::Transfer*, int> configApplied;
    std::unordered_map<detail::Transfer*, std::size_t> routeOf; // under the lock
    std::unordered_set<detail::Transfer*> pooled; // carrying a request the pool chose a proxy for

    // Shared, under the lock.
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::unordered_map<Ticket, Request> requests;
    std::deque<Ticket> queue;
    std::deque<Ticket> checks;       // started before the queue, past the window
    std::unique_ptr<ProxyPool> pool; // with two proxies or more
    QString checkUrl;
    bool allOutSaid = false;       // every proxy went out; until one is back
    std::optional<Failure> allOut; // the failure that says so, for the next take()
    bool allOutLogged = false;     // the log has said so; until one is back
    // The last failure take() raised: its URL and when it came.
    std::optional<std::pair<QString, Clock::time_point>> lastFailure;
    std::function<void(const QString&)> log;
    std::vector<QString> said; // log lines to hand over once the lock is let go
    Ticket lastTicket = 0;
    quint64 answersCame = 0; // answers settled, for waitAnswer()
    int failedInARow = 0;    // of the latest answers settled
    bool held = false;
    bool quit = false;
    bool aborted = false;
    InFlightWindow window;
    bool retryAfterHolds = true;
    Clock::time_point notBefore; // a Retry-After holds every request
    QString referer;
    int config = 0; // counts changes of proxy and referer
    Counters counters;

    std::thread thread;
};

TFetcher::Impl::Impl(const HttpOptions& opts, int connections)
    : options(opts), most(std::clamp(connections, 1, kMaxConnections)), window(most) {
    detail::InitCurlOnce();
    headers.reset(curl_slist_append(nullptr, kAcceptHeader));
    multi.reset(curl_multi_init());
    if (!headers || !multi)
        throw Failure(QStringLiteral("Не удалось создать HTTP-клиент"));
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(most));
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(most));
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(most));

    if (!options.caFile.isEmpty()) {
        std::variant<QByteArray, QString> roots = detail::TrustedRootsWith(options.caFile);
        if (auto* bundle = std::get_if<QByteArray>(&roots))
            caBundle = std::move(*bundle);
        else
            setupError = std::get<QString>(roots);
    }
    addRoute(ProxySetting{});
    thread = std::thread([this] { loop(); });
}

TFetcher::Impl::~Impl() {
    {
        const std::lock_guard lock(mutex);
        quit = true;
    }
    curl_multi_wakeup(multi.get());
    thread.join();
}

void TFetcher::Impl::addRoute(const ProxySetting& proxy) {
    Route route{proxy, std::unique_ptr<CURLSH, ShareDeleter>(curl_share_init()), {}};
    if (!route.share)
        throw Failure(QStringLiteral("Не удалось создать HTTP-клиент"));
    // One cookie store, name cache and TLS session cache for the connections
    // of one proxy, so the board sees each proxy as its own visitor. The
    // connection pool is the multi handle's own, which keeps its per-host
    // limit (a pool in the share would escape it).
    for (const curl_lock_data data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
        curl_share_setopt(route.share.get(), CURLSHOPT_SHARE, data);
    for (int i = 0; i < most; ++i) {
        transfers.push_back(
            std::make_unique<detail::Transfer>(options, route.share.get(), headers.get(), caBundle));
        route.idle.push_back(transfers.back().get());
        routeOf[transfers.back().get()] = routes.size();
    }
    routes.push_back(std::move(route));
}

void TFetcher::Impl::say(const ProxyPool::Event& event, bool afterCheck, Clock::time_point now) {
    const QString name = ProxyName(routes.at(event.proxy).proxy);
    if (event.kind == ProxyPool::Event::Kind::Back) {
        allOutSaid = false;
        allOut.reset();
        allOutLogged = false;
        said.push_back(QStringLiteral("Прокси %1 снова работает").arg(name));
        return;
    }
    if (afterCheck) {
        said.push_back(
            QStringLiteral("Прокси %1 всё ещё не отвечает как следует, следующая проверка через %2")
                .arg(name, WaitText(event.wait)));
    } else {
        said.push_back(QStringLiteral("Прокси %1 отклонён сайтом, следующая проверка через %2")
                           .arg(name, WaitText(event.wait)));
    }
    if (!pool->anyHealthy() && !allOutLogged) {
        allOutLogged = true;
        const auto untilCheck =
            std::chrono::ceil<std::chrono::milliseconds>(pool->nextCheck().value_or(now) - now);
        said.push_back(AllProxiesOutText(QDateTime::currentDateTime().addMSecs(untilCheck.count()).time()));
    }
}

std::optional<Clock::time_point> TFetcher::Impl::nextStart(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const Ticket ticket : queue) {
        const auto it = requests.find(ticket);
        if (it != requests.end() && it->second.startAt > now && (!next || it->second.startAt < *next))
            next = it->second.startAt;
    }
    return next;
}

bool TFetcher::Impl::askAgain(std::size_t route, const Outcome& outcome, Clock::time_point now) {
    const auto* failure = std::get_if<Failure>(&outcome);
    const ProxyOutcome kind = ClassifyOutcome(failure ? &failure->info() : nullptr);
    const std::chrono::milliseconds wait(failure ? AskedWaitMs(failure->info()) : 0);
    if (const std::optional<ProxyPool::Event> event = pool->report(route, kind, now, wait))
        say(*event, false, now);
    if (kind != ProxyOutcome::Ban && kind != ProxyOutcome::RetryAfter)
        return false;
    if (aborted)
        return false;
    // Every proxy out: the request waits for the first one back all the
    // same, and the caller's next take() learns it by this failure, for its
    // error pause.
    if (!pool->anyHealthy() && !allOutSaid) {
        allOutSaid = true;
        allOut = *failure;
    }
    return true;
}

void TFetcher::Impl::settle(detail::Transfer* transfer, Outcome outcome, Clock::time_point now) {
    const auto place = running.find(transfer);
    if (place == running.end())
        return;
    const Ticket ticket = place->second;
    running.erase(place);
    const std::size_t route = routeOf.at(transfer);
    routes[route].idle.push_back(transfer);
    const auto it = requests.find(ticket);
    Request* request = it == requests.end() ? nullptr : &it->second; // none: dropped meanwhile
    if (pool) {
        if (request && request->poolCheck) {
            say(pool->checked(route, !std::holds_alternative<Failure>(outcome), now), true, now);
            requests.erase(it);
            return;
        }
        if (pooled.erase(transfer)) {
            if (askAgain(route, outcome, now) && request) {
                request->started = false;
                queue.push_front(ticket);
                ++counters.askedAgain;
                return;
            }
        }
    }
    if (const auto* failure = std::get_if<Failure>(&outcome)) {
        window.failed(BackoffOf(failure->info()));
        ++failedInARow;
        if (const int waitMs = AskedWaitMs(failure->info()); waitMs > 0 && retryAfterHolds && !pool)
            notBefore = std::max(notBefore, now + std::chrono::milliseconds(waitMs));
    } else {
        window.succeeded();
        failedInARow = 0;
    }
    if (!request)
        return;
    request->outcome = std::move(outcome);
    request->arrived = now;
    ++answersCame;
}

void TFetcher::Impl::endUnwanted() {
    for (auto it = running.begin(); it != running.end();) {
        if (aborted || !requests.contains(it->second)) {
            // Removing the handle ends its transfer at once.
            curl_multi_remove_handle(multi.get(), it->first->handle());
            const std::size_t route = routeOf.at(it->first);
            routes[route].idle.push_back(it->first);
            if (pooled.erase(it->first))
                pool->release(route);
            it = running.erase(it);
        } else {
            ++it;
        }
    }
    if (aborted) {
        queue.clear();
        checks.clear();
    }
}

bool TFetcher::Impl::startOn(std::size_t route, Ticket ticket, Clock::time_point now) {
    Route& r = routes[route];
    if (r.idle.empty())
        return false;
    Request& request = requests.at(ticket);
    request.started = true;
    const bool chosen = pool && !request.through;
    // Ended before it began: the place the pool gave it is free again.
    const auto endedAtOnce = [&](Failure failure) {
        request.outcome = std::move(failure);
        request.arrived = now;
        if (chosen)
            pool->release(route);
        return true;
    };
    if (!setupError.isEmpty())
        return endedAtOnce(Failure(setupError, FailureKind::CaFile));
    detail::Transfer* transfer = r.idle.back();
    try {
        // The proxies and referer change only between runs' steps, rarely:
        // read under the lock held here.
        int& applied = configApplied[transfer];
        if (applied != config) {
            transfer->setProxy(r.proxy);
            transfer->setReferer(referer);
            applied = config;
        }
        transfer->begin(request.url);
    } catch (const Failure& failure) {
        return endedAtOnce(failure);
    }
    if (curl_multi_add_handle(multi.get(), transfer->handle()) != CURLM_OK)
        return endedAtOnce(
            Failure(QStringLiteral("Не удалось начать запрос: ") + request.url, FailureKind::Other));
    r.idle.pop_back();
    running.emplace(transfer, ticket);
    if (chosen)
        pooled.insert(transfer);
    ++counters.started;
    counters.mostInFlight = std::max(counters.mostInFlight, static_cast<int>(running.size()));
    return true;
}

void TFetcher::Impl::startDue(Clock::time_point now) {
    if (aborted || held)
        return;
    if (pool)
        for (const std::size_t route : pool->dueForCheck(now)) {
            const Ticket ticket = ++lastTicket;
            requests.emplace(ticket, Request{checkUrl, false, std::nullopt, {}, route, true});
            checks.push_back(ticket);
        }
    for (auto it = checks.begin(); it != checks.end();) {
        const auto request = requests.find(*it);
        if (request == requests.end() || startOn(*request->second.through, *it, now))
            it = checks.erase(it);
        else
            ++it;
    }
    // A request waiting its pause alone stays in its place, and those behind it go.
    for (auto it = queue.begin();
         now >= notBefore && static_cast<int>(running.size()) < window.limit() && it != queue.end();) {
        const auto request = requests.find(*it);
        if (request == requests.end()) {
            it = queue.erase(it);
            continue;
        }
        if (request->second.startAt > now) {
            ++it;
            continue;
        }
        std::size_t route = 0;
        if (pool) {
            const std::optional<std::size_t> chosen = pool->choose(now);
            if (!chosen)
                break;
            route = *chosen;
        }
        if (!startOn(route, *it, now)) {
            if (pool)
                pool->release(route);
            break;
        }
        it = queue.erase(it);
    }
}

void TFetcher::Impl::loop() {
    std::vector<std::pair<detail::Transfer*, Outcome>> ended;
    std::unique_lock lock(mutex);
    while (!quit) {
        endUnwanted();
        startDue(Clock::now());
        answered.notify_all();
        std::vector<QString> lines;
        lines.swap(said);
        lock.unlock();
        for (const QString& line : lines)
            log(line);

        int stillRunning = 0;
        const CURLMcode performed = curl_multi_perform(multi.get(), &stillRunning);
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            void* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            auto* transfer = static_cast<detail::Transfer*>(owner);
            if (running.contains(transfer))
                ended.emplace_back(transfer, transfer->finish(message->data.result));
        }
        int waitMs = kIdlePollMs;
        for (const auto& [transfer, ticket] : running) {
            if (std::any_of(ended.begin(), ended.end(),
                            [t = transfer](const auto& e) { return e.first == t; }))
                continue;
            if (performed != CURLM_OK) {
                ended.emplace_back(
                    transfer,
                    Failure(QStringLiteral("Сбой HTTP-клиента (%1): %2")
                                .arg(QString::fromUtf8(curl_multi_strerror(performed)), transfer->url())));
                continue;
            }
            std::variant<int, Failure> check = transfer->nextCheck();
            if (const int* ms = std::get_if<int>(&check))
                waitMs = std::min(waitMs, *ms);
            else
                ended.emplace_back(transfer, std::get<Failure>(std::move(check)));
        }
        for (const auto& e : ended)
            curl_multi_remove_handle(multi.get(), e.first->handle());

        lock.lock();
        const Clock::time_point now = Clock::now();
        for (auto& [transfer, outcome] : ended)
            settle(transfer, std::move(outcome), now);
        const bool settled = !ended.empty();
        ended.clear();
        if (settled || quit || aborted)
            continue; // start what the freed places allow before waiting
        if (!queue.empty() && !held && notBefore > now)
            waitMs = std::min(waitMs, MillisecondsUntil(notBefore, now));
        if (!held)
            if (const std::optional<Clock::time_point> next = nextStart(now))
                waitMs = std::min(waitMs, MillisecondsUntil(*next, now));
        if (pool)
            if (const std::optional<Clock::time_point> next = pool->nextChange(now))
                waitMs = std::min(waitMs, MillisecondsUntil(*next, now));
        lock.unlock();
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
        lock.lock();
    }
    for (const auto& [transfer, ticket] : running)
        curl_multi_remove_handle(multi.get(), transfer->handle());
    running.clear();
}

TFetcher::TFetcher(const HttpOptions& options, int connections)
    : d_(std::make_unique<Impl>(options, connections)) {}

TFetcher::~TFetcher() = default;

int TFetcher::connections() const {
    return d_->most;
}

void TFetcher::setProxy(const ProxySetting& proxy) {
    if (proxy.use && !proxy.valid)
        throw Failure(QStringLiteral("Неверный прокси: %1:%2").arg(proxy.host).arg(proxy.port));
    const std::lock_guard lock(d_->mutex);
    d_->routes.front().proxy = proxy;
    ++d_->config;
}

void TFetcher::setProxies(const std::vector<ProxySetting>& proxies, const ProxyRotation& rotation) {
    if (proxies.size() < 2) {
        setProxy(proxies.empty() ? ProxySetting{} : proxies.front());
        return;
    }
    for (const ProxySetting& proxy : proxies)
        if (proxy.use && !proxy.valid)
            throw Failure(QStringLiteral("Неверный прокси: %1:%2").arg(proxy.host).arg(proxy.port));
    const std::lock_guard lock(d_->mutex);
    d_->routes.front().proxy = proxies.front();
    for (std::size_t i = 1; i < proxies.size(); ++i)
        d_->addRoute(proxies[i]);
    ++d_->config;
    ProxyPoolSettings settings;
    settings.firstWait = rotation.firstWait;
    settings.longestWait = rotation.firstWait * kLongestWaitTimes;
    settings.perProxy = d_->most;
    d_->pool = std::make_unique<ProxyPool>(
        proxies.size(), settings, [engine = std::make_shared<std::mt19937>(std::random_device{}())] {
            return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
        });
    d_->checkUrl = rotation.checkUrl;
    d_->log = rotation.log ? rotation.log : [](const QString&) {};
}

std::vector<std::optional<Failure>> TFetcher::checkProxies(std::chrono::milliseconds limit) {
    std::vector<Ticket> tickets;
    {
        const std::lock_guard lock(d_->mutex);
        for (std::size_t route = 0; route < d_->routes.size(); ++route) {
            const Ticket ticket = ++d_->lastTicket;
            d_->requests.emplace(ticket, Impl::Request{d_->checkUrl, false, std::nullopt, {}, route, false});
            d_->checks.push_back(ticket);
            tickets.push_back(ticket);
        }
    }
    curl_multi_wakeup(d_->multi.get());
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<std::optional<Failure>> failures;
    std::unique_lock lock(d_->mutex);
    for (const Ticket ticket : tickets) {
        d_->answered.wait_until(lock, deadline, [&] {
            const auto it = d_->requests.find(ticket);
            return d_->aborted || it == d_->requests.end() || it->second.outcome.has_value();
        });
        const auto it = d_->requests.find(ticket);
        if (d_->aborted)
            throw RequestAborted();
        if (it == d_->requests.end() || !it->second.outcome)
            failures.emplace_back(Failure(QStringLiteral("нет ответа за %1 с").arg(limit.count() / 1000),
                                          FailureKind::TimedOut));
        else if (const auto* failure = std::get_if<Failure>(&*it->second.outcome))
            failures.emplace_back(*failure);
        else
            failures.emplace_back();
        if (it != d_->requests.end())
            d_->requests.erase(it);
    }
    if (d_->pool)
        for (std::size_t route = 0; route < failures.size(); ++route)
            if (failures[route])
                d_->pool->setAside(route, Clock::now());
    lock.unlock();
    curl_multi_wakeup(d_->multi.get());
    return failures;
}

std::vector<TFetcher::ProxyTally> TFetcher::proxyTallies() const {
    const std::lock_guard lock(d_->mutex);
    std::vector<ProxyTally> tallies;
    if (!d_->pool)
        return tallies;
    for (std::size_t route = 0; route < d_->routes.size(); ++route) {
        const ProxyPool::Tally& tally = d_->pool->tally(route);
        tallies.push_back({ProxyName(d_->routes[route].proxy), tally.carried, tally.bans});
    }
    return tallies;
}

std::pair<int, int> TFetcher::proxiesWorking() const {
    const std::lock_guard lock(d_->mutex);
    if (!d_->pool)
        return {0, 0};
    return {static_cast<int>(d_->pool->working()), static_cast<int>(d_->pool->size())};
}

void TFetcher::setReferer(const QString& url) {
    const std::lock_guard lock(d_->mutex);
    d_->referer = url;
    ++d_->config;
}

void TFetcher::holdOnRetryAfter(bool on) {
    const std::lock_guard lock(d_->mutex);
    d_->retryAfterHolds = on;
}

TFetcher::Ticket TFetcher::requestAgain(const QString& url, std::chrono::milliseconds pause) {
    Ticket ticket = 0;
    {
        const std::lock_guard lock(d_->mutex);
        const Clock::time_point failed =
            d_->lastFailure && d_->lastFailure->first == url ? d_->lastFailure->second : Clock::now();
        d_->lastFailure.reset();
        ticket = ++d_->lastTicket;
        Impl::Request request{url, false, std::nullopt, {}, std::nullopt, false};
        request.startAt = failed + pause;
        d_->requests.emplace(ticket, std::move(request));
        d_->queue.push_front(ticket);
    }
    curl_multi_wakeup(d_->multi.get());
    return ticket;
}

TFetcher::Ticket TFetcher::request(const QString& url, Place place) {
    Ticket ticket = 0;
    {
        const std::lock_guard lock(d_->mutex);
        ticket = ++d_->lastTicket;
        d_->requests.emplace(ticket, Impl::Request{url, false, std::nullopt, {}, std::nullopt, false});
        if (place == Place::Front)
            d_->queue.push_front(ticket);
        else
            d_->queue.push_back(ticket);
    }
    curl_multi_wakeup(d_->multi.get());
    return ticket;
}

FetchAnswer TFetcher::take(Ticket ticket) {
    std::unique_lock lock(d_->mutex);
    d_->answered.wait(lock, [&] {
        const auto it = d_->requests.find(ticket);
        return d_->aborted || it == d_->requests.end() || it->second.outcome.has_value() || d_->allOut;
    });
    const auto it = d_->requests.find(ticket);
    d_->lastFailure.reset();
    if (!d_->aborted && it != d_->requests.end() && !it->second.outcome && d_->allOut) {
        // Asked again once the caller has paused; this ticket is done with.
        const Failure failure = std::move(*d_->allOut);
        d_->allOut.reset();
        d_->requests.erase(it);
        throw failure;
    }
    if (d_->aborted || it == d_->requests.end()) {
        if (it != d_->requests.end())
            d_->requests.erase(it);
        throw RequestAborted();
    }
    Outcome outcome = std::move(*it->second.outcome);
    const Clock::time_point arrived = it->second.arrived;
    if (std::holds_alternative<Failure>(outcome))
        d_->lastFailure.emplace(it->second.url, arrived);
    d_->requests.erase(it);
    lock.unlock();

    if (auto* answer = std::get_if<FetchAnswer>(&outcome))
        return std::move(*answer);
    const Failure& failure = std::get<Failure>(outcome);
    lib::FailureInfo info = failure.info();
    // The wait an answer asked for counts from its arrival, not from its turn.
    if (info.retryAfter) {
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - arrived);
        info.retryAfter = std::max(std::chrono::seconds(0), *info.retryAfter - waited);
        throw Failure(failure.text(), info);
    }
    throw failure;
}

std::optional<FetchAnswer> TFetcher::takeArrived(Ticket ticket) {
    const std::lock_guard lock(d_->mutex);
    const auto it = d_->requests.find(ticket);
    if (d_->aborted || it == d_->requests.end() || !it->second.outcome)
        return std::nullopt;
    auto* answer = std::get_if<FetchAnswer>(&*it->second.outcome);
    if (!answer)
        return std::nullopt;
    FetchAnswer taken = std::move(*answer);
    d_->requests.erase(it);
    return taken;
}

void TFetcher::drop(Ticket ticket) {
    {
        const std::lock_guard lock(d_->mutex);
        d_->requests.erase(ticket);
    }
    curl_multi_wakeup(d_->multi.get());
}

void TFetcher::hold(bool held) {
    {
        const std::lock_guard lock(d_->mutex);
        d_->held = held;
    }
    curl_multi_wakeup(d_->multi.get());
}

void TFetcher::backOff(const lib::FailureInfo& failure) {
    const std::lock_guard lock(d_->mutex);
    d_->window.failed(BackoffOf(failure));
}

void TFetcher::abort() {
    {
        const std::lock_guard lock(d_->mutex);
        d_->aborted = true;
    }
    d_->answered.notify_all();
    curl_multi_wakeup(d_->multi.get());
}

bool TFetcher::aborted() const {
    const std::lock_guard lock(d_->mutex);
    return d_->aborted;
}

bool TFetcher::waitAnswer(Ticket ticket, quint64& answers) {
    std::unique_lock lock(d_->mutex);
    bool came = false;
    d_->answered.wait(lock, [&] {
        const auto it = d_->requests.find(ticket);
        came = d_->aborted || it == d_->requests.end() || it->second.outcome.has_value() || d_->allOut;
        return came || d_->answersCame != answers;
    });
    answers = d_->answersCame;
    return came;
}

int TFetcher::failedInARow() const {
    const std::lock_guard lock(d_->mutex);
    return d_->failedInARow;
}

qsizetype TFetcher::unanswered() const {
    const std::lock_guard lock(d_->mutex);
    return std::count_if(d_->requests.begin(), d_->requests.end(),
                         [](const auto& request) { return !request.second.outcome; });
}

InFlightAtFailure TFetcher::inFlight() const {
    const std::lock_guard lock(d_->mutex);
    InFlightAtFailure inFlight;
    inFlight.asksAhead = d_->most > 1;
    for (const auto& [ticket, request] : d_->requests) {
        if (request.through)
            continue; // a proxy's check
        ++inFlight.others;
        if (request.outcome && std::holds_alternative<Failure>(*request.outcome))
            ++inFlight.othersFailed;
    }
    if (d_->pool)
        inFlight.proxies = d_->pool->anyHealthy() ? InFlightAtFailure::Proxies::SomeHealthy
                                                  : InFlightAtFailure::Proxies::AllOut;
    return inFlight;
}

TFetcher::Counters TFetcher::counters() const {
    const std::lock_guard lock(d_->mutex);
    Counters counters = d_->counters;
    counters.limit = d_->window.limit();
    return counters;
}

bool AheadRequests::contains(const QString& url) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == url; });
}

std::optional<AheadRequests::Ticket> AheadRequests::claim(const QString& url, std::vector<Ticket>& stale) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == url; });
    if (found == entries_.end())
        return std::nullopt;
    const Ticket ticket = found->second;
    for (auto it = entries_.begin(); it != found; ++it)
        stale.push_back(it->second);
    entries_.erase(entries_.begin(), std::next(found));
    return ticket;
}

} // namespace scraper
