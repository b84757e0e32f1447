#include "scraper/cards.h"

#include "scraper/answers.h"
#include "scraper/filter.h"
#include "scraper/paging.h"
#include "scraper/runcontext.h"
#include "scraper/scraper.h"

#include <algorithm>

namespace scraper {

namespace {

constexpr int kAttemptsPerCard = 20;

// The error report of a card that failed: a failure of the board's own
// (no listing, a human check) as it is, any other naming the card.
lib::Failure CardReport(const lib::Failure& failure, const QString& vacancyId) {
    if (failure.kind() == lib::FailureKind::NoListing || failure.kind() == lib::FailureKind::HumanCheck)
        return failure;
    return lib::Failure(
        QStringLiteral("Карточка вакансии %1 не загружена: %2").arg(vacancyId, failure.text()),
        failure.info());
}

} // namespace

bool Numbered(const VacancyRecord& record) {
    return !record.VacID.isEmpty() && record.VacID != QLatin1String("null");
}

namespace {

// Whether the run keeps the vacancy: not known from an earlier run, not found
// by an earlier sub-query (seen), not dropped by the filter.
bool Kept(const VacancyRecord& record, const RunSettings& settings, const QSet<QString>& knownIds,
          const QSet<QString>* seen) {
    return !(seen && Numbered(record) && seen->contains(record.VacID)) &&
           !KnownBefore(record, settings, knownIds) && !FilterDropText(record, settings);
}

} // namespace

qsizetype RowsKept(const std::vector<VacancyRecord>& records, const RunSettings& settings,
                   const QSet<QString>& knownIds, const QSet<QString>* seen) {
    return std::count_if(records.begin(), records.end(),
                         [&](const VacancyRecord& record) { return Kept(record, settings, knownIds, seen); });
}

void Cards::AskAhead(const std::vector<VacancyRecord>& records, const RunSettings& settings,
                     const QSet<QString>* seen, std::optional<qsizetype> rows) {
    if (!settings.cards)
        return;
    for (const VacancyRecord& record : records) {
        if (rows && *rows <= 0)
            return;
        if (!Kept(record, settings, run_.job().KnownIds, seen))
            continue;
        if (rows)
            --*rows;
        if (!Numbered(record))
            continue;
        const QString url = CardUrl(run_.job().Board.SiteRoot, record.VacID);
        ahead_.add(url, run_.fetcher().request(url));
    }
}

QStringList Cards::ReadContacts(VacancyRecord& record, const lib::json::Value& item, bool loadPhones) {
    if (!loadPhones) {
        ReadContactValues(record, item);
        record.Phones = kPhonesNotice;
        return {};
    }
    if (!Numbered(record)) {
        run_.Log(
            QStringLiteral("У вакансии \"%1\" нет номера: карточку не запрашиваем, контакты взяты из списка "
                           "вакансий")
                .arg(record.VacName));
        ReadContactValues(record, item);
        return {};
    }
    if (const std::optional<lib::json::Document> card = Load(record.VacID))
        return ReadContactValues(record, CardVacancy(card->root()));
    // The row says so itself: its contacts are the listing's, its phones masked there.
    ReadContactValues(record, item);
    record.Phones = kCardMissingNotice;
    run_.job().Count([](RunCounts& counts) { ++counts.cardsMissing; });
    return {};
}

// A card that cannot be loaded costs no vacancy: it is reported and asked for
// again after the error pause, and after the last attempt the vacancy keeps
// the contact values of the result page.
std::optional<lib::json::Document> Cards::Load(const QString& vacancyId) {
    const QString url = CardUrl(run_.job().Board.SiteRoot, vacancyId);
    for (int attempt = 1; attempt <= kAttemptsPerCard; ++attempt) {
        if (std::optional<lib::json::Document> card = Attempt(url, vacancyId, attempt == 1))
            return card;
    }
    run_.Log(QStringLiteral("Карточку вакансии %1 загрузить не удалось, контакты взяты из списка вакансий")
                 .arg(vacancyId));
    return std::nullopt;
}

std::optional<lib::json::Document> Cards::Attempt(const QString& url, const QString& vacancyId, bool first) {
    QByteArray body;
    std::optional<lib::Failure> failure;
    try {
        run_.Log(QStringLiteral("Загружаем ") + vacancyId);
        // Only the first attempt may find its answer asked for ahead.
        body = run_.Get(url, first ? &ahead_ : nullptr, whileRetryWaits_);
    } catch (const StopRequested&) {
        throw;
    } catch (const lib::Failure& error) {
        failure = error;
    }
    run_.StopCheck();
    lib::json::Document card = lib::json::Document::parse(JsonStart(body));
    if (!failure) {
        failure = CardFailure(body, CardVacancy(card.root()), vacancyId, url);
        if (failure)
            run_.fetcher().backOff(failure->info());
    }
    if (!failure) {
        run_.job().Count([](RunCounts& counts) { ++counts.cards; });
        return card;
    }
    run_.ReportError(CardReport(*failure, vacancyId), {AskedFor::What::Card, {}},
                     RunContext::FailedRequest{url, QStringLiteral("карточка вакансии ") + vacancyId});
    run_.StopCheck();
    return std::nullopt;
}

} // namespace scraper
