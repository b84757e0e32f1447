// A vacancy's card: the contacts it gives, its load with the attempts it is
// allowed, and the cards asked for ahead of their turn. Worker thread.
#pragma once

#include "lib/json.h"
#include "scraper/extract.h"
#include "scraper/fetcher.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace scraper {

class RunContext;
struct RunSettings;

// Whether a vacancy has a card that is surely its own: it has an id.
bool Numbered(const VacancyRecord& record);

// How many of a page's vacancies the run will keep: those neither known from
// an earlier run, nor found by an earlier sub-query (seen), nor dropped by the filter.
qsizetype RowsKept(const std::vector<VacancyRecord>& records, const RunSettings& settings,
                   const QSet<QString>& knownIds, const QSet<QString>* seen = nullptr);

class Cards {
public:
    explicit Cards(const RunContext& run) : run_(run) {}

    // Runs while a card asked for again waits out its own error pause (RunContext::Get).
    void WhileRetryWaits(std::function<void()> work) { whileRetryWaits_ = std::move(work); }

    // Asks for the cards this page's vacancies will want, in their order:
    // those of the vacancies the run keeps, when the settings open cards
    // (none for a vacancy an earlier sub-query found: seen); of the first
    // `rows` of those only, when given.
    void AskAhead(const std::vector<VacancyRecord>& records, const RunSettings& settings,
                  const QSet<QString>* seen = nullptr, std::optional<qsizetype> rows = std::nullopt);

    // The contact values of a vacancy the run keeps: from its card when the
    // settings open cards and it has one, else from its listing item, with
    // the phones saying why. Returns the card's phones one by one; none when
    // the contacts are the listing's, whose phones are masked.
    QStringList ReadContacts(VacancyRecord& record, const lib::json::Value& item, bool loadPhones);

private:
    // The card, or none once every attempt failed.
    std::optional<lib::json::Document> Load(const QString& vacancyId);
    std::optional<lib::json::Document> Attempt(const QString& url, const QString& vacancyId, bool first);

    const RunContext& run_;
    AheadRequests ahead_;
    std::function<void()> whileRetryWaits_;
};

} // namespace scraper
