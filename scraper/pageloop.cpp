#include "scraper/pageloop.h"

#include "lib/counted.h"
#include "lib/textutil.h"
#include "scraper/columns.h"
#include "scraper/filter.h"
#include "scraper/paging.h"
#include "scraper/proxy.h"
#include "scraper/runcontext.h"
#include "scraper/scraper.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

using lib::Failure;

namespace scraper {

namespace {

constexpr int kAttemptsPerPage = 20;

std::vector<VacancyRecord> ReadItems(const lib::json::Array& vacancies, const QString& siteRoot) {
    std::vector<VacancyRecord> records;
    records.reserve(static_cast<std::size_t>(vacancies.size()));
    for (qsizetype i = 0; i < vacancies.size(); ++i)
        records.push_back(ReadVacancyItem(vacancies.at(i), siteRoot));
    return records;
}

std::optional<ListingNumbers> ReadListingNumbers(const lib::json::Value& root) {
    if (!root.has("metadata"))
        return std::nullopt;
    const lib::json::Value resultset = root.member("metadata.resultset");
    if (!resultset)
        return std::nullopt;
    return ListingNumbers{resultset.integer("count"), resultset.integer("offset"),
                          resultset.integer("limit")};
}

} // namespace

PageLoop::PageLoop(const RunContext& run) : run_(run), cards_(run) {
    if (run_.asksAhead())
        cards_.WhileRetryWaits([this] { LookFurther(); });
}

std::optional<QString> PageLoop::Opening() {
    run_.Log(QStringLiteral("Подключаемся к сайту..."));

    // The proxy goes on before the first request, so the board never sees the
    // user's own address on a run meant to go through the proxy.
    const RunSettings s = run_.settings();
    const ProxyList proxies = ParseProxyList(s.useProxy, s.proxy);
    if (!proxies.valid()) {
        run_.LogError(proxies.refusal + QStringLiteral(", работа остановлена"));
        return std::nullopt;
    }
    TScraper& job = run_.job();
    if (!proxies.proxies.empty()) {
        run_.fetcher().setProxies(proxies.proxies, {job.Board.SiteRoot, job.ProxyWait,
                                                    [&job](const QString& line) { job.AddLogLine(line); }});
        QStringList shown;
        for (const QString& item : ProxyListItems(s.proxy))
            shown.append(ShownProxy(item));
        run_.Log(QStringLiteral("Используем прокси ") + shown.join(QLatin1String(", ")));
    }

    try {
        if (proxies.proxies.size() > 1 && !CheckProxies())
            return std::nullopt;
        job.HoldWhilePaused();
        run_.fetcher().take(run_.fetcher().request(job.Board.SiteRoot));
    } catch (const StopRequested&) {
        throw;
    } catch (const RequestAborted&) {
        // A stop: the page loop's first stop check ends the run.
    } catch (const Failure& failure) {
        run_.ReportError(failure, {AskedFor::What::SiteRoot, {}});
    }

    return BuildStartUrl(run_.settings(), job.Board.SiteRoot, job.Board.ApiRoot);
}

bool PageLoop::CheckProxies() {
    constexpr std::chrono::seconds kCheckLimit(10);
    const std::vector<std::optional<Failure>> failures = run_.fetcher().checkProxies(kCheckLimit);
    const std::vector<TFetcher::ProxyTally> names = run_.fetcher().proxyTallies();
    bool any = false;
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (failures[i])
            run_.Log(QStringLiteral("Прокси %1 не отвечает: %2").arg(names.at(i).name, failures[i]->text()));
        any = any || !failures[i];
    }
    if (!any)
        run_.LogError(QStringLiteral("ни один прокси не отвечает, работа остановлена"));
    return any;
}

bool PageLoop::Run(const QString& startUrl, const std::optional<QString>& resumeUrl) {
    TScraper& job = run_.job();
    // A split run's bars go on from one sub-query to the next.
    if (!hooks_.seen) {
        job.ShowProgress(0, 0);
        job.ShowStagesProgress(0, 0);
    }

    QString baseUrl = startUrl;
    QString pendingUrl = startUrl;
    firstPage_ = true;
    reach_ = hooks_.reach;
    if (resumeUrl) {
        // The offset of the page due goes on the base its pages share.
        pendingUrl = *resumeUrl;
        baseUrl = BaseOfPage(pendingUrl);
        firstPage_ = false;
    }
    // A resumed run counts what it had.
    if (LimitReached())
        EndAtLimit();
    int rounds = 0; // of the page now due
    while (!pendingUrl.isEmpty()) {
        if (LoadPage(baseUrl, pendingUrl)) {
            rounds = 0;
            continue;
        }
        // A page that keeps failing is begun again with a fresh count, as
        // many rounds as the run allows.
        if (job.MaxRounds > 0 && ++rounds >= job.MaxRounds && !pendingUrl.isEmpty()) {
            run_.LogError(
                QStringLiteral("страница не загружена за %1, работа остановлена: %2")
                    .arg(lib::CountedText(rounds * kAttemptsPerPage, "попытку", "попытки", "попыток"),
                         pendingUrl));
            return false;
        }
    }
    return true;
}

