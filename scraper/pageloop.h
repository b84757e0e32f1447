// The run's listing pages: the opening, the loop over the pages with the
// attempts each is allowed, a page's step (fetch, check, page, items) and the
// pages asked for ahead of their turn. Worker thread.
#pragma once

#include "lib/json.h"
#include "scraper/answers.h"
#include "scraper/cards.h"
#include "scraper/extract.h"
#include "scraper/fetcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace scraper {

class RunContext;

// What a listing's "metadata.resultset" says.
struct ListingNumbers {
    qint64 count = 0, offset = 0, limit = 0;
};

// The least time between two reports of the bars within a page.
inline constexpr int kBarsStepMs = 100;

class PageLoop {
public:
    explicit PageLoop(const RunContext& run) : run_(run), cards_(run) {}

    // The opening after the busy state: proxy, first request, start URL. An
    // empty optional means the run cannot go on (a proxy it must not go without).
    std::optional<QString> Opening();
    // Every page from startUrl on, or from the page a resumed run goes on
    // from; false when the run gave up on a page (MaxRounds).
    bool Run(const QString& startUrl);
    // With new vacancies only: how many the run skipped in all.
    void LogSkippedTotal() const;

private:
    // The check of a list's proxies at the start; false when none answered.
    bool CheckProxies();
    // The attempts of the page due; true once one went through.
    bool LoadPage(QString& baseUrl, QString& pendingUrl);
    void Attempt(QString& baseUrl, QString& pendingUrl);
    QByteArray Fetch(const QString& pageUrl);
    lib::json::Document Check(const QByteArray& page, const QString& pageUrl) const;
    std::optional<ListingNumbers> Page(const lib::json::Value& root, QByteArrayView page, qsizetype items,
                                       QString& baseUrl, QString& pendingUrl);
    // The page due after this one, empty when none is; baseUrl becomes the base it is made from.
    QString NextPageUrl(const ListingNumbers& numbers, QByteArrayView page, QString& baseUrl) const;
    // The bars after `done` of this page's items: the listing's vacancies gone
    // through (with the board's numbers) and the page's own.
    // The bars at `done` of the page's `items`; force: whenever the last report was.
    void ShowProgress(const std::optional<ListingNumbers>& numbers, qsizetype done, qsizetype items,
                      bool force = false) const;
    void Items(const lib::json::Array& vacancies, const QString& pageUrl, const QString& baseUrl,
               const QString& pendingUrl, const std::optional<ListingNumbers>& numbers);
    void AskAhead(const QString& baseUrl, const QString& pendingUrl,
                  const std::optional<ListingNumbers>& numbers, const std::vector<VacancyRecord>& records);
    // True when the vacancy was skipped as known from an earlier run.
    bool ProcessItem(const lib::json::Value& item, VacancyRecord record);
    void KeepPage(qsizetype firstRow, const QString& nextUrl);
    // Whether the run has kept as many vacancies as its limit; ending there
    // logs so and throws LimitReached.
    bool LimitReached() const;
    [[noreturn]] void EndAtLimit() const;
    // What a page's URL asks for: a company run begins with the company's page.
    AskedFor Asked(const QString& pageUrl) const;

    const RunContext& run_;
    Cards cards_;
    AheadRequests pagesAhead_;
    bool storeFailed_ = false;
    bool firstPage_ = true;
    // When the bars were last reported within a page.
    mutable std::chrono::steady_clock::time_point barsShown_;
    // The last page and its tree, kept until the next page has replaced them.
    // Freed at once, their ~100 KB at the top of the worker's heap would go
    // back to the system after every page and be faulted in again for the next.
    QByteArray lastPage_;
    lib::json::Document lastDoc_;
};

} // namespace scraper
