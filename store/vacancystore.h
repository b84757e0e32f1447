// The local vacancy store: every run (when, its settings, its state, the page
// due next) and every vacancy it kept, written page by page as the run goes,
// in an SQLite file any SQLite tool can open. A run that did not reach its
// last page (killed, given up, or its store failed) can be continued. No
// failure of the store raises: each call says why it failed, and the run goes
// on without the store.
#pragma once

#include "scraper/columns.h"
#include "scraper/runsettings.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace store {

// The schema this program writes; a store of a later one is not opened.
inline constexpr int kSchemaVersion = 6;

// The store's file name next to the program (the window) or in the output folder (the runner).
inline const QString kStoreFileName = QStringLiteral("vacancies.sqlite");

// Where a run stands, as its row's `state` keeps it.
enum class RunState {
    Running,     // under way (or left so by a copy that could not write its end)
    Unfinished,  // cut short (killed, given up, failed): offered at the next start
    StoreFailed, // ended while the store could not take that; its results file holds every row
    Stopped,     // stopped by the user or a signal: continued only when asked to
    Unsaved,     // its rows were saved nowhere: offered at the next start, a resume saves them
    Finished,    // reached its last page, its rows saved
    Closed,      // its rows saved without going on with it
    Refused,     // could not start and kept nothing: as if it had never run
};

// A run that can be continued.
struct UnfinishedRun {
    qint64 id = 0;
    QDateTime started;
    // What it collected and how; what the store only shows (the proxy) is left at its default.
    scraper::RunSettings settings;
    // Whether it went through a proxy: it may go on only through one.
    bool usedProxy = false;
    // The page due after the last one written (empty: none is due); none
    // when no page was written yet, so the run begins anew.
    std::optional<QString> nextUrl;
    qint64 vacancies = 0;
    // A split search's plan of sub-queries as its last page kept it; empty: none.
    QString plan;
    // The run's log file, which a resumed run goes on writing; empty when unknown.
    QString logFile;
    // Unfinished, StoreFailed (the store failed mid-run, and the results file
    // it saved at its end holds every row it collected), Stopped or Unsaved.
    RunState state = RunState::Unfinished;
};

class TVacancyStore;

// What opening a store gave: the store, or none with why; a store that could
// not be read is moved aside (never deleted) and a fresh one made, which the
// message tells.
struct OpenedStore {
    std::unique_ptr<TVacancyStore> store;
    QString message; // for the user; empty when all went well
};

