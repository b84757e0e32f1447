// How the job's two threads meet.
//
// - The UI thread owns every control. The worker never touches one: it stores
//   a value in a field of the job and runs a Sync method on the UI thread
//   through Synchronize(), waiting until it has returned. An error raised
//   there is raised again on the worker. The fields therefore need no lock.
// - Log lines are the exception that does not wait: PostAddLogLine() stamps
//   the line on the worker and queues it on the same receiver as the waiting
//   calls, so the pane gets every line in the worker's order.
// - The settings the worker reads come from TJobSettings, a copy on the UI
//   thread that follows the controls under a lock.
// - Requests: the fetcher's own thread runs them, several at once when the
//   run allows it. The worker asks for the answers it will want ahead of
//   their turn and takes each when processing reaches it, so rows, log lines
//   and error reports come in the board's order whatever is in flight.
// - Holding: Suspend() sets a flag and holds the fetcher (nothing new is
//   sent; requests in flight finish and are kept); the worker holds in
//   HoldWhilePaused() before taking each answer and around each waiting call,
//   never while it owns a lock or a pending call onto the UI thread.
// - Stopping: Terminate() asks the thread to stop and aborts every request
//   in flight. The worker tests the request at its stop checks, which throw
//   StopRequested. Every retry loop rethrows it before any other handler,
//   so a stop always unwinds to the closing sequence and is never retried.
// - Halting: an error report of a failure no retry mends (a proxy refusing
//   the login, no such company) throws RunHalted once the status handler has
//   logged it without a pause. Like StopRequested it is no std::exception and
//   no retry loop catches it: it unwinds to the closing sequence.
// - The closing sequence runs exactly once at the end of Execute(), whatever
//   ended the run; its steps each run even when an earlier one failed. Its
//   last step marks the job ended, so the window leaves it alone from then on.
// - Self-deletion: Create() connects QThread::finished to deleteLater, so
//   the job is deleted on the UI thread after its body has returned; the
//   window and the runner hold it in a QPointer.
#include "scraper/scraper.h"

#include "lib/encoding.h"
#include "lib/json.h"
#include "lib/logtime.h"
#include "lib/textutil.h"
#include "scraper/answers.h"
#include "scraper/extract.h"
#include "scraper/jobsettings.h"
#include "scraper/paging.h"
#include "scraper/proxy.h"
#include "scraper/uithread.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

using lib::Failure;
using lib::FailureKind;

namespace {

constexpr int kAttemptsPerPage = 20;
constexpr int kAttemptsPerCard = 20;
constexpr qint64 kOffsetCap = 9950;

// Thrown at a stop check that finds a stop request: unwinds to the closing
// sequence. Not a std::exception, and rethrown by name in every retry loop.
struct StopRequested {};

// Thrown by an error report whose failure no retry mends: unwinds to the
// closing sequence. Not a std::exception either.
struct RunHalted {
    QString sentence;
};

} // namespace

namespace scraper {

void AppendLogLine(QPlainTextEdit* pane, const QString& text) {
    if (pane)
        pane->appendPlainText(lib::LogTimestamp() + text);
}

QString ProgressTip(int position, int maximum) {
    return QStringLiteral("%1 из %2, осталось %3").arg(position).arg(maximum).arg(maximum - position);
}

} // namespace scraper

QPointer<TScraper> TScraper::Create() {
    auto* job = new TScraper();
    // The job releases itself once its body has returned.
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    return job;
}

TScraper::TScraper() = default;

TScraper::~TScraper() {
    // The worker drops the fetcher under this lock as its last step; taking it
    // here orders that with the destruction, whichever thread deletes the job.
    const std::lock_guard lock(fetcherMutex_);
    fetcher_.reset();
}

void TScraper::Resume() {
    if (!started_.exchange(true)) {
        settings_ = std::make_unique<scraper::TJobSettings>(*this);
        start();
        return;
    }
    {
        const std::lock_guard lock(holdMutex_);
        paused_ = false;
    }
    holdCond_.notify_all();
    const std::lock_guard lock(fetcherMutex_);
    if (fetcher_)
        fetcher_->hold(false);
}

