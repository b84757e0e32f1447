// How the job's two threads meet, and where the run's parts live.
//
// - This file holds the job's thread control (start, hold, stop, the window's
//   buttons) and its closing sequence. bridge.cpp holds the bridge to the
//   window: the Sync methods, Synchronize and PostAddLogLine. The run itself
//   is in units named after what they do: the page loop (pageloop.*: the
//   opening, the pages, a page's step, the pages asked for ahead), the cards
//   (cards.*: a card with its attempts, the cards asked for ahead), the filter
//   (filter.*), and what they share (runcontext.*: log lines, error reports,
//   stop checks, answers at their turn). The paging rule is paging.*.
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

#include "scraper/jobsettings.h"
#include "scraper/pageloop.h"
#include "scraper/runcontext.h"
#include "scraper/uithread.h"

#include <QCoreApplication>
#include <QProgressBar>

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
        const scraper::RunContext run(*this, *settings_, std::move(fetcher));
        scraper::PageLoop pages(run);
        if (const std::optional<QString> startUrl = pages.Opening()) {
            try {
                gaveUp_ = !pages.Run(*startUrl);
            } catch (...) {
                pages.LogSkippedTotal();
                throw;
            }
            pages.LogSkippedTotal();
        } else {
            refused_ = true;
        }
    } catch (const scraper::RunHalted& halted) {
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
        Status = scraper::JobStatus::done();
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
