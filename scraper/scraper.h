// One run of the collector: a worker thread with everything the run needs and
// collects. It knows no window: it reads its settings as a value and reports
// through its signals, which whoever shows the run (the window, the runner)
// connects to. The threading rules are written out at the top of scraper.cpp.
#pragma once

#include "lib/failure.h"
#include "scraper/catalogue.h"
#include "scraper/columns.h"
#include "scraper/fetcher.h"
#include "scraper/httpclient.h"
#include "scraper/pausestate.h"
#include "scraper/runresult.h"
#include "scraper/runsettings.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace scraper {

// The text a progress bar's tooltip shows.
QString ProgressTip(int position, int maximum);

// What a failure that escaped the run was, for its error line: the program's
// own failure's text, an exception's, or "неизвестная ошибка" for anything else.
QString EscapedFailureText(const std::exception_ptr& failure);

} // namespace scraper

class TScraper final : public QThread, public scraper::ColumnLists {
    Q_OBJECT

public:
    // Created suspended: the thread starts at the first Resume(). The job
    // deletes itself once its body has returned; hold it in a QPointer.
    static QPointer<TScraper> Create();
    ~TScraper() override;

    // What and how to collect: given before the first Resume(), and again
    // whenever the user changes a setting a run follows (the mode, the filter
    // field); the run reads the latest at each step. Any thread.
    void UpdateSettings(const scraper::RunSettings& settings);
    scraper::RunSettings Settings() const;

    // UI thread: start, ask to stop, state. The first Resume() starts the
    // job; a later one lets go of any pause without a word (a stop's first step).
    void Resume();
    void Terminate();
    // Whether a pause holds the job, and whose it is.
    bool Suspended() const;
    scraper::PauseState Pause() const;
    bool Finished() const;
    // How the run ended; complete once jobEnded has been emitted.
    scraper::RunOutcome Outcome() const;
    // What the run has done so far; any thread.
    scraper::RunCounts Counts() const;

    // The window's buttons and its resume timer, for the window, the runner
    // and the tests alike (UI thread); each does nothing once the job has ended.
    // The stop button: a held job is resumed first, then asked to stop.
    void StopRun();
    // The pause button: a running job, or one in its error pause, is held
    // until the user presses it again.
    void PressPause();
    // The end of an error pause (the window's resume timer, the runner's):
    // it ends the error pause only, never the user's.
    void EndErrorPause();

    // A line of the run's log: stamped with the date and time now and given
    // to logLine on the UI thread, behind every line and report before it.
    // On the worker it waits while the job is held. Any thread.
    void AddLogLine(const QString& text);

    // Run settings the window or the runner sets before the first Resume().
    scraper::BoardConfig Board;
    int ErrorPauseMs = 15000;
    // Rounds of failed attempts of one page before the run gives up on it; 0: never.
    int MaxRounds = 0;
    // The last offset the board serves a page at (tests lower it).
    qint64 OffsetCap = 9950;
    // The catalogue a search over the cap is split along.
    QList<scraper::CatalogueCategory> Catalogue;
    // The first wait of a proxy of a list set aside after bans; tests shorten it.
    std::chrono::milliseconds ProxyWait = std::chrono::seconds(30);
    scraper::HttpOptions Http;
    // A run that goes on from a page (the rows kept before it already in the
    // Data_ lists): the page due next, empty when none is; none to start anew.
    std::optional<QString> ResumeUrl;
    // The plan of sub-queries of a split search (queryplan.h's text): kept
    // with every page, and restored by a resumed run; empty when not split.
    QString PlanState;
    // The ids of vacancies kept by earlier runs, skipped when the settings ask
    // for new ones only.
    QSet<QString> KnownIds;
    // The lines the run's log begins with (the board when it is not the
    // built-in one, a resumed run naming itself, the city found by its name).
    QStringList OpeningNotes;

    // What the layers above do with the run, installed before the first
    // Resume(); each runs on the worker.
    // After every page: keep the rows from firstRow on and the page due next
    // (empty: none); returns why they could not be kept, empty when kept.
    std::function<QString(const scraper::ColumnLists& rows, qsizetype firstRow, const QString& nextUrl)>
        KeepPage;
    // In the closing sequence, when the run collected rows: save them.
    std::function<void(const scraper::ColumnLists& rows)> SaveResults;
    // In the closing sequence, after the export and before the controls come
    // back: the run reached it, and ended so.
    std::function<void(const scraper::RunOutcome& outcome)> RunClosed;

    // Worker side: wait while the job is held; the counts changed in one step;
    // the bars; an error of the run, or that it reached its end.
    void HoldWhilePaused();
    void Count(const std::function<void(scraper::RunCounts&)>& change);
    // wait: the window has shown it before the worker goes on. Every page's
    // first report waits, so the worker never runs further ahead of the
    // window than a page and the window's queue never holds more than a
    // page's lines and bars at once; the reports within a page do not.
    void ShowProgress(qint32 position, qint32 maximum, bool wait = true);
    void ShowStagesProgress(qint32 position, qint32 maximum, bool wait = true);
    // A listing page's vacancies are all gone through (behind its last bars).
    void ShowPageDone();
    void ReportStatus(const scraper::JobStatus& status);

signals:
    // Each is emitted on the UI thread, in the order the run made them.
    void logLine(const QString& line);
    void progressChanged(int position, int maximum);
    void stagesProgressChanged(int position, int maximum);
    // A listing page's vacancies are all gone through: the first bar stands
    // at the page's end (the pace of the time left).
    void pageDone();
    // The run ended before its end (stopped, given up, halted): the bars stay
    // where they stood, and no more is to come.
    void progressStopped();
    // A run begins (the log starts anew, the settings a run keeps are held)
    // or has ended its closing sequence's work; the job waits until every
    // receiver has returned.
    void busyChanged(bool busy);
    // The status handler has paused the job for an error; the end of the
    // pause is the receiver's to play (EndErrorPause after pauseMs).
    void errorPaused(const lib::FailureInfo& failure, int pauseMs);
    // The closing sequence has ended.
    void jobEnded();

protected:
    void run() override;

private:
    TScraper();
    void Execute();
    void ClosingSequence();
    // Runs f on the UI thread behind everything posted before it (waiting when asked to).
    void Post(std::function<void()> f, bool wait = false);
    // Moves the pause on by event, holding or letting go of the thread and
    // the fetcher as it then stands; what the log is to say of it. Any thread.
    scraper::PauseSaid StepPause(scraper::PauseEvent event);

    mutable std::mutex holdMutex_;
    std::condition_variable holdCond_;
    scraper::PauseState pause_ = scraper::PauseState::None;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    // How the run ended: written by the worker before the job ends.
    scraper::RunOutcome outcome_;
    mutable std::mutex settingsMutex_;
    scraper::RunSettings settings_;
    std::shared_ptr<scraper::TFetcher> fetcher_;
    mutable std::mutex fetcherMutex_;
    mutable std::mutex countsMutex_;
    scraper::RunCounts counts_;
    // The bars' last maximum, which the closing sequence keeps. Worker only.
    qint32 progressMax_ = 0;
    qint32 stagesMax_ = 0;
    // The worker's last log stamp and the second it shows.
    QString stamp_;
    qint64 stampSecond_ = -1;
};

namespace scraper {

// Plays the window's resume timer for a job without a window: the end of
// every error pause resumes it.
void ResumeAfterErrorPauses(TScraper& job);

} // namespace scraper
