/*
 * Sorts what went wrong with a request and decides how the run reacts. ListingFailure and
 * CardFailure turn an answer that lacks its data into a Failure of kind HumanCheck or NoListing.
 * That kind, with the HTTP status, steers the rest: whether the run halts, how far the requests in
 * flight fall back, how long the pause lasts and whether one request or the whole run waits. The
 * functions share no state; IsBan and AskedWaitMs are the tests that the pause and fall-back
 * decisions build on.
 */
#include "scraper/answers.h"

#include "lib/encoding.h"
#include "scraper/paging.h"

namespace scraper {

namespace {

using lib::Failure;
using lib::FailureKind;

// A human check is a page, not a megabyte of data: its first part tells.
constexpr qsizetype kHumanCheckScan = 256 * 1024;

// This kind is no ban and halts nothing: BackoffOf halves the requests for it and HaltOf lets it
// be tried again.
Failure NoListing(const QString& text) {
    return Failure(text, FailureKind::NoListing);
}

} // namespace

int AskedWaitMs(const lib::FailureInfo& failure) {
    const bool asksToWait = failure.kind == FailureKind::HttpStatus &&
                            (failure.httpStatus == 429 || failure.httpStatus == 503) && failure.retryAfter;
    if (!asksToWait)
        return 0;
    // Capping in seconds before the multiplication keeps the product within int: a Retry-After of
    // 3600 becomes 600 s, so 600000 ms.
    const qint64 askedSeconds = std::min<qint64>(failure.retryAfter->count(), kMaxErrorPauseMs / 1000);
    return static_cast<int>(askedSeconds * 1000);
}

int ErrorPauseMs(const lib::FailureInfo& failure, int configuredMs) {
    return std::max(configuredMs, AskedWaitMs(failure));
}

bool IsBan(const lib::FailureInfo& failure) {
    if (failure.kind == FailureKind::HumanCheck)
        return true;
    if (failure.kind != FailureKind::HttpStatus)
        return false;
    const int status = failure.httpStatus;
    // A 429 with a Retry-After of 30 is a request to slow down, not a ban; with none, or one of 0,
    // AskedWaitMs gives 0 and it counts as a ban.
    return status == 401 || status == 403 || status == 407 || (status == 429 && !AskedWaitMs(failure));
}

Backoff BackoffOf(const lib::FailureInfo& failure) {
    if (IsBan(failure) || failure.kind == FailureKind::ProxyLogin)
        return Backoff::ToOne;
    // Unlike AskedWaitMs this ignores Retry-After, so a bare 503, which is no ban, still drops to
    // one request.
    const bool asksToWait =
        failure.kind == FailureKind::HttpStatus && (failure.httpStatus == 429 || failure.httpStatus == 503);
    return asksToWait ? Backoff::ToOne : Backoff::Halve;
}

ErrorWait ErrorWaitOf(const lib::FailureInfo& failure, const InFlightAtFailure& inFlight) {
    using Proxies = InFlightAtFailure::Proxies;
    if (!inFlight.asksAhead || AskedWaitMs(failure) > 0 || inFlight.proxies == Proxies::AllOut)
        return ErrorWait::Run;
    if (IsBan(failure) && inFlight.proxies != Proxies::SomeHealthy)
        return ErrorWait::Run;
    // Every other request failed too: the board, or the way to it, is down.
    if (inFlight.othersFailed >= inFlight.others)
        return ErrorWait::Run;
    // Reached only while some other request has not failed: 2 failed of 3 waits alone, whereas 0
    // of 0 has already paused the whole run.
    return ErrorWait::Request;
}

std::optional<Halt> HaltOf(const Failure& failure, const AskedFor& asked) {
    const lib::FailureInfo& info = failure.info();
    // Their texts say what to change already.
    if (info.kind == FailureKind::ProxyLogin)
        return Halt{kProxyLoginRefused, failure.text()};
    if (info.kind == FailureKind::CaFile)
        return Halt{failure.text(), failure.text()};
    if (info.kind != FailureKind::HttpStatus)
        return std::nullopt;
    QString sentence;
    if (info.httpStatus == 414)
        sentence =
            QStringLiteral("Адрес запроса слишком длинный для сайта: сократите ключевое слово или выберите "
                           "меньше рубрик");
    else if (info.httpStatus == 404 && asked.what == AskedFor::What::CompanyPage)
        sentence = QStringLiteral("Компания с номером %1 на сайте не найдена").arg(asked.companyId);
    else
        return std::nullopt;
    return Halt{sentence, sentence + QStringLiteral(" (") + failure.text() + u')'};
}

bool LooksLikeHumanCheck(QByteArrayView body) {
    const QString text = lib::enc::fromUtf8(body.first(std::min(body.size(), kHumanCheckScan))).toLower();
    // The HTML test comes first so that JSON vacancies that merely mention a robot are not taken
    // for a human check.
    const bool html = JsonStart(body).startsWith('<') || text.contains(QLatin1String("<html"));
    if (!html)
        return false;
    return text.contains(QLatin1String("<form")) || text.contains(QLatin1String("captcha")) ||
           text.contains(QLatin1String("robot")) || text.contains(QStringLiteral("робот"));
}

Failure HumanCheckFailure(const QString& url) {
    return Failure(
        QStringLiteral("Сайт просит подтвердить, что запросы делает человек (капча). Откройте сайт в "
                       "браузере с этого адреса или смените прокси: ") +
            url,
        FailureKind::HumanCheck);
}

std::optional<Failure> ListingFailure(QByteArrayView page, QByteArrayView payload,
                                      const lib::json::Value& root, const QString& url) {
    // Tested before the human check, since a real listing page may itself hold a form or the word
    // "robot". Metadata alone is enough, so an object without vacancies still counts as a listing.
    if (root.isObject() && (root.has("metadata") || root.array("vacancies").exists()))
        return std::nullopt;
    if (LooksLikeHumanCheck(page))
        return HumanCheckFailure(url);
    if (JsonStart(page).isEmpty())
        return NoListing(QStringLiteral("Сайт вернул пустой ответ вместо списка вакансий: ") + url);
    if (payload.isEmpty() || !root.isObject())
        return NoListing(QStringLiteral("Сайт вернул страницу без списка вакансий: ") + url);
    return NoListing(QStringLiteral("Сайт вернул ответ без списка вакансий: ") + url);
}

std::optional<Failure> CardFailure(QByteArrayView body, const lib::json::Value& cardVacancy,
                                   const QString& vacancyId, const QString& url) {
    if (cardVacancy) {
        const QString id = cardVacancy.text("id");
        // A card with another id would put the wrong contacts on this vacancy, so it fails even
        // when well formed.
        if (id == vacancyId)
            return std::nullopt;
        return NoListing(
            QStringLiteral("Сайт вернул карточку вакансии %1 вместо %2: %3").arg(id, vacancyId, url));
    }
    if (LooksLikeHumanCheck(body))
        return HumanCheckFailure(url);
    if (JsonStart(body).isEmpty())
        return NoListing(
            QStringLiteral("Сайт вернул пустой ответ вместо карточки вакансии %1: %2").arg(vacancyId, url));
    return NoListing(QStringLiteral("Сайт вернул ответ без карточки вакансии %1: %2").arg(vacancyId, url));
}

} // namespace scraper