void TScraper::Suspend() {
    {
        const std::lock_guard lock(holdMutex_);
        paused_ = true;
    }
    const std::lock_guard lock(fetcherMutex_);
    if (fetcher_)
        fetcher_->hold(true);
}

void TScraper::Terminate() {
    requestInterruption();
    {
        const std::lock_guard lock(fetcherMutex_);
        if (fetcher_)
            fetcher_->abort();
    }
    holdCond_.notify_all();
}

bool TScraper::Suspended() const {
    const std::lock_guard lock(holdMutex_);
    return paused_;
}

bool TScraper::Finished() const {
    return ended_;
}

scraper::RunOutcome TScraper::Outcome() const {
    return {refused_, gaveUp_, stopped_, halted_, halted_ ? halt_ : QString()};
}

scraper::RunCounts TScraper::Counts() const {
    scraper::RunCounts counts;
    {
        const std::lock_guard lock(countsMutex_);
        counts = counts_;
    }
    // The fetcher counts its requests while it lives; the closing sequence
    // keeps its last count.
    const std::lock_guard lock(fetcherMutex_);
    if (fetcher_)
        counts.requests = fetcher_->counters().started;
    return counts;
}

void TScraper::Count(const std::function<void(scraper::RunCounts&)>& change) {
    const std::lock_guard lock(countsMutex_);
    change(counts_);
}

void TScraper::StopRun() {
    if (Finished())
        return;
    if (Suspended())
        Resume();
    Terminate();
    scraper::AppendLogLine(LogsMemo, QStringLiteral(": Останавливаем работу"));
    for (QProgressBar* bar : {ProgressBar, StagesProgressBar})
        if (bar)
            bar->setValue(0);
}

void TScraper::PauseRun() {
    if (Finished() || Suspended())
        return;
    Suspend();
    scraper::AppendLogLine(LogsMemo, QStringLiteral(": Включаем паузу"));
}

void TScraper::ResumeRun() {
    if (Finished() || !Suspended())
        return;
    Resume();
    scraper::AppendLogLine(LogsMemo, QStringLiteral(": Отключаем паузу, продолжаем работу"));
}

void TScraper::run() {
    Execute();
}

void TScraper::HoldWhilePaused() {
    std::unique_lock lock(holdMutex_);
    if (!paused_)
        return;
    holdCond_.wait(lock, [this] { return !paused_; });
    lock.unlock();
    // Resumed by a handler on the UI thread: let that handler end before going
    // on, so a stop that resumes and then terminates is one step to the worker
    // even when no waiting call comes before its next request.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        scraper::InvokeOnUiThread([] {}, Qt::BlockingQueuedConnection);
}

void TScraper::Synchronize(void (TScraper::*method)()) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        (this->*method)();
        return;
    }
    // A held job changes nothing in the window until it is resumed.
    HoldWhilePaused();
    std::exception_ptr error;
    scraper::InvokeOnUiThread(
        [this, method, &error] {
            try {
                (this->*method)();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
    // The status handler may have paused the job for an error.
    HoldWhilePaused();
}

void TScraper::PostAddLogLine() {
    HoldWhilePaused();
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        SyncAddLogLine();
        return;
    }
    // The stamp shows whole seconds, and a run logs many lines within one.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampSecond_) {
        stampSecond_ = second;
        stamp_ = lib::LogTimestamp(QDateTime::fromSecsSinceEpoch(second));
    }
    // The same receiver as Synchronize: one queue, so posted and waiting calls
    // run in the order the worker made them.
    scraper::InvokeOnUiThread(
        [this, line = stamp_ + QLatin1String(": ") + LogMessageText] {
            if (LogsMemo)
                LogsMemo->appendPlainText(line);
        },
        Qt::QueuedConnection);
}

// ---- the six methods that run on the UI thread ----

