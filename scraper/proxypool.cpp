#include "scraper/proxypool.h"

#include <algorithm>
#include <cmath>

namespace scraper {

using lib::FailureKind;
using std::chrono::milliseconds;

ProxyOutcome ClassifyOutcome(const lib::FailureInfo* failure) {
    if (!failure)
        return ProxyOutcome::Success;
    switch (failure->kind) {
    case FailureKind::HumanCheck:
    case FailureKind::ProxyLogin:
    case FailureKind::NoConnection:
        return ProxyOutcome::Ban;
    case FailureKind::TimedOut:
    case FailureKind::BrokenAnswer:
    case FailureKind::TlsRefused:
        return ProxyOutcome::Soft;
    case FailureKind::HttpStatus: {
        const int status = failure->httpStatus;
        if ((status == 429 || status == 503) && failure->retryAfter)
            return ProxyOutcome::RetryAfter;
        if (status == 401 || status == 403 || status == 407 || status == 429)
            return ProxyOutcome::Ban;
        return status >= 500 ? ProxyOutcome::Soft : ProxyOutcome::Neutral;
    }
    default:
        return ProxyOutcome::Neutral;
    }
}

ProxyPool::ProxyPool(std::size_t count, const ProxyPoolSettings& settings, Random random)
    : settings_(settings), random_(std::move(random)), proxies_(count), last_(count ? count - 1 : 0) {
    settings_.perProxy = std::max(1, settings_.perProxy);
}

std::optional<std::size_t> ProxyPool::choose(TimePoint now) {
    for (std::size_t step = 1; step <= proxies_.size(); ++step) {
        const std::size_t i = (last_ + step) % proxies_.size();
        Proxy& p = proxies_[i];
        if (p.state == State::Healthy && p.heldUntil <= now && p.inFlight < settings_.perProxy) {
            ++p.inFlight;
            last_ = i;
            return i;
        }
    }
    return std::nullopt;
}

std::optional<ProxyPool::Event> ProxyPool::report(std::size_t proxy, ProxyOutcome outcome, TimePoint now,
                                                  milliseconds retryAfter) {
    Proxy& p = proxies_.at(proxy);
    p.inFlight = std::max(0, p.inFlight - 1);
    ++p.tally.carried;
    switch (outcome) {
    case ProxyOutcome::Success:
        p.score = std::max(0.0, p.score + settings_.successScore);
        return std::nullopt;
    case ProxyOutcome::Ban:
        ++p.tally.bans;
        p.score += settings_.banScore;
        break;
    case ProxyOutcome::Soft:
        p.score += settings_.banScore / 2;
        break;
    case ProxyOutcome::RetryAfter:
        p.heldUntil = std::max(p.heldUntil, now + retryAfter);
        return std::nullopt;
    case ProxyOutcome::Neutral:
        return std::nullopt;
    }
    // Requests still in flight when it went out end here too: once out is enough.
    if (p.state != State::Healthy || p.score < settings_.outAt)
        return std::nullopt;
    return setAside(proxy, now);
}

void ProxyPool::release(std::size_t proxy) {
    Proxy& p = proxies_.at(proxy);
    p.inFlight = std::max(0, p.inFlight - 1);
}

ProxyPool::Event ProxyPool::setAside(std::size_t proxy, TimePoint now) {
    Proxy& p = proxies_.at(proxy);
    const double growth = std::ldexp(1.0, std::min(p.timesOut, 30));
    const double base = std::min(static_cast<double>(settings_.longestWait.count()),
                                 static_cast<double>(settings_.firstWait.count()) * growth);
    const milliseconds wait(std::llround(base * (0.5 + random_())));
    p.state = State::Out;
    p.score = 0;
    ++p.timesOut;
    p.dueAt = now + wait;
    return Event{Event::Kind::SetAside, proxy, wait};
}

std::vector<std::size_t> ProxyPool::dueForCheck(TimePoint now) {
    std::vector<std::size_t> due;
    for (std::size_t i = 0; i < proxies_.size(); ++i)
        if (proxies_[i].state == State::Out && proxies_[i].dueAt <= now) {
            proxies_[i].state = State::Checking;
            due.push_back(i);
        }
    return due;
}

ProxyPool::Event ProxyPool::checked(std::size_t proxy, bool answered, TimePoint now) {
    if (!answered)
        return setAside(proxy, now);
    Proxy& p = proxies_.at(proxy);
    p.state = State::Healthy;
    p.score = 0;
    return Event{Event::Kind::Back, proxy, {}};
}

bool ProxyPool::anyHealthy() const {
    return std::any_of(proxies_.begin(), proxies_.end(),
                       [](const Proxy& p) { return p.state == State::Healthy; });
}

std::optional<ProxyPool::TimePoint> ProxyPool::nextChange(TimePoint now) const {
    std::optional<TimePoint> next;
    const auto consider = [&](TimePoint when) {
        if (when > now && (!next || when < *next))
            next = when;
    };
    for (const Proxy& p : proxies_) {
        if (p.state == State::Healthy)
            consider(p.heldUntil);
        else if (p.state == State::Out)
            consider(std::max(p.dueAt, now + milliseconds(1)));
    }
    return next;
}

std::optional<ProxyPool::TimePoint> ProxyPool::nextCheck() const {
    std::optional<TimePoint> next;
    for (const Proxy& p : proxies_)
        if (p.state == State::Out && (!next || p.dueAt < *next))
            next = p.dueAt;
    return next;
}

std::size_t ProxyPool::working() const {
    return static_cast<std::size_t>(std::count_if(proxies_.begin(), proxies_.end(),
                                                  [](const Proxy& p) { return p.state == State::Healthy; }));
}

QString WaitText(milliseconds wait) {
    const long long seconds = (wait.count() + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    return QStringLiteral("%1 мин").arg((seconds + 59) / 60);
}

QString AllProxiesOutText(QTime nextCheck) {
    return QStringLiteral("Все прокси отклонены сайтом, следующая проверка в ") +
           nextCheck.toString(QStringLiteral("HH:mm"));
}

} // namespace scraper