void PageLoop::LogSkippedTotal() const {
    if (run_.settings().onlyNew)
        run_.Log(QStringLiteral("Всего пропущено ранее собранных: %1").arg(run_.job().Counts().known));
}

bool PageLoop::LoadPage(QString& baseUrl, QString& pendingUrl) {
    for (int attempts = 1; attempts <= kAttemptsPerPage; ++attempts) {
        const QString asked = pendingUrl;
        // The page's own request failed when the paging step was not reached.
        const auto request = [&]() -> std::optional<RunContext::FailedRequest> {
            if (asked.isEmpty() || pendingUrl != asked)
                return std::nullopt;
            return RunContext::FailedRequest{asked, QStringLiteral("страница ") +
                                                        PageShownUrl(asked, run_.job().Board.ApiRoot)};
        };
        try {
            Attempt(baseUrl, pendingUrl);
            return true;
        } catch (const StopRequested&) {
            throw;
        } catch (const RequestAborted& aborted) {
            run_.StopCheck();
            run_.ReportError(aborted, Asked(pendingUrl), request());
        } catch (const Failure& failure) {
            run_.ReportError(failure, Asked(pendingUrl), request());
        } catch (const std::exception& failure) {
            run_.ReportError(
                Failure(QStringLiteral("Сбой программы (%1)").arg(QString::fromUtf8(failure.what()))));
        }
    }
    return false;
}

void PageLoop::Attempt(QString& baseUrl, QString& pendingUrl) {
    run_.StopCheck();
    // Only an attempt that failed after the paging step can find no URL; the
    // run then ends as it would have after that page.
    if (pendingUrl.isEmpty())
        return;
    const QString pageUrl = pendingUrl;
    PageAnswer answer = Fetch(pageUrl);
    const bool readEarly = answer.doc.has_value();
    lib::json::Document doc = readEarly ? std::move(*answer.doc) : Check(answer.body, pageUrl);
    pendingUrl.clear();
    const lib::json::Array vacancies = doc.root().array("vacancies");
    const std::optional<ListingNumbers> numbers =
        Page(doc.root(), answer.body, vacancies.size(), baseUrl, pendingUrl);
    Items(vacancies, readEarly ? std::move(answer.records) : ReadItems(vacancies, run_.job().Board.SiteRoot),
          readEarly && answer.ahead.opened, pageUrl, baseUrl, pendingUrl, numbers);
    lastPage_ = std::move(answer.body);
    lastDoc_ = std::move(doc);
}

PageLoop::PageAnswer PageLoop::Fetch(const QString& pageUrl) {
    run_.Log(PageLogText(pageUrl, run_.job().Board.ApiRoot));
    // A page read early serves its turn; those before it were read for turns
    // that never came.
    const auto early = std::find_if(early_.begin(), early_.end(),
                                    [&](const PageAnswer& page) { return page.url == pageUrl; });
    if (early != early_.end()) {
        PageAnswer page = std::move(*early);
        early_.erase(early_.begin(), std::next(early));
        run_.job().HoldWhilePaused();
        run_.StopCheck();
        return page;
    }
    PageAnswer page{pageUrl, run_.Get(pageUrl, &pagesAhead_), {}, {}, {}};
    run_.StopCheck();
    return page;
}

// A page without its listing is a failed attempt of the same URL, not the end of the run.
lib::json::Document PageLoop::Check(const QByteArray& page, const QString& pageUrl) const {
    const QByteArrayView payload = CutPayload(page);
    lib::json::Document doc = lib::json::Document::parse(payload);
    if (std::optional<Failure> failure = ListingFailure(page, payload, doc.root(), pageUrl)) {
        run_.fetcher().backOff(failure->info());
        throw *failure;
    }
    return doc;
}