// Opens or makes the store at path. Another copy of the program using it, or a
// file or folder it cannot write, leaves the store out (a message says why).
OpenedStore OpenStore(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

class TVacancyStore {
public:
    ~TVacancyStore();
    TVacancyStore(const TVacancyStore&) = delete;
    TVacancyStore& operator=(const TVacancyStore&) = delete;

    const QString& path() const { return path_; }

    // A new run with these settings, writing its log into logFile; the
    // proxy's password is not kept. 0 when the store could not take it:
    // failure() says why.
    qint64 beginRun(const scraper::RunSettings& settings, const QDateTime& started,
                    const QString& logFile = {});
    // The run's log goes on in another file; returns why the store could not
    // take that, empty when it did.
    QString setLogFile(qint64 run, const QString& logFile);
    // A page's rows, the first of them at `position` in the run, and the page
    // due next, in one transaction; returns why the file could not take them
    // (a full disk), empty when it did.
    // A split search's plan, when given, goes in the same transaction.
    QString commitPage(qint64 run, const scraper::ColumnLists& page, qsizetype position,
                       const QString& nextUrl, const std::optional<QString>& plan = std::nullopt);
    // Pages the write-ahead log holds after the last commit. The store never
    // writes them back into the file by itself while open (that waits for the
    // disk): a TLogWriteBack does, or the close.
    int logPages() const { return logPages_; }
    // The run's row takes how far the run got, which its pages keep otherwise.
    QString settleRun(qint64 run);
    // Marks how a run ended (or that its rows were saved without going on
    // with it: Closed), and returns why that could not be written (after a
    // second try on a connection of its own), empty when it was.
    QString endRun(qint64 run, RunState state, const QDateTime& when);
    // A run continued is under way again.
    QString resumeRun(qint64 run);

    // The latest run cut short or unsaved, which the next start offers to
    // continue, if any; none also when the store cannot be read (failure() says why).
    std::optional<UnfinishedRun> latestUnfinished();
    // The store's latest run when it was stopped (a run refused at its start
    // does not count), which the user may continue; none also when the store
    // cannot be read.
    std::optional<UnfinishedRun> latestStopped();
    // The rows a run kept, in the board's order, appended to rows; returns
    // why they could not be read (rows then unchanged), empty when they were.
    QString loadRows(qint64 run, scraper::ColumnLists& rows);
    // The ids of the vacancies kept by every run but `run`; none when they
    // cannot be read.
    std::optional<QSet<QString>> knownIds(qint64 run);
    // Whether the run skips the vacancies earlier runs kept; none when that
    // cannot be read.
    std::optional<bool> collectsOnlyNew(qint64 run);

    // Why the latest call that failed did, for the user.
    QString failure() const;

private:
    friend OpenedStore OpenStore(const QString& path, const QDateTime& now);
    struct Lock;
    struct PageStatements;
    // How far a run got: the page due after the vacancies kept, and how many they are.
    struct Progress {
        std::optional<QString> nextUrl;
        qint64 kept = 0;
    };
    // From the run's row, which holds it as of its `kept` vacancies, and the
    // run's last vacancy, which holds it for a page written later.
    static Progress progressOf(sqlite3* db, qint64 run, std::optional<QString> nextUrl, qint64 kept);
    static Progress progressOf(sqlite3* db, qint64 run);
    qint64 insertRun(const scraper::RunSettings& settings, const QDateTime& started, const QString& logFile);
    void writePage(qint64 run, const scraper::ColumnLists& page, qsizetype position, const QString& nextUrl,
                   const std::optional<QString>& plan);
    // The latest of the runs an SQL condition selects, as a run to continue.
    std::optional<UnfinishedRun> selectRun(const std::string& where);
    // Runs the call; a lib::Failure it raises is returned (and kept for failure()).
    template <typename Call> QString attempt(Call&& call);
    // Runs left under way by the copy that had the store before: killed with
    // it, or ended while the store could not take that.
    void settleRunsLeftUnderWay(bool killed);
    TVacancyStore(QString path, sqlite3* db, std::unique_ptr<Lock> lock);

    QString path_;
    sqlite3* db_;
    std::unique_ptr<Lock> lock_;
    mutable std::mutex failureMutex_;
    QString failure_;
    // Whether the runs left under way were killed, for when that could not be written.
    bool runsLeftKilled_ = true;
    std::unique_ptr<PageStatements> page_; // prepared at the first page, kept for the next
    std::atomic<int> logPages_ = 0;
};

// A connection of its own to a store's file that writes the pages its log
// holds back into the file, while the store's connection goes on committing.
class TLogWriteBack {
public:
    // Raises lib::Failure when the file cannot be opened.
    explicit TLogWriteBack(const QString& path);
    ~TLogWriteBack();
    TLogWriteBack(const TLogWriteBack&) = delete;
    TLogWriteBack& operator=(const TLogWriteBack&) = delete;

    // As many of the log's pages as no reader needs; returns how many of
    // the log's pages the file holds now. A failure is left for the next
    // time or the store's close.
    int writeBack();
    // The whole log, which is then emptied: freeing the disk space a long
    // log takes is most of what closing the store costs. Waits for a commit
    // under way.
    void writeBackAll();

private:
    sqlite3* db_ = nullptr;
};

// Whether the log has grown enough since the last write-back, which left it
// at `pagesThen`, to write it back again: `step` pages more, or a restarted
// log as long as that.
bool WriteBackDue(int pagesNow, int pagesThen, int step);

// Rows [from, end) of the lists in lists of their own, sharing their texts.
scraper::ColumnLists RowsFrom(const scraper::ColumnLists& rows, qsizetype from);

} // namespace store