void TScraper::SyncAddLogLine() {
    scraper::AppendLogLine(LogsMemo, QLatin1String(": ") + LogMessageText);
}

namespace {

void ShowProgress(QProgressBar* bar, qint32 position, qint32 maximum) {
    if (!bar)
        return;
    const int max = std::max(0, maximum);
    const int pos = std::clamp(position, 0, max);
    bar->setMaximum(max);
    bar->setValue(pos);
    bar->setToolTip(scraper::ProgressTip(pos, max));
}

} // namespace

void TScraper::SyncShowProgress() {
    // The UI thread's event loop runs between calls, so the window repaints
    // and answers its buttons without a nested message loop here.
    ShowProgress(ProgressBar, ProgressBarPosition, ProgressBarMax);
}

void TScraper::SyncShowStagesProgress() {
    ShowProgress(StagesProgressBar, StagesProgressBarPosition, StagesProgressBarMax);
}

void TScraper::SyncArmResumeTimer() {
    if (!ResumeTimer)
        return;
    ResumeTimer->setInterval(pauseMs_);
    ResumeTimer->start();
}

void TScraper::SyncSetBusy() {
    if (CursorHourGlass) {
        if (LogsMemo)
            LogsMemo->clear();
        if (!OpeningNote.isEmpty())
            scraper::AppendLogLine(LogsMemo, QLatin1String(": ") + OpeningNote);
        scraper::AppendLogLine(LogsMemo, QStringLiteral(": Начинаем работу."));
        scraper::SetRunControlsEnabled(*this, false);
        return;
    }
    scraper::AppendLogLine(LogsMemo, QStringLiteral(": Работа завершена"));
    // The controls come back even when the log file cannot be written.
    std::exception_ptr error;
    if (SaveRunLog) {
        try {
            SaveRunLog(*this);
        } catch (...) {
            error = std::current_exception();
        }
    }
    // The mode buttons as they are now, not as they were at the start.
    scraper::SetRunControlsEnabled(*this, true);
    if (error)
        std::rethrow_exception(error);
}

void TScraper::SyncReportStatus() {
    if (result.contains(QLatin1String("ERROR"))) {
        scraper::AppendLogLine(LogsMemo, QStringLiteral(": Ошибка: ") + result);
        if (!resulthalt.isEmpty()) {
            scraper::AppendLogLine(LogsMemo, QStringLiteral(": Повтор не поможет, работа остановлена"));
            return;
        }
        pauseMs_ = scraper::ErrorPauseMs(resultfailure, ErrorPauseMs);
        scraper::AppendLogLine(
            LogsMemo,
            QStringLiteral(": Включаем паузу на %1 секунд").arg(QString::number(pauseMs_ / 1000.0)));
        SyncArmResumeTimer();
        Suspend();
        emit errorPaused();
        return;
    }
    if (resulttype == QLatin1String("jobdone") && !Data_VacID.isEmpty()) {
        scraper::AppendLogLine(LogsMemo, QStringLiteral(": Сбор данных завершен"));
        if (SaveResultsCsv)
            SaveResultsCsv(*this);
    }
}

// ---- the worker ----

namespace {

using scraper::JobSettingsValues;

// One run's worker-side helpers, so Execute reads as the run's steps.
class Run {
public:
    Run(TScraper& job, scraper::TJobSettings& settings, std::shared_ptr<scraper::TFetcher> fetcher)
        : job_(job), settings_(settings), fetcher_(std::move(fetcher)), ahead_(fetcher_->connections() > 1) {}

    // Posted, not waited for: a line per page and per card would otherwise
    // cost a round trip to the UI thread each.
    void Log(const QString& text) {
        job_.LogMessageText = text;
        job_.PostAddLogLine();
    }

    // An error line of the run's own; a failed request goes to ReportError.
    void LogError(const QString& text) {
        job_.Count([](scraper::RunCounts& counts) { ++counts.errors; });
        Log(QStringLiteral("Ошибка: ") + text);
    }

