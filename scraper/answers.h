// Telling a listing or a card from what the board sends when it is unhappy:
// an empty answer, a page without the data, a human check. Pure functions.
#pragma once

#include "lib/failure.h"
#include "lib/json.h"
#include "scraper/runresult.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace scraper {

// Whether an answer looks like the board asking whether a human is asking:
// HTML holding a form, or the words "captcha", "robot" or "робот" in any
// letter case.
bool LooksLikeHumanCheck(QByteArrayView body);

// The failure of a request the board answered with a human check.
lib::Failure HumanCheckFailure(const QString& url);

// Why a page that was due holds no listing, or none when it holds one: its
// payload (CutPayload) is a JSON object with "metadata" or a "vacancies" array.
std::optional<lib::Failure> ListingFailure(QByteArrayView page, QByteArrayView payload,
                                           const lib::json::Value& root, const QString& url);

// Why a card answer is not the card of vacancyId, or none when it is: its
// first vacancy (CardVacancy) exists and carries that id.
std::optional<lib::Failure> CardFailure(QByteArrayView body, const lib::json::Value& cardVacancy,
                                        const QString& vacancyId, const QString& url);

// The phones value of a vacancy whose card failed every attempt.
inline const QString kCardMissingNotice =
    QStringLiteral("Карточка не загружена: контакты из списка вакансий");

// The failure text of a proxy that refused the login, and what to do about it.
inline const QString kProxyLoginRefused = QStringLiteral("Прокси отказал во входе: проверьте логин и пароль");

// What a request asked for, as far as the meaning of its failure depends on it.
struct AskedFor {
    enum class What { SiteRoot, Page, CompanyPage, Card };
    What what = What::Page;
    QString companyId; // with CompanyPage: as the user typed it
};

// A failure that no retry mends: the run ends at once.
struct Halt {
    QString sentence; // what the user must change, in Russian
    QString report;   // the error report's text, after "ERROR_"
};

// Whether a failure ends the run rather than being tried again: a proxy
// refusing the login, a certificates file that cannot serve, an address too
// long for the board (414), a company page the board does not have (404).
// Every other failure, a 404 of a card included, is worth another attempt.
std::optional<Halt> HaltOf(const lib::Failure& failure, const AskedFor& asked);

// The longest error pause an answer may ask for.
inline constexpr int kMaxErrorPauseMs = 10 * 60 * 1000;

// How long a 429 or 503 asked to wait in Retry-After, up to
// kMaxErrorPauseMs; 0 for any other failure.
int AskedWaitMs(const lib::FailureInfo& failure);

// How long to pause after a failure: the configured pause, or what a 429 or
// 503 asked for in Retry-After when that is longer, up to kMaxErrorPauseMs.
int ErrorPauseMs(const lib::FailureInfo& failure, int configuredMs);

// Whether a failure is the board refusing the address: a 401, 403 or 407, a
// 429 that says no wait, a human check.
bool IsBan(const lib::FailureInfo& failure);

// What else the run had asked for when one of its requests failed.
struct InFlightAtFailure {
    bool asksAhead = false;     // the run keeps more than one request in flight
    qsizetype others = 0;       // other requests asked for whose answers the run has not taken
    qsizetype othersFailed = 0; // of those, the ones that came back failed
    // With a list of proxies, whether one is not set aside; without a list
    // (the run's own address or one proxy) a ban leaves none to go through.
    enum class Proxies { None, SomeHealthy, AllOut };
    Proxies proxies = Proxies::None;
};

// How far the requests in flight fall back after a failure.
enum class Backoff {
    Halve, // a lone failure (a 5xx, a cut answer, a time-out): half as many
    ToOne, // the board refused the address or asked to wait: one at a time
};

// A ban (IsBan), any 429 or 503 and a proxy refusing the login fall back to
// one request in flight; every other failure halves them.
Backoff BackoffOf(const lib::FailureInfo& failure);

// How a failed request waits out its error pause: alone while other requests
// in flight have not failed, so they go on; the whole run pauses with one
// request in flight, when every one in flight has failed, when the board asks
// to wait (Retry-After), or when it refused the address with no healthy proxy.
ErrorWait ErrorWaitOf(const lib::FailureInfo& failure, const InFlightAtFailure& inFlight);

} // namespace scraper