// The paging step: the page due next, the progress, the counts, and on the
// first page what the offset cap keeps out of reach.
std::optional<ListingNumbers> PageLoop::Page(const lib::json::Value& root, QByteArrayView page,
                                             qsizetype items, QString& baseUrl, QString& pendingUrl) {
    const bool firstPage = std::exchange(firstPage_, false);
    const std::optional<ListingNumbers> numbers = ReadListingNumbers(root);
    // Without the board's numbers the run knows of this page alone.
    Remaining remaining{0, items};
    if (numbers) {
        if (firstPage && hooks_.counted)
            reach_ = hooks_.counted(*numbers);
        else if (firstPage)
            if (const std::optional<QString> notice =
                    OffsetCapNotice(numbers->count, numbers->limit, OffsetCap(numbers->limit)))
                run_.Log(*notice);
        pendingUrl = NextPageUrl(*numbers, page, baseUrl);
        remaining =
            RemainingAfter(numbers->count, numbers->offset, numbers->limit, OffsetCap(numbers->limit));
    }
    run_.job().Count([&](RunCounts& counts) {
        ++counts.pages;
        counts.pagesLeft = remaining.pages;
        counts.vacanciesLeft = std::max(remaining.vacancies, items);
    });
    return numbers;
}

QString PageLoop::NextPageUrl(const ListingNumbers& numbers, QByteArrayView page, QString& baseUrl) const {
    const std::optional<qint64> next =
        NextOffset(numbers.count, numbers.offset, numbers.limit, OffsetCap(numbers.limit));
    if (!next)
        return {};
    const RunSettings s = run_.settings();
    baseUrl = BaseUrlForNextPage(s.mode == Mode::Company, *next, baseUrl, run_.job().Board.SiteRoot, page,
                                 s.companyId);
    return baseUrl + QLatin1String("&offset=") + QString::number(*next);
}

void PageLoop::ShowProgress(const std::optional<ListingNumbers>& numbers, qsizetype done, qsizetype items,
                            bool force) const {
    // The page bar first: it stands at the page's end when the page's bar fills.
    // The board's numbers may be anything, so their sum wraps around instead
    // of overflowing.
    // A page's first report is waited for, its last is always made, and the
    // ones between come at most every kBarsStepMs: a fast page (no cards) is
    // worked through in a fraction of that, a card page follows its cards.
    const bool pageStart = done == 0;
    const auto now = std::chrono::steady_clock::now();
    if (!force && !pageStart && done < items && now - barsShown_ < std::chrono::milliseconds(kBarsStepMs))
        return;
    barsShown_ = now;
    const auto bar = [](qint64 n) {
        return static_cast<qint32>(std::clamp<qint64>(n, 0, std::numeric_limits<qint32>::max()));
    };
    if (hooks_.seen)
        run_.job().ShowProgress(bar(hooks_.seen->size()), bar(hooks_.wholeCount), pageStart);
    else if (numbers)
        run_.job().ShowProgress(
            static_cast<qint32>(static_cast<quint64>(numbers->offset) + static_cast<quint64>(done)),
            static_cast<qint32>(numbers->count), pageStart);
    if (!hooks_.seen)
        run_.job().ShowStagesProgress(static_cast<qint32>(done), static_cast<qint32>(items), pageStart);
}

void PageLoop::Items(const lib::json::Array& vacancies, std::vector<VacancyRecord> records, bool cardsAsked,
                     const QString& pageUrl, const QString& baseUrl, const QString& pendingUrl,
                     const std::optional<ListingNumbers>& numbers) {
    TScraper& job = run_.job();
    ShowProgress(numbers, 0, vacancies.size());
    const qsizetype firstRow = job.Data_VacID.size();
    pageFirstRow_ = firstRow;
    pageRows_ = 0;
    if (run_.asksAhead()) {
        pageBase_ = baseUrl;
        pageNumbers_ = numbers;
        AskAhead(baseUrl, pendingUrl, numbers, records, cardsAsked);
        const RunSettings s = run_.settings();
        if (s.cards && s.limit > 0)
            pageRows_ = RowsKept(records, s, job.KnownIds, PassedOver());
        LookAhead();
    }
    int skipped = 0;
    bool limitReached = false;
    qsizetype done = 0;
    try {
        for (; done < vacancies.size() && !limitReached; ++done) {
            skipped += ProcessItem(vacancies.at(done), std::move(records[static_cast<std::size_t>(done)]));
            ShowProgress(numbers, done + 1, vacancies.size());
            limitReached = LimitReached();
            if (run_.asksAhead() && !limitReached)
                LookAhead();
        }
    } catch (const StopRequested&) {
        // The bars stand where the work stopped.
        ShowProgress(numbers, done, vacancies.size(), true);
        // The export holds the rows of a page cut short by a stop: the store
        // must hold them too, with this page due next; a run that goes on
        // from it passes over the rows it holds.
        if (job.Data_VacID.size() > firstRow)
            KeepPage(firstRow, pageUrl);
        throw;
    }
    if (!limitReached)
        job.ShowPageDone();
    if (skipped > 0)
        run_.Log(QStringLiteral("Пропущено ранее собранных: %1").arg(skipped));
    // A run that has kept all it was told to is complete: no page is due after this one.
    KeepPage(firstRow, limitReached ? QString() : pendingUrl);
    if (limitReached)
        EndAtLimit();
}

