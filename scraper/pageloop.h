// The run's listing pages: the opening, the loop over the pages with the
// attempts each is allowed, a page's step (fetch, check, page, items), the
// pages asked for ahead of their turn and the cards of those that came early.
// Worker thread.
#pragma once

#include "lib/json.h"
#include "scraper/answers.h"
#include "scraper/cards.h"
#include "scraper/cardsahead.h"
#include "scraper/extract.h"
#include "scraper/fetcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace scraper {

class RunContext;

// What a listing's "metadata.resultset" says.
struct ListingNumbers {
    qint64 count = 0, offset = 0, limit = 0;
};

// What a plan of sub-queries tells the loop over one sub-query's pages.
struct SubqueryHooks {
    // Told the first page's numbers: how many vacancies of the listing to go
    // through (0: the first page alone; below 0: as far as the cap lets).
    std::function<qint64(const ListingNumbers&)> counted;
    // The same for a sub-query resumed past its first page.
    qint64 reach = -1;
    // The ids every sub-query has gone through: a vacancy found again is
    // passed over (no card, no row). None: the query is not split.
    QSet<QString>* seen = nullptr;
    // The first page of the sub-query due after this one (empty: none),
    // asked along with this listing's last page so the walk does not wait for it.
    std::function<QString()> nextStart;
    // The ids a resumed run kept before the page it went back to: passed
    // over when found again. None: nothing was gone through twice (with
    // `seen`, that holds them).
    const QSet<QString>* keptBefore = nullptr;
    // Before each page goes to the store: what goes with it is brought up to date.
    std::function<void()> beforeKeep;
    // The whole query's count: a sub-query's first bar shows the vacancies
    // gone through (seen) out of it, not its own listing's numbers.
    qint64 wholeCount = 0;
};

// The least time between two reports of the bars within a page.
inline constexpr int kBarsStepMs = 100;

class PageLoop {
public:
    explicit PageLoop(const RunContext& run);
    PageLoop(const PageLoop&) = delete;
    PageLoop& operator=(const PageLoop&) = delete;

    // The opening after the busy state: proxy, first request, start URL. An
    // empty optional means the run cannot go on (a proxy it must not go without).
    std::optional<QString> Opening();
    // Every page from startUrl on, or from resumeUrl, the page a resumed run
    // goes on from (empty: none is due); false when the run gave up on a page (MaxRounds).
    bool Run(const QString& startUrl, const std::optional<QString>& resumeUrl);
    // The next Run() is a sub-query of a plan.
    void Drive(SubqueryHooks hooks) { hooks_ = std::move(hooks); }
    // With new vacancies only: how many the run skipped in all.
    void LogSkippedTotal() const;

private:
    // The check of a list's proxies at the start; false when none answered.
    bool CheckProxies();
    // A listing page's answer. One asked for ahead may come before its turn:
    // it is read then, so that its cards can be asked for early.
    struct PageAnswer {
        QString url;
        QByteArray body;
        // Read early: the listing, when the answer holds one (an answer without
        // fails at its turn as ever), and its vacancies.
        std::optional<lib::json::Document> doc;
        std::vector<VacancyRecord> records;
        PageAhead ahead;
    };

    // The attempts of the page due; true once one went through.
    bool LoadPage(QString& baseUrl, QString& pendingUrl);
    void Attempt(QString& baseUrl, QString& pendingUrl);
    PageAnswer Fetch(const QString& pageUrl);
    lib::json::Document Check(const QByteArray& page, const QString& pageUrl) const;
    std::optional<ListingNumbers> Page(const lib::json::Value& root, QByteArrayView page, qsizetype items,
                                       QString& baseUrl, QString& pendingUrl);
    // The page due after this one, empty when none is; baseUrl becomes the base it is made from.
    QString NextPageUrl(const ListingNumbers& numbers, QByteArrayView page, QString& baseUrl) const;
    // The bars at `done` of the page's `items`; force: whenever the last report
    // was. The first bar: the listing's vacancies gone through (a split run's
    // sub-query: the whole query's); the second: the page's own (a split
    // run's: the plan's, which PlanRun shows).
    void ShowProgress(const std::optional<ListingNumbers>& numbers, qsizetype done, qsizetype items,
                      bool force = false) const;
    // records: the vacancies' values; cardsAsked: their cards were asked for before the page's turn.
    void Items(const lib::json::Array& vacancies, std::vector<VacancyRecord> records, bool cardsAsked,
               const QString& pageUrl, const QString& baseUrl, const QString& pendingUrl,
               const std::optional<ListingNumbers>& numbers);
    void AskAhead(const QString& baseUrl, const QString& pendingUrl,
                  const std::optional<ListingNumbers>& numbers, const std::vector<VacancyRecord>& records,
                  bool cardsAsked);
    bool AskedAhead(const QString& url) const;
    // Reads the pages ahead whose answers came and asks for their cards as
    // the look-ahead rule allows.
    void LookAhead();
    // Reads the next page asked for ahead if its answer came; false otherwise.
    bool ReadAhead(const RunSettings& settings);
    // The ids a vacancy found again is passed over by: those an earlier
    // sub-query found, or the rows a resumed run holds already (a stop keeps
    // those of the page it cut short).
    const QSet<QString>* PassedOver() const { return hooks_.seen ? hooks_.seen : hooks_.keptBefore; }
    // While a card of the page being worked through waits out its own error
    // pause: the look-ahead, with the pages after it asked for further
    // (AskFurtherPage), so the rows behind the card are fetched meanwhile.
    void LookFurther();
    // Rows the limit allows after those kept and those this page will still keep.
    std::optional<qsizetype> LimitRoom() const;
    // True when the vacancy was skipped as known from an earlier run.
    bool ProcessItem(const lib::json::Value& item, VacancyRecord record);
    void KeepPage(qsizetype firstRow, const QString& nextUrl);
    // Whether the run has kept as many vacancies as its limit; ending there
    // logs so and throws LimitReached.
    bool LimitReached() const;
    [[noreturn]] void EndAtLimit() const;
    // What a page's URL asks for: a company run begins with the company's page.
    AskedFor Asked(const QString& pageUrl) const;
    // The last offset to ask for, pages of `limit`: the board's cap, or less
    // when a plan wants fewer vacancies of this listing.
    qint64 OffsetCap(qint64 limit) const;

    const RunContext& run_;
    Cards cards_;
    SubqueryHooks hooks_;
    // Vacancies of this listing to go through; below 0: as far as the cap lets.
    qint64 reach_ = -1;
    AheadRequests pagesAhead_;
    // Pages whose answers came before their turn, in the board's order.
    std::deque<PageAnswer> early_;
    // The next sub-query's first page, asked for along with this listing's last.
    QString nextListing_;
    // The page being worked through: its first row and the rows it keeps;
    // with several requests in flight, what its pages ahead are made from.
    qsizetype pageFirstRow_ = 0;
    qsizetype pageRows_ = 0;
    QString pageBase_;
    std::optional<ListingNumbers> pageNumbers_;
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
