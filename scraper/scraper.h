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

    // UI thread: start or resume, hold, ask to stop, state.
    void Resume();
    void Suspend();
    void Terminate();
    bool Suspended() const;
    bool Finished() const;
    // How the run ended; complete once jobEnded has been emitted.
    scraper::RunOutcome Outcome() const;
    // What the run has done so far; any thread.
    scraper::RunCounts Counts() const;

    // The window's buttons and its resume timer, for the window, the runner
    // and the tests alike (UI thread); each does nothing once the job has ended.
    // The stop button: a held job is resumed first, then asked to stop.
    void StopRun();
    // The pause button on a running job.
    void PauseRun();
    // The pause button on a held job, and the end of an error pause.
    void ResumeRun();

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
    std::chrono::milliseconds ProxyWait = std::chrono::minutes(5);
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
    void ReportStatus(const scraper::JobStatus& status);

signals:
    // Each is emitted on the UI thread, in the order the run made them.
    void logLine(const QString& line);
    void progressChanged(int position, int maximum);
    void stagesProgressChanged(int position, int maximum);
    // The run ended before its end (stopped, given up, halted): the bars stay
    // where they stood, and no more is to come.
    void progressStopped();
    // A run begins (the log starts anew, the settings a run keeps are held)
    // or has ended its closing sequence's work; the job waits until every
    // receiver has returned.
    void busyChanged(bool busy);
    // The status handler has paused the job for an error; the end of the
    // pause is the receiver's to play (ResumeRun after pauseMs).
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

    mutable std::mutex holdMutex_;
    std::condition_variable holdCond_;
    bool paused_ = false;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> refused_{false}, gaveUp_{false}, stopped_{false}, halted_{false};
    QString halt_; // written by the worker before the job ends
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