    // Paused for and tried again, unless the failure is one no retry mends:
    // then the run ends (RunHalted) with what the user must change.
    void ReportError(const Failure& failure, const scraper::AskedFor& asked = {}) {
        job_.Count([](scraper::RunCounts& counts) { ++counts.errors; });
        const std::optional<scraper::Halt> halt = scraper::HaltOf(failure, asked);
        job_.result = QStringLiteral("ERROR_") + (halt ? halt->report : failure.text());
        job_.resultfailure = failure.info();
        job_.resulthalt = halt ? halt->sentence : QString();
        sync(&TScraper::SyncReportStatus);
        if (halt)
            throw RunHalted{halt->sentence};
    }

    // What a page's URL asks for: a company run begins with the company's page.
    scraper::AskedFor Asked(const QString& pageUrl) const {
        if (!pageUrl.startsWith(job_.Board.SiteRoot + QLatin1String("/company/view/")))
            return {};
        return {scraper::AskedFor::What::CompanyPage, lib::TrimBlanks(settings_.values().idEditText)};
    }

    void StopCheck() const {
        if (job_.isInterruptionRequested())
            throw StopRequested{};
    }

    // The answer for url at its turn: the one asked for ahead (none for a
    // retry), or asked for now before anything else waiting.
    QByteArray Get(const QString& url, scraper::AheadRequests* ahead) {
        std::vector<scraper::TFetcher::Ticket> stale;
        const std::optional<scraper::TFetcher::Ticket> early =
            ahead ? ahead->claim(url, stale) : std::nullopt;
        for (const scraper::TFetcher::Ticket ticket : stale)
            fetcher_->drop(ticket);
        hold();
        return fetcher_->take(early ? *early : fetcher_->request(url, scraper::TFetcher::Place::Front)).body;
    }

    // The opening after the busy state: proxy, first request, start URL. An
    // empty optional means the run cannot go on (a proxy it must not go without).
    std::optional<QString> Opening();
    // False when the run gave up on a page (MaxRounds).
    bool PageLoop(const QString& startUrl);
    // With new vacancies only: how many the run skipped in all.
    void LogSkippedTotal();

private:
    void sync(void (TScraper::*method)());
    void hold();
    void Attempt(QString& baseUrl, QString& pendingUrl);
    void AskAhead(const QString& baseUrl, const QString& pendingUrl, const lib::json::Value& resultset,
                  const std::vector<scraper::VacancyRecord>& records);
    // True when the vacancy was skipped as known from an earlier run.
    bool ProcessItem(const lib::json::Value& item, scraper::VacancyRecord record);
    bool Known(const scraper::VacancyRecord& record, const JobSettingsValues& settings) const;
    void KeepPage(qsizetype firstRow, const QString& nextUrl);
    std::optional<lib::json::Document> LoadCard(const QString& vacancyId, lib::json::Value& contactSource);

    TScraper& job_;
    scraper::TJobSettings& settings_;
    std::shared_ptr<scraper::TFetcher> fetcher_;
    // Whether answers are asked for ahead of their turn (more than one request in flight).
    const bool ahead_;
    scraper::AheadRequests pagesAhead_;
    scraper::AheadRequests cardsAhead_;
    bool storeFailed_ = false;
    // The last page and its tree, kept until the next page has replaced them.
    // Freed at once, their ~100 KB at the top of the worker's heap would go
    // back to the system after every page and be faulted in again for the next.
    QByteArray lastPage_;
    lib::json::Document lastDoc_;
    bool firstPage_ = true;
};

} // namespace

