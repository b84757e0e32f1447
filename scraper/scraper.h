// One run of the collector: a worker thread with everything the run needs and
// collects. The worker never touches a control: it stores a value in a field
// and runs one of the Sync methods on the UI thread while it waits.
#pragma once

#include "httpclient.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class TJobSettings;

class TScraper final : public QThread {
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

    // Status and bridge fields, written by the worker before a Sync call.
    QString result;
    QString resulttype;
    QString LogMessageText;
    bool CursorHourGlass = false;
    qint32 ProgressBarPosition = 0;
    qint32 ProgressBarMax = 0;
    qint32 StagesProgressBarPosition = 0;
    qint32 StagesProgressBarMax = 0;

    // One entry per kept vacancy in every list; entry i belongs to one vacancy.
    QStringList Data_VacUrl, Data_Cats, Data_VacName, Data_Company, Data_Salary, Data_VacID, Data_Added,
        Data_Refreshed, Data_Views, Data_BusyType, Data_Place, Data_Descr, Data_PersonalTraits, Data_Contact,
        Data_Email, Data_Site, Data_Phones;

    // The window's controls, handed over before the first Resume(); not owned.
    QProgressBar* ProgressBar = nullptr;
    QProgressBar* StagesProgressBar = nullptr;
    QPushButton* StartButton = nullptr;
    QPlainTextEdit* LogsMemo = nullptr;
    QTreeWidget* CatsTree = nullptr;
    QTimer* ResumeTimer = nullptr;
    QStringList* CheckedCatsList = nullptr;
    QCheckBox* UseProxyCheckBox = nullptr;
    QLineEdit* ProxyEdit = nullptr;
    QRadioButton* PositionRadioButton = nullptr;
    QRadioButton* CompanyRadioButton = nullptr;
    QRadioButton* PeriodAllRadioButton = nullptr;
    QRadioButton* PeriodDayRadioButton = nullptr;
    QRadioButton* Period3DaysRadioButton = nullptr;
    QRadioButton* PeriodWeekRadioButton = nullptr;
    QRadioButton* PeriodMonthRadioButton = nullptr;
    QRadioButton* EmployerAllRadioButton = nullptr;
    QRadioButton* EmployerDirectRadioButton = nullptr;
    QRadioButton* EmployerAgencyRadioButton = nullptr;
    QRadioButton* ModeKeyRadioButton = nullptr;
    QRadioButton* ModeIDRadioButton = nullptr;
    QLineEdit* KeyEdit = nullptr;
    QLineEdit* IDEdit = nullptr;
    QCheckBox* LoadPhonesCheckBox = nullptr;
    QString CityID;

    // Run settings the window or the runner sets before the first Resume().
    BoardConfig Board;
    int ErrorPauseMs = 15000;
    HttpOptions Http;
    // Where the results and log files go: the program's folder by default.
    QString OutputDir;
    // Whether the results file is opened with the desktop's program at the end.
    bool OpenResults = true;
    // Writers of the results file and of the run log, installed by the program
    // (they live in a layer above the job). Run on the UI thread.
    std::function<void(TScraper&)> SaveResultsCsv;
    std::function<void(TScraper&)> SaveRunLog;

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

    mutable std::mutex holdMutex_;
    std::condition_variable holdCond_;
    bool paused_ = false;
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
    std::unique_ptr<TJobSettings> settings_;
    std::shared_ptr<THttpClient> client_;
    std::mutex clientMutex_;
    // The worker's last log stamp and the second it shows.
    QString stamp_;
    qint64 stampSecond_ = -1;
};