bool PageLoop::LimitReached() const {
    const int limit = run_.settings().limit;
    return limit > 0 && run_.job().Data_VacID.size() >= limit;
}

void PageLoop::EndAtLimit() const {
    run_.Log(QStringLiteral("Собрано %1 — достигнут заданный предел")
                 .arg(lib::VacanciesText(run_.job().Data_VacID.size())));
    throw scraper::LimitReached{};
}

// Asks for what this page's processing and the next pages will want, in the
// order they will want it: the next page at once, then the cards of the
// vacancies the filter keeps (unless asked for before the page's turn), up to
// the limit, then in query mode the pages after the next one as the paging
// rule gives them while the board's numbers stay the same. A page asked for
// ahead serves only the turn whose URL is its own.
void PageLoop::AskAhead(const QString& baseUrl, const QString& pendingUrl,
                        const std::optional<ListingNumbers>& numbers,
                        const std::vector<VacancyRecord>& records, bool cardsAsked) {
    TFetcher& fetcher = run_.fetcher();
    if (!pendingUrl.isEmpty() && !AskedAhead(pendingUrl))
        pagesAhead_.add(pendingUrl, fetcher.request(pendingUrl, TFetcher::Place::Front));

    const RunSettings s = run_.settings();
    if (!cardsAsked)
        cards_.AskAhead(records, s, PassedOver(), LimitRoom());

    if (s.mode == Mode::Company || !numbers)
        return;
    const QStringList pages = pendingUrl.isEmpty()
                                  ? QStringList()
                                  : PagesAhead(baseUrl, numbers->count, numbers->offset, numbers->limit,
                                               OffsetCap(numbers->limit), fetcher.connections());
    for (const QString& url : pages) {
        if (!AskedAhead(url))
            pagesAhead_.add(url, fetcher.request(url));
    }
    // This listing's last page is asked for: the next sub-query's first goes with it.
    if (hooks_.nextStart && pages.size() < fetcher.connections())
        if (const QString next = hooks_.nextStart(); !next.isEmpty() && !pagesAhead_.contains(next)) {
            pagesAhead_.add(next, fetcher.request(next));
            nextListing_ = next;
        }
}

bool PageLoop::AskedAhead(const QString& url) const {
    return pagesAhead_.contains(url) ||
           std::any_of(early_.begin(), early_.end(), [&](const PageAnswer& page) { return page.url == url; });
}

// The cards of a page that came early are asked for behind those of the pages
// before it, while the requests not yet answered would not keep every
// connection busy: a page boundary then leaves no connection idle, and a
// worker slower than the board still finds its answers waiting.
void PageLoop::LookAhead() {
    const RunSettings s = run_.settings();
    if (!s.cards)
        return;
    std::vector<PageAhead> pages;
    for (;;) {
        const bool allOpened = std::all_of(early_.begin(), early_.end(),
                                           [](const PageAnswer& page) { return page.ahead.opened; });
        if (allOpened && !ReadAhead(s))
            return;
        pages.clear();
        for (const PageAnswer& page : early_)
            pages.push_back(page.ahead);
        const std::optional<CardsStep> step =
            NextCardsStep(pages, {run_.fetcher().connections(), run_.fetcher().unanswered(), LimitRoom()});
        if (!step)
            return;
        PageAnswer& page = early_[step->page];
        if (page.doc)
            cards_.AskAhead(page.records, s, PassedOver(), step->rows);
        page.ahead.opened = true;
        page.ahead.rows = step->rows;
    }
}

bool PageLoop::ReadAhead(const RunSettings& settings) {
    const std::pair<QString, TFetcher::Ticket>* next = pagesAhead_.first();
    // The next sub-query's first page waits for its turn: which of its
    // vacancies are new is known only once this listing is through.
    if (!next || next->first == nextListing_)
        return false;
    std::optional<FetchAnswer> answer = run_.fetcher().takeArrived(next->second);
    if (!answer)
        return false;
    PageAnswer page{next->first, std::move(answer->body), {}, {}, {}};
    std::vector<TFetcher::Ticket> stale;
    pagesAhead_.claim(page.url, stale);
    page.ahead.read = true;
    const QByteArrayView payload = CutPayload(page.body);
    lib::json::Document doc = lib::json::Document::parse(payload);
    if (!ListingFailure(page.body, payload, doc.root(), page.url)) {
        page.records = ReadItems(doc.root().array("vacancies"), run_.job().Board.SiteRoot);
        page.ahead.rows = RowsKept(page.records, settings, run_.job().KnownIds, PassedOver());
        page.doc = std::move(doc);
    }
    early_.push_back(std::move(page));
    return true;
}

