#include "scraper/fetcher.h"

#include "scraper/answers.h"
#include "scraper/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace scraper {

namespace {

using lib::Failure;
using lib::FailureKind;
using Clock = std::chrono::steady_clock;
using Outcome = std::variant<FetchAnswer, Failure>;

constexpr char kAcceptHeader[] = "Accept: text/html, */*";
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

void InFlightWindow::failed() {
    limit_ = 1;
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

    struct Request {
        QString url;
        bool started = false;
        std::optional<Outcome> outcome;
        Clock::time_point arrived;
    };

    const HttpOptions options;
    const int most;
    // Declared so that the multi handle goes first (closing the pooled
    // connections), then the easy handles, then what they share.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    QByteArray caBundle;
    QString setupError; // why every request must fail (an unusable CaFile)
    std::vector<std::unique_ptr<detail::Transfer>> transfers;
    std::unique_ptr<CURLM, MultiDeleter> multi;

    // The loop thread's own.
    std::unordered_map<detail::Transfer*, Ticket> running;
    std::vector<detail::Transfer*> idle;
    std::unordered_map<detail::Transfer*, int> configApplied;

    // Shared, under the lock.
    mutable std::mutex mutex;
    std::condition_variable answered;
    std::unordered_map<Ticket, Request> requests;
    std::deque<Ticket> queue;
    Ticket lastTicket = 0;
    bool held = false;
    bool quit = false;
    bool aborted = false;
    InFlightWindow window;
    bool retryAfterHolds = true;
    Clock::time_point notBefore; // a Retry-After holds every request
    ProxySetting proxy;
    QString referer;
    int config = 0; // counts changes of proxy and referer
    Counters counters;

    std::thread thread;
};

TFetcher::Impl::Impl(const HttpOptions& opts, int connections)
    : options(opts), most(std::clamp(connections, 1, kMaxConnections)), window(most) {
    detail::InitCurlOnce();
    headers.reset(curl_slist_append(nullptr, kAcceptHeader));
    share.reset(curl_share_init());
    multi.reset(curl_multi_init());
    if (!headers || !share || !multi)
        throw Failure(QStringLiteral("Не удалось создать HTTP-клиент"));
    // One cookie store, name cache and TLS session cache for every
    // connection. The connection pool is the multi handle's own, which
    // keeps its per-host limit (a pool in the share would escape it).
    for (const curl_lock_data data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, data);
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
    for (int i = 0; i < most; ++i) {
        transfers.push_back(
            std::make_unique<detail::Transfer>(options, share.get(), headers.get(), caBundle));
        idle.push_back(transfers.back().get());
    }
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

void TFetcher::Impl::settle(detail::Transfer* transfer, Outcome outcome, Clock::time_point now) {
    const auto place = running.find(transfer);
    if (place == running.end())
        return;
    const Ticket ticket = place->second;
    running.erase(place);
    idle.push_back(transfer);
    if (const auto* failure = std::get_if<Failure>(&outcome)) {
        window.failed();
        if (const int waitMs = AskedWaitMs(failure->info()); waitMs > 0 && retryAfterHolds)
            notBefore = std::max(notBefore, now + std::chrono::milliseconds(waitMs));
    } else {
        window.succeeded();
    }
    const auto it = requests.find(ticket);
    if (it == requests.end())
        return; // dropped meanwhile
    it->second.outcome = std::move(outcome);
    it->second.arrived = now;
}

void TFetcher::Impl::endUnwanted() {
    for (auto it = running.begin(); it != running.end();) {
        if (aborted || !requests.contains(it->second)) {
            // Removing the handle ends its transfer at once.
            curl_multi_remove_handle(multi.get(), it->first->handle());
            idle.push_back(it->first);
            it = running.erase(it);
        } else {
            ++it;
        }
    }
    if (aborted)
        queue.clear();
}

void TFetcher::Impl::startDue(Clock::time_point now) {
    while (!aborted && !held && now >= notBefore && static_cast<int>(running.size()) < window.limit() &&
           !queue.empty() && !idle.empty()) {
        const Ticket ticket = queue.front();
        queue.pop_front();
        const auto it = requests.find(ticket);
        if (it == requests.end())
            continue;
        Request& request = it->second;
        request.started = true;
        if (!setupError.isEmpty()) {
            request.outcome = Failure(setupError, FailureKind::CaFile);
            request.arrived = now;
            continue;
        }
        detail::Transfer* transfer = idle.back();
        try {
            // The proxy and referer change only between runs' steps, rarely:
            // read under the lock held here.
            int& applied = configApplied[transfer];
            if (applied != config) {
                transfer->setProxy(proxy);
                transfer->setReferer(referer);
                applied = config;
            }
            transfer->begin(request.url);
        } catch (const Failure& failure) {
            request.outcome = failure;
            request.arrived = now;
            continue;
        }
        if (curl_multi_add_handle(multi.get(), transfer->handle()) != CURLM_OK) {
            request.outcome =
                Failure(QStringLiteral("Не удалось начать запрос: ") + request.url, FailureKind::Other);
            request.arrived = now;
            continue;
        }
        idle.pop_back();
        running.emplace(transfer, ticket);
        ++counters.started;
        counters.mostInFlight = std::max(counters.mostInFlight, static_cast<int>(running.size()));
    }
}

void TFetcher::Impl::loop() {
    std::vector<std::pair<detail::Transfer*, Outcome>> ended;
    std::unique_lock lock(mutex);
    while (!quit) {
        endUnwanted();
        startDue(Clock::now());
        answered.notify_all();
        lock.unlock();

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
    d_->proxy = proxy;
    ++d_->config;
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

TFetcher::Ticket TFetcher::request(const QString& url, Place place) {
    Ticket ticket = 0;
    {
        const std::lock_guard lock(d_->mutex);
        ticket = ++d_->lastTicket;
        d_->requests.emplace(ticket, Impl::Request{url, false, std::nullopt, {}});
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
        return d_->aborted || it == d_->requests.end() || it->second.outcome.has_value();
    });
    const auto it = d_->requests.find(ticket);
    if (d_->aborted || it == d_->requests.end()) {
        if (it != d_->requests.end())
            d_->requests.erase(it);
        throw RequestAborted();
    }
    Outcome outcome = std::move(*it->second.outcome);
    const Clock::time_point arrived = it->second.arrived;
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

void TFetcher::backOff() {
    const std::lock_guard lock(d_->mutex);
    d_->window.failed();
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

qsizetype TFetcher::unanswered() const {
    const std::lock_guard lock(d_->mutex);
    return std::count_if(d_->requests.begin(), d_->requests.end(),
                         [](const auto& request) { return !request.second.outcome; });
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
