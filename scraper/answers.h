// Telling a listing or a card from what the board sends when it is unhappy:
// an empty answer, a page without the data, a human check. Pure functions.
#pragma once

#include "lib/failure.h"
#include "lib/json.h"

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

// The longest error pause an answer may ask for.
inline constexpr int kMaxErrorPauseMs = 10 * 60 * 1000;

// How long a 429 or 503 asked to wait in Retry-After, up to
// kMaxErrorPauseMs; 0 for any other failure.
int AskedWaitMs(const lib::FailureInfo& failure);

// How long to pause after a failure: the configured pause, or what a 429 or
// 503 asked for in Retry-After when that is longer, up to kMaxErrorPauseMs.
int ErrorPauseMs(const lib::FailureInfo& failure, int configuredMs);

} // namespace scraper