void PageLoop::LookFurther() {
    LookAhead();
    const RunSettings s = run_.settings();
    if (!s.cards || s.mode == Mode::Company || !pageNumbers_)
        return;
    TFetcher& fetcher = run_.fetcher();
    const ListingNumbers& n = *pageNumbers_;
    const QStringList pages =
        PagesAhead(pageBase_, n.count, n.offset, n.limit, OffsetCap(n.limit), kPagesAheadWhileWaiting);
    for (const QString& url : pages) {
        if (AskedAhead(url))
            continue;
        FurtherPagesState state;
        state.ahead = static_cast<qsizetype>(early_.size() + pagesAhead_.size());
        state.unopened = static_cast<qsizetype>(pagesAhead_.size());
        state.room = LimitRoom();
        for (const PageAnswer& page : early_) {
            state.unopened += !page.ahead.opened;
            if (state.room)
                *state.room -= page.ahead.rows;
        }
        state.failedInARow = fetcher.failedInARow();
        if (!AskFurtherPage(state))
            return;
        pagesAhead_.add(url, fetcher.request(url));
    }
}

std::optional<qsizetype> PageLoop::LimitRoom() const {
    const int limit = run_.settings().limit;
    if (limit <= 0)
        return std::nullopt;
    const qsizetype kept = run_.job().Data_VacID.size();
    const qsizetype pageLeft = std::max<qsizetype>(pageRows_ - (kept - pageFirstRow_), 0);
    return limit - kept - pageLeft;
}

bool PageLoop::ProcessItem(const lib::json::Value& item, VacancyRecord record) {
    TScraper& job = run_.job();
    // Every vacancy ends one of three ways, each counted where it ends.
    const auto goneThrough = [&job](int RunCounts::*way) {
        job.Count([way](RunCounts& counts) {
            ++(counts.*way);
            counts.vacanciesLeft = std::max<qint64>(counts.vacanciesLeft - 1, 0);
        });
    };
    const RunSettings s = run_.settings();
    // Found by an earlier sub-query, or kept before a resumed run's page: kept there, once.
    if (const QSet<QString>* passedOver = PassedOver(); passedOver && Numbered(record)) {
        if (passedOver->contains(record.VacID)) {
            goneThrough(&RunCounts::duplicates);
            return false;
        }
        if (hooks_.seen)
            hooks_.seen->insert(record.VacID);
    }
    // Known from an earlier run: neither kept nor asked for.
    if (KnownBefore(record, s, job.KnownIds)) {
        goneThrough(&RunCounts::known);
        return true;
    }
    // The title and the company are in the listing: a vacancy the filter
    // drops costs the board no card.
    if (const std::optional<QString> dropped = FilterDropText(record, s)) {
        goneThrough(&RunCounts::filteredOut);
        run_.Log(*dropped);
        return false;
    }
    run_.FindContacts(record, cards_.ReadContacts(record, item, s.cards), s.contactsFromDescription);
    AppendRecord(job, std::move(record));
    goneThrough(&RunCounts::kept);
    return false;
}

void PageLoop::KeepPage(qsizetype firstRow, const QString& nextUrl) {
    TScraper& job = run_.job();
    if (!job.KeepPage || storeFailed_)
        return;
    if (hooks_.beforeKeep)
        hooks_.beforeKeep();
    const QString failure = job.KeepPage(job, firstRow, nextUrl);
    if (failure.isEmpty())
        return;
    // What is collected stays in memory and is exported at the end.
    storeFailed_ = true;
    run_.LogError(failure + QStringLiteral(", сбор продолжается без базы"));
}

qint64 PageLoop::OffsetCap(qint64 limit) const {
    const qint64 cap = run_.job().OffsetCap;
    return reach_ < 0 ? cap : OffsetCapFor(reach_, limit, cap);
}

AskedFor PageLoop::Asked(const QString& pageUrl) const {
    const TScraper& job = run_.job();
    if (!pageUrl.startsWith(job.Board.SiteRoot + QLatin1String("/company/view/")))
        return {};
    return {AskedFor::What::CompanyPage, lib::TrimBlanks(run_.settings().companyId)};
}

} // namespace scraper