void TScraper::Execute() {
    try {
        CursorHourGlass = true;
        Synchronize(&TScraper::SyncSetBusy);
        std::shared_ptr<scraper::TFetcher> fetcher =
            std::make_shared<scraper::TFetcher>(Http, settings_->values().connections);
        {
            const std::lock_guard lock(fetcherMutex_);
            fetcher_ = fetcher;
            if (isInterruptionRequested())
                fetcher_->abort();
            // Held before the fetcher was there: it starts held.
            const std::lock_guard hold(holdMutex_);
            if (paused_)
                fetcher_->hold(true);
        }
        Run run(*this, *settings_, std::move(fetcher));
        if (const std::optional<QString> startUrl = run.Opening()) {
            try {
                gaveUp_ = !run.PageLoop(*startUrl);
            } catch (...) {
                run.LogSkippedTotal();
                throw;
            }
            run.LogSkippedTotal();
        } else {
            refused_ = true;
        }
    } catch (const RunHalted& halted) {
        halt_ = halted.sentence;
        halted_ = true;
    } catch (...) {
        // A stop request, or a failure that escaped the loop: the run ends here.
    }
    stopped_ = isInterruptionRequested();
    ClosingSequence();
}

void TScraper::ClosingSequence() {
    // Each step runs even when an earlier one failed (a file that cannot be
    // written must not keep the controls disabled).
    const auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
        }
    };
    step([this] {
        ProgressBarPosition = 0;
        Synchronize(&TScraper::SyncShowProgress);
    });
    step([this] {
        StagesProgressBarPosition = 0;
        Synchronize(&TScraper::SyncShowStagesProgress);
    });
    step([this] {
        result = QStringLiteral("ok");
        resulttype = QStringLiteral("jobdone");
        Synchronize(&TScraper::SyncReportStatus);
    });
    step([this] {
        if (SaveResultsXlsx && !ResultsFile.isEmpty())
            SaveResultsXlsx(*this);
    });
    // Before the controls come back: a new run must not meet this one's writes.
    step([this] {
        if (RunClosed)
            RunClosed(*this);
    });
    // The store is not the job's to keep once its run has ended.
    KeepPage = nullptr;
    RunClosed = nullptr;
    step([this] {
        CursorHourGlass = false;
        Synchronize(&TScraper::SyncSetBusy);
    });
    {
        const std::lock_guard lock(fetcherMutex_);
        if (fetcher_) {
            const qint64 requests = fetcher_->counters().started;
            Count([&](scraper::RunCounts& counts) { counts.requests = requests; });
        }
        fetcher_.reset();
    }
    ended_ = true;
    emit jobEnded();
}

// ---- the run's steps ----

void Run::sync(void (TScraper::*method)()) {
    job_.Synchronize(method);
}

void Run::hold() {
    job_.HoldWhilePaused();
}

std::optional<QString> Run::Opening() {
    Log(QStringLiteral("Подключаемся к сайту..."));

    // The proxy goes on before the first request, so the board never sees the
    // user's own address on a run meant to go through the proxy.
    const JobSettingsValues s = settings_.values();
    const scraper::ProxySetting proxy = scraper::ParseProxy(s.useProxy, s.proxyText);
    if (proxy.use) {
        if (!proxy.valid) {
            LogError(scraper::ProxyRefusal(s.proxyText) + QStringLiteral(", работа остановлена"));
            return std::nullopt;
        }
        fetcher_->setProxy(proxy);
        Log(QStringLiteral("Используем прокси ") + scraper::ShownProxy(s.proxyText));
    }

    try {
        hold();
        fetcher_->take(fetcher_->request(job_.Board.SiteRoot));
    } catch (const StopRequested&) {
        throw;
    } catch (const scraper::RequestAborted&) {
        // A stop: the page loop's first stop check ends the run.
    } catch (const Failure& failure) {
        ReportError(failure, {scraper::AskedFor::What::SiteRoot, {}});
    }

    return scraper::BuildStartUrl(settings_.values(), job_.Board.SiteRoot, job_.Board.ApiRoot);
}

