// How the job's two threads meet, and where the run's parts live.
//
// - This file holds the job's thread control (start, hold, stop, the window's
//   buttons) and its closing sequence. bridge.cpp holds the bridge to whoever
//   shows the run: log lines, the bars, the busy state and the status handler.
//   The run itself is in units named after what they do: the page loop
//   (pageloop.*: the opening, the pages, a page's step, the pages asked for
//   ahead), the cards (cards.*: a card with its attempts, the cards asked for
//   ahead), the filter (filter.*), and what they share (runcontext.*: log
//   lines, error reports, stop checks, answers at their turn). The paging rule
//   is paging.*.
// - The job knows no control. It reads its settings as a value (RunSettings)
//   under a lock, which the window replaces when the user changes a setting a
//   run follows; a change applies at the next read.
// - Everything the job reports is a signal emitted on the UI thread. The
//   worker hands each over through one queue (Post), so log lines, bars and
//   reports arrive in the worker's order. The bars and the busy state wait
//   until their receivers have returned: the worker is never more than a
//   page ahead of what the window shows, the window holds its controls
//   before the first request, and has them back before the job counts as ended.
// - Requests: the fetcher's own thread runs them, several at once when the
//   run allows it. The worker asks for the answers it will want ahead of
//   their turn and takes each when processing reaches it, so rows, log lines
//   and error reports come in the board's order whatever is in flight.
// - Holding: Suspend() sets a flag and holds the fetcher (nothing new is
//   sent; requests in flight finish and are kept); the worker holds in
//   HoldWhilePaused() before taking each answer and before each report,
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

#include "scraper/pageloop.h"
#include "scraper/planrun.h"
#include "scraper/runcontext.h"
#include "scraper/uithread.h"

#include <QCoreApplication>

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

void TScraper::UpdateSettings(const scraper::RunSettings& settings) {
    const std::lock_guard lock(settingsMutex_);
    settings_ = settings;
}

scraper::RunSettings TScraper::Settings() const {
    const std::lock_guard lock(settingsMutex_);
    return settings_;
}

void TScraper::Resume() {
    if (!started_.exchange(true)) {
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
    AddLogLine(QStringLiteral("Останавливаем работу"));
}

void TScraper::PauseRun() {
    if (Finished() || Suspended())
        return;
    Suspend();
    AddLogLine(QStringLiteral("Включаем паузу"));
}

void TScraper::ResumeRun() {
    if (Finished() || !Suspended())
        return;
    Resume();
    AddLogLine(QStringLiteral("Отключаем паузу, продолжаем работу"));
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
        Post([this] { emit busyChanged(true); }, true);
        for (const QString& note : std::as_const(OpeningNotes))
            AddLogLine(note);
        AddLogLine(QStringLiteral("Начинаем работу."));
        std::shared_ptr<scraper::TFetcher> fetcher =
            std::make_shared<scraper::TFetcher>(Http, Settings().connections);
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
        const scraper::RunContext run(*this, std::move(fetcher));
        scraper::PageLoop pages(run);
        scraper::PlanRun plan(run, pages);
        if (const std::optional<QString> startUrl = pages.Opening()) {
            try {
                gaveUp_ = !plan.Run(*startUrl);
            } catch (...) {
                pages.LogSkippedTotal();
                throw;
            }
            pages.LogSkippedTotal();
        } else {
            refused_ = true;
        }
    } catch (const scraper::LimitReached&) {
        // The run has all it was told to collect.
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
    // A run that reached its end fills both bars; one that did not leaves
    // them where they stood, with nothing more to come.
    step([this] {
        if (stopped_ || gaveUp_ || halted_ || refused_) {
            Post([this] { emit progressStopped(); });
            return;
        }
        Post([this, max = progressMax_] { emit progressChanged(max, max); });
        Post([this, max = stagesMax_] { emit stagesProgressChanged(max, max); });
    });
    step([this] { ReportStatus(scraper::JobStatus::done()); });
    // Before the controls come back: a new run must not meet this one's writes.
    step([this] {
        if (RunClosed)
            RunClosed(Outcome());
    });
    // The store is not the job's to keep once its run has ended.
    KeepPage = nullptr;
    RunClosed = nullptr;
    step([this] {
        const std::lock_guard lock(fetcherMutex_);
        if (!fetcher_)
            return;
        for (const scraper::TFetcher::ProxyTally& tally : fetcher_->proxyTallies())
            AddLogLine(QStringLiteral("Прокси %1: запросов %2, отказов сайта %3")
                           .arg(tally.name)
                           .arg(tally.carried)
                           .arg(tally.bans));
    });
    step([this] {
        AddLogLine(QStringLiteral("Работа завершена"));
        Post([this] { emit busyChanged(false); }, true);
    });
    {
        const std::lock_guard lock(fetcherMutex_);
        if (fetcher_) {
            const qint64 requests = fetcher_->counters().started;
            const std::pair<int, int> working = fetcher_->proxiesWorking();
            Count([&](scraper::RunCounts& counts) {
                counts.requests = requests;
                counts.proxiesWorking = working.first;
                counts.proxies = working.second;
            });
        }
        fetcher_.reset();
    }
    ended_ = true;
    Post([this] { emit jobEnded(); });
}
