// One run of the collector: a worker thread with everything the run needs and
// collects. The worker never touches a control: it stores a value in a field
// and runs one of the Sync methods on the UI thread while it waits. The
// threading rules are written out at the top of scraper.cpp.
#pragma once

#include "lib/failure.h"
#include "scraper/columns.h"
#include "scraper/fetcher.h"
#include "scraper/httpclient.h"
#include "scraper/jobsettings.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QPlainTextEdit;

namespace scraper {

class TJobSettings;

// Appends a log line to the pane: the date and time, then text (which begins
// with ": "). Every line of a run but the window's greeting is made here.
void AppendLogLine(QPlainTextEdit* pane, const QString& text);

// The text a progress bar's tooltip shows.
QString ProgressTip(int position, int maximum);

// How a run ended, beside what it collected.
struct RunOutcome {
    bool refused = false; // it could not start (a proxy it must not go without)
    bool gaveUp = false;  // a page kept failing for all the rounds allowed
    bool stopped = false; // the stop button, or what plays it
    // A failure no retry mends (a proxy refusing the login, no such company):
    // the run ended at once, and `halt` says in Russian what to change.
    bool halted = false;
    QString halt;
};

// What the status handler is told: an error of the run, or that the run has
// reached its end.
struct JobStatus {
    enum class Kind { Failed, Done };
    Kind kind = Kind::Done;
    // With Failed: the error report's text (the log shows it after "ERROR_"),
    // what the failure was, and for a failure no retry mends what the user
    // must change; the status handler then pauses nothing, and the run ends.
    QString report;
    lib::FailureInfo failure;
    QString halt;

    static JobStatus done() { return {}; }
    static JobStatus failed(QString report, lib::FailureInfo failure, QString halt) {
        return {Kind::Failed, std::move(report), std::move(failure), std::move(halt)};
    }
};

// What a run has done so far, for a summary or a progress line.
struct RunCounts {
    int pages = 0;            // listing pages read
    qint64 pagesLeft = 0;     // pages the board's numbers promise after the last one read
    int cards = 0;            // vacancy cards loaded
    int cardsMissing = 0;     // cards that failed every attempt: the row has the listing's contacts
    int kept = 0;             // vacancies kept
    int filteredOut = 0;      // vacancies the keyword filter dropped
    int known = 0;            // vacancies skipped as kept by an earlier run
    int errors = 0;           // errors the log reports
    qint64 requests = 0;      // requests sent to the board
    qint64 vacanciesLeft = 0; // vacancies the board's numbers promise that the run has not gone through
    bool operator==(const RunCounts&) const = default;
};

} // namespace scraper

class TScraper final : public QThread, public scraper::JobControlRefs, public scraper::ColumnLists {
    Q_OBJECT

public:
    // Created suspended: the thread starts at the first Resume(). The job
    // deletes itself once its body has returned; hold it in a QPointer.
    static QPointer<TScraper> Create();
    ~TScraper() override;

    // Window side (UI thread): start or resume, hold, ask to stop, state.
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

    // Status and bridge fields, written by the worker before a Sync call.
    scraper::JobStatus Status;
    QString LogMessageText;
    bool CursorHourGlass = false;
    qint32 ProgressBarPosition = 0;
    qint32 ProgressBarMax = 0;
    qint32 StagesProgressBarPosition = 0;
    qint32 StagesProgressBarMax = 0;

    // The seventeen Data_ lists are the fields of ColumnLists. The window's controls are the fields of
    // JobControlRefs, handed over before the first Resume() (scraper::HandOver); not owned. The window's list
    // of checked categories and the chosen city's id come with them.
    QStringList* CheckedCatsList = nullptr;
    QString CityID;

    // Run settings the window or the runner sets before the first Resume().
    scraper::BoardConfig Board;
    int ErrorPauseMs = 15000;
    // Rounds of failed attempts of one page before the run gives up on it; 0: never.
    int MaxRounds = 0;
    scraper::HttpOptions Http;
    // Where the results and log files go: the program's folder by default.
    QString OutputDir;
    // Whether the results file is opened with the desktop's program at the end.
    bool OpenResults = true;
    // Whether a workbook (.xlsx) is written beside the results file, and opened instead of it.
    bool SaveXlsx = false;
    // Writers of the results file and of the run log, installed by the program
    // (they live in a layer above the job). Run on the UI thread.
    std::function<void(TScraper&)> SaveResultsCsv;
    std::function<void(TScraper&)> SaveRunLog;
    // The results file the export wrote, empty when none.
    QString ResultsFile;
    // The workbook's writer: run on the worker right after the results file,
    // before the controls come back (it takes long; the window stays responsive).
    std::function<void(TScraper&)> SaveResultsXlsx;

    // The store's part, installed by the program; each runs on the worker.
    // After every page: keep the rows from firstRow on and the page due next
    // (empty: none); returns why they could not be kept, empty when kept.
    std::function<QString(const TScraper&, qsizetype firstRow, const QString& nextUrl)> KeepPage;
    // In the closing sequence, after the export and before the controls come
    // back: the run reached it.
    std::function<void(TScraper&)> RunClosed;
    // A run that goes on from a page (the rows kept before it already in the
    // Data_ lists): the page due next, empty when none is; none to start anew.
    std::optional<QString> ResumeUrl;
    // The ids of vacancies kept by earlier runs, skipped when the settings ask
    // for new ones only.
    QSet<QString> KnownIds;
    // A line the run's log begins with (a resumed run names itself); empty for none.
    QString OpeningNote;

    // The six methods that run on the UI thread while the worker waits.
    void SyncAddLogLine();
    void SyncShowProgress();
    void SyncShowStagesProgress();
    void SyncArmResumeTimer();
    void SyncSetBusy();
    void SyncReportStatus();

    // Worker side: run a method on the UI thread while the worker waits (an
    // error raised there is raised again here), and wait while the job is held.
    void Synchronize(void (TScraper::*method)());
    void HoldWhilePaused();
    // Worker side: SyncAddLogLine without the wait. The line is stamped now and
    // queued on the UI thread behind the calls before it and ahead of every
    // later one, so the pane gets the same lines in the same order, and a
    // waiting call (status, busy state, export) finds all earlier lines there.
    void PostAddLogLine();
    // Worker side: the counts changed in one step.
    void Count(const std::function<void(scraper::RunCounts&)>& change);

signals:
    // Right after the status handler paused the job for an error (UI thread),
    // and when the closing sequence has ended (worker thread; connect queued).
    void errorPaused();
    void jobEnded();

protected:
    void run() override;

private:
    TScraper();
    void Execute();
    void ClosingSequence();

    mutable std::mutex holdMutex_;
    std::condition_variable holdCond_;
    bool paused_ = false;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> refused_{false}, gaveUp_{false}, stopped_{false}, halted_{false};
    QString halt_; // written by the worker before the job ends
    std::unique_ptr<scraper::TJobSettings> settings_;
    std::shared_ptr<scraper::TFetcher> fetcher_;
    mutable std::mutex fetcherMutex_;
    mutable std::mutex countsMutex_;
    scraper::RunCounts counts_;
    // How long the error pause in force lasts.
    int pauseMs_ = 15000;
    // The worker's last log stamp and the second it shows.
    QString stamp_;
    qint64 stampSecond_ = -1;
};