bool Run::PageLoop(const QString& startUrl) {
    job_.ProgressBarPosition = 0;
    sync(&TScraper::SyncShowProgress);
    job_.StagesProgressBarPosition = 0;
    sync(&TScraper::SyncShowStagesProgress);

    QString baseUrl = startUrl;
    QString pendingUrl = startUrl;
    if (job_.ResumeUrl) {
        // The offset of the page due goes on the base its pages share.
        pendingUrl = *job_.ResumeUrl;
        baseUrl = scraper::BaseOfPage(pendingUrl);
        firstPage_ = false;
    }
    int rounds = 0; // of the page now due
    while (!pendingUrl.isEmpty()) {
        bool loaded = false;
        for (int attempts = 1; attempts <= kAttemptsPerPage && !loaded; ++attempts) {
            try {
                Attempt(baseUrl, pendingUrl);
                loaded = true;
            } catch (const StopRequested&) {
                throw;
            } catch (const scraper::RequestAborted& aborted) {
                StopCheck();
                ReportError(aborted, Asked(pendingUrl));
            } catch (const Failure& failure) {
                ReportError(failure, Asked(pendingUrl));
            } catch (const std::exception& failure) {
                ReportError(
                    Failure(QStringLiteral("Сбой программы (%1)").arg(QString::fromUtf8(failure.what()))));
            }
        }
        if (loaded) {
            rounds = 0;
            continue;
        }
        // A page that keeps failing is begun again with a fresh count, as
        // many rounds as the run allows.
        if (job_.MaxRounds > 0 && ++rounds >= job_.MaxRounds && !pendingUrl.isEmpty()) {
            LogError(QStringLiteral("страница не загружена за %1 попыток, работа остановлена: %2")
                         .arg(rounds * kAttemptsPerPage)
                         .arg(pendingUrl));
            return false;
        }
    }
    return true;
}

void Run::LogSkippedTotal() {
    if (settings_.values().onlyNew)
        Log(QStringLiteral("Всего пропущено ранее собранных: %1").arg(job_.Counts().known));
}

void Run::KeepPage(qsizetype firstRow, const QString& nextUrl) {
    if (!job_.KeepPage || storeFailed_)
        return;
    const QString failure = job_.KeepPage(job_, firstRow, nextUrl);
    if (failure.isEmpty())
        return;
    // What is collected stays in memory and is exported at the end.
    storeFailed_ = true;
    LogError(failure + QStringLiteral(", сбор продолжается без базы"));
}

