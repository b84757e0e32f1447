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
// - Holding: a pause (the error path's or the user's, pausestate.h) holds the
//   fetcher (nothing new is sent; requests in flight finish and are kept);
//   the worker holds in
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

namespace scraper {

QString EscapedFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const lib::Failure& known) {
        return known.text();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("неизвестная ошибка");
    }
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
    StepPause(scraper::PauseEvent::Stop);
}

scraper::PauseSaid TScraper::StepPause(scraper::PauseEvent event) {
    scraper::PauseStep step{};
    {
        const std::lock_guard lock(holdMutex_);
        step = scraper::NextPause(pause_, event);
        pause_ = step.next;
    }
    if (step.next == scraper::PauseState::None)
        holdCond_.notify_all();
    // The state as it stands under the fetcher's lock: a press and the error
    // path stepping at once leave the fetcher as the last step left the pause.
    const std::lock_guard lock(fetcherMutex_);
    if (fetcher_)
        fetcher_->hold(Suspended());
    return step.said;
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
    return Pause() != scraper::PauseState::None;
}

scraper::PauseState TScraper::Pause() const {
    const std::lock_guard lock(holdMutex_);
    return pause_;
}

bool TScraper::Finished() const {
    return ended_;
}

scraper::RunOutcome TScraper::Outcome() const {
    return outcome_;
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

void TScraper::PressPause() {
    if (Finished())
        return;
    AddLogLine(scraper::PauseLogText(StepPause(scraper::PauseEvent::Button)));
}

void TScraper::EndErrorPause() {
    if (Finished())
        return;
    if (const QString said = scraper::PauseLogText(StepPause(scraper::PauseEvent::ErrorOver));
        !said.isEmpty())
        AddLogLine(said);
}

void TScraper::run() {
    Execute();
}

void TScraper::HoldWhilePaused() {
    std::unique_lock lock(holdMutex_);
    const auto free = [this] { return pause_ == scraper::PauseState::None; };
    if (free())
        return;
    holdCond_.wait(lock, free);
    lock.unlock();
    // Resumed by a handler on the UI thread: let that handler end before going
    // on, so a stop that resumes and then terminates is one step to the worker
    // even when no waiting call comes before its next request.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        scraper::InvokeOnUiThread([] {}, Qt::BlockingQueuedConnection);
}

void TScraper::Execute() {
    // What escaped the run, for its error line.
    std::exception_ptr failure;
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
            if (pause_ != scraper::PauseState::None)
                fetcher_->hold(true);
        }
        const scraper::RunContext run(*this, std::move(fetcher));
        scraper::PageLoop pages(run);
        scraper::PlanRun plan(run, pages);
        std::optional<QString> startUrl;
        if (plan.Prepare())
            startUrl = pages.Opening();
        if (startUrl) {
            try {
                if (!plan.Run(*startUrl))
                    outcome_.end = scraper::RunEnd::GaveUp;
            } catch (...) {
                pages.LogSkippedTotal();
                throw;
            }
            pages.LogSkippedTotal();
        } else {
            outcome_.end = scraper::RunEnd::Refused;
        }
    } catch (const scraper::LimitReached&) {
        // The run has all it was told to collect.
    } catch (const scraper::StopRequested&) {
        // A stop: told below by the request itself.
    } catch (const scraper::RunHalted& halted) {
        outcome_ = {scraper::RunEnd::Halted, halted.sentence};
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure while a stop aborts the requests is the stop's doing.
    if (isInterruptionRequested() && outcome_.end == scraper::RunEnd::Reached) {
        outcome_.end = scraper::RunEnd::Stopped;
    } else if (failure) {
        // Not the end of the run: it stays to be continued.
        outcome_.end = scraper::RunEnd::Failed;
        Count([](scraper::RunCounts& counts) { ++counts.errors; });
        AddLogLine(QStringLiteral("Ошибка: сбой программы, работа остановлена: ") +
                   scraper::EscapedFailureText(failure));
    }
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
        if (outcome_.end != scraper::RunEnd::Reached) {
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
        // Logged outside the fetcher's lock: a line waits while the job is
        // held, and the press that lets it go takes that lock.
        std::vector<scraper::TFetcher::ProxyTally> tallies;
        {
            const std::lock_guard lock(fetcherMutex_);
            if (fetcher_)
                tallies = fetcher_->proxyTallies();
        }
        for (const scraper::TFetcher::ProxyTally& tally : tallies)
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