void Run::Attempt(QString& baseUrl, QString& pendingUrl) {
    StopCheck();
    // Only an attempt that failed after the paging step can find no URL; the
    // run then ends as it would have after that page.
    if (pendingUrl.isEmpty())
        return;
    const QString pageUrl = pendingUrl;
    Log(scraper::PageLogText(pendingUrl, job_.Board.ApiRoot));
    QByteArray page = Get(pendingUrl, &pagesAhead_);
    StopCheck();

    const QByteArrayView payload = scraper::CutPayload(page);
    lib::json::Document doc = lib::json::Document::parse(payload);
    const lib::json::Value root = doc.root();
    // A page without its listing is a failed attempt of the same URL, not the end of the run.
    if (std::optional<Failure> failure = scraper::ListingFailure(page, payload, root, pendingUrl)) {
        fetcher_->backOff();
        throw *failure;
    }
    pendingUrl.clear();
    const bool firstPage = std::exchange(firstPage_, false);
    const lib::json::Array vacancies = root.array("vacancies");
    const qsizetype n = vacancies.size();
    // Without the board's numbers the run knows of this page alone.
    scraper::Remaining remaining{0, n};

    lib::json::Value resultset;
    if (root.has("metadata")) {
        resultset = root.member("metadata.resultset");
        if (resultset) {
            const qint64 count = resultset.integer("count");
            const qint64 offset = resultset.integer("offset");
            const qint64 limit = resultset.integer("limit");
            // The board's numbers may be anything: their sum wraps around
            // modulo 2^64 instead of overflowing.
            const qint64 next =
                static_cast<qint64>(static_cast<quint64>(offset) + static_cast<quint64>(limit));
            if (next < count) {
                const QString offsetPart = QStringLiteral("&offset=") + QString::number(next);
                if (settings_.values().modeId && offsetPart == QLatin1String("&offset=10"))
                    baseUrl = scraper::CompanyVacanciesBaseUrl(
                        job_.Board.SiteRoot, scraper::CityIdFromPage(page), settings_.values().idEditText);
                pendingUrl = baseUrl + offsetPart;
                if (offset >= kOffsetCap)
                    pendingUrl.clear();
            }
            remaining = scraper::RemainingAfter(count, offset, limit, kOffsetCap);
            job_.ProgressBarPosition = static_cast<qint32>(next);
            job_.ProgressBarMax = static_cast<qint32>(count);
            sync(&TScraper::SyncShowProgress);
            if (firstPage)
                if (const std::optional<QString> notice = scraper::OffsetCapNotice(count, limit, kOffsetCap))
                    Log(*notice);
        }
    }

    job_.Count([&](scraper::RunCounts& counts) {
        ++counts.pages;
        counts.pagesLeft = remaining.pages;
        counts.vacanciesLeft = std::max(remaining.vacancies, n);
    });
    std::vector<scraper::VacancyRecord> records;
    records.reserve(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        records.push_back(scraper::ReadVacancyItem(vacancies.at(i), job_.Board.SiteRoot));
    if (ahead_)
        AskAhead(baseUrl, pendingUrl, resultset, records);
    const qsizetype firstRow = job_.Data_VacID.size();
    int skipped = 0;
    try {
        for (qsizetype i = 0; i < n; ++i)
            skipped += ProcessItem(vacancies.at(i), std::move(records[static_cast<std::size_t>(i)]));
    } catch (const StopRequested&) {
        // The export holds the rows of a page cut short by a stop: the store
        // must hold them too. A stopped run is finished, so the page handed
        // over as due next is never asked for.
        if (job_.Data_VacID.size() > firstRow)
            KeepPage(firstRow, pageUrl);
        throw;
    }
    if (skipped > 0) {
        Log(QStringLiteral("Пропущено ранее собранных: %1").arg(skipped));
    }
    KeepPage(firstRow, pendingUrl);
    lastPage_ = std::move(page);
    lastDoc_ = std::move(doc);
}

namespace {

// Without an id there is no card that is surely the vacancy's.
bool Numbered(const scraper::VacancyRecord& record) {
    return !record.VacID.isEmpty() && record.VacID != QLatin1String("null");
}

} // namespace

// Asks for what this page's processing and the next pages will want, in the
// order they will want it: the next page at once, then the cards of the
// vacancies the filter keeps, then in query mode the pages after the next
// one as the paging rule gives them while the board's numbers stay the same.
// A page asked for ahead serves only the turn whose URL is its own.
void Run::AskAhead(const QString& baseUrl, const QString& pendingUrl, const lib::json::Value& resultset,
                   const std::vector<scraper::VacancyRecord>& records) {
    using Place = scraper::TFetcher::Place;
    if (!pendingUrl.isEmpty() && !pagesAhead_.contains(pendingUrl))
        pagesAhead_.add(pendingUrl, fetcher_->request(pendingUrl, Place::Front));

    const JobSettingsValues s = settings_.values();
    if (s.loadPhones) {
        for (const scraper::VacancyRecord& record : records) {
            if (!Numbered(record) || Known(record, s) || scraper::FilterDropText(record, s))
                continue;
            const QString url = scraper::CardUrl(job_.Board.SiteRoot, record.VacID);
            cardsAhead_.add(url, fetcher_->request(url));
        }
    }

    if (s.modeId || pendingUrl.isEmpty() || !resultset)
        return;
    const QStringList pages =
        scraper::PagesAhead(baseUrl, resultset.integer("count"), resultset.integer("offset"),
                            resultset.integer("limit"), kOffsetCap, fetcher_->connections());
    for (const QString& url : pages) {
        if (!pagesAhead_.contains(url))
            pagesAhead_.add(url, fetcher_->request(url));
    }
}

bool Run::Known(const scraper::VacancyRecord& record, const JobSettingsValues& settings) const {
    return settings.onlyNew && !record.VacID.isEmpty() && job_.KnownIds.contains(record.VacID);
}

bool Run::ProcessItem(const lib::json::Value& item, scraper::VacancyRecord record) {
    // Every vacancy ends one of three ways, each counted where it ends.
    const auto goneThrough = [this](int scraper::RunCounts::*way) {
        job_.Count([way](scraper::RunCounts& counts) {
            ++(counts.*way);
            counts.vacanciesLeft = std::max<qint64>(counts.vacanciesLeft - 1, 0);
        });
    };
    // Known from an earlier run: neither kept nor asked for.
    if (Known(record, settings_.values())) {
        goneThrough(&scraper::RunCounts::known);
        return true;
    }
    // The title and the company are in the listing: a vacancy the filter
    // drops costs the board no card.
    if (const std::optional<QString> dropped = scraper::FilterDropText(record, settings_.values())) {
        goneThrough(&scraper::RunCounts::filteredOut);
        Log(*dropped);
        return false;
    }

    const bool loadPhones = settings_.values().loadPhones;
    lib::json::Value contactSource = item;
    std::optional<lib::json::Document> card; // keeps the card vacancy alive while it is read
    const bool numbered = Numbered(record);
    if (loadPhones && numbered)
        card = LoadCard(record.VacID, contactSource);
    else if (loadPhones)
        Log(QStringLiteral("У вакансии \"%1\" нет номера: карточку не запрашиваем, контакты взяты из списка "
                           "вакансий")
                .arg(record.VacName));
    scraper::ReadContactValues(record, contactSource);
    if (!loadPhones)
        record.Phones = scraper::kPhonesNotice;
    if (loadPhones && numbered && !card) {
        // The row says so itself: its contacts are the listing's, its phones masked there.
        record.Phones = scraper::kCardMissingNotice;
        job_.Count([](scraper::RunCounts& counts) { ++counts.cardsMissing; });
    }
    scraper::AppendRecord(job_, std::move(record));
    goneThrough(&scraper::RunCounts::kept);
    return false;
}

// A card that cannot be loaded costs no vacancy: it is reported and asked for
// again after the error pause, and after the last attempt (none returned) the
// vacancy keeps the contact values of the result page.
std::optional<lib::json::Document> Run::LoadCard(const QString& vacancyId, lib::json::Value& contactSource) {
    const QString url = scraper::CardUrl(job_.Board.SiteRoot, vacancyId);
    for (int attempt = 1; attempt <= kAttemptsPerCard; ++attempt) {
        QByteArray body;
        std::optional<Failure> failure;
        try {
            Log(QStringLiteral("Загружаем ") + vacancyId);
            body = Get(url, attempt == 1 ? &cardsAhead_ : nullptr);
        } catch (const StopRequested&) {
            throw;
        } catch (const Failure& error) {
            failure = error;
        }
        StopCheck();
        lib::json::Document card = lib::json::Document::parse(scraper::JsonStart(body));
        const lib::json::Value vacancy = scraper::CardVacancy(card.root());
        if (!failure) {
            failure = scraper::CardFailure(body, vacancy, vacancyId, url);
            if (failure)
                fetcher_->backOff();
        }
        if (!failure) {
            job_.Count([](scraper::RunCounts& counts) { ++counts.cards; });
            contactSource = vacancy;
            return card;
        }
        ReportError(
            failure->kind() == FailureKind::NoListing || failure->kind() == FailureKind::HumanCheck
                ? *failure
                : Failure(
                      QStringLiteral("Карточка вакансии %1 не загружена: %2").arg(vacancyId, failure->text()),
                      failure->info()),
            {scraper::AskedFor::What::Card, {}});
        StopCheck();
    }
    Log(QStringLiteral("Карточку вакансии %1 загрузить не удалось, контакты взяты из списка вакансий")
            .arg(vacancyId));
    return std::nullopt;
}
