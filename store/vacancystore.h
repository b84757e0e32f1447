// The local vacancy store: every run (when, its settings, its state, the page
// due next) and every vacancy it kept, written page by page as the run goes,
// in an SQLite file any SQLite tool can open. A run that never reached its
// closing sequence stays "unfinished" and can be continued.
#pragma once

#include "scraper/columns.h"
#include "scraper/jobsettings.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

struct sqlite3;

namespace store {

// The schema this program writes; a store of a later one is not opened.
inline constexpr int kSchemaVersion = 3;

// The store's file name next to the program (the window) or in the output folder (the runner).
inline const QString kStoreFileName = QStringLiteral("vacancies.sqlite");

// A run that did not reach its closing sequence.
struct UnfinishedRun {
    qint64 id = 0;
    QDateTime started;
    scraper::JobSettingsValues settings;
    // Whether it went through a proxy: it may go on only through one.
    bool usedProxy = false;
    // The page due after the last one written (empty: none is due); none
    // when no page was written yet, so the run begins anew.
    std::optional<QString> nextUrl;
    qint64 vacancies = 0;
    // The run's log file, which a resumed run goes on writing; empty when unknown.
    QString logFile;
};

class TVacancyStore;

// What opening a store gave: the store, or none with why; a store that could
// not be read is moved aside (never deleted) and a fresh one made, which the
// message tells.
struct OpenedStore {
    std::unique_ptr<TVacancyStore> store;
    QString message; // for the user; empty when all went well
};

// Opens or makes the store at path. Another copy of the program using it
// leaves the store out (a message says so).
OpenedStore OpenStore(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

class TVacancyStore {
public:
    ~TVacancyStore();
    TVacancyStore(const TVacancyStore&) = delete;
    TVacancyStore& operator=(const TVacancyStore&) = delete;

    const QString& path() const { return path_; }

    // A new unfinished run with these settings, writing its log into logFile;
    // the proxy's password is not kept.
    qint64 beginRun(const scraper::JobSettingsValues& settings, const QDateTime& started,
                    const QString& logFile = {});
    // The run's log goes on in another file.
    void setLogFile(qint64 run, const QString& logFile);
    // A page's rows, the first of them at `position` in the run, and the page
    // due next, in one transaction. Raises lib::Failure when the file cannot
    // take them (a full disk).
    void commitPage(qint64 run, const scraper::ColumnLists& page, qsizetype position, const QString& nextUrl);
    // Pages the write-ahead log holds after the last commit. The store never
    // writes them back into the file by itself while open (that waits for the
    // disk): a TLogWriteBack does, or the close.
    int logPages() const { return logPages_; }
    // The run's row takes how far the run got, which its pages keep otherwise.
    void settleRun(qint64 run);
    // The run reached its closing sequence.
    void finishRun(qint64 run, const QDateTime& finished);
    // The run's rows were saved without going on with it.
    void closeRun(qint64 run, const QDateTime& closed);

    // The latest unfinished run, if any.
    std::optional<UnfinishedRun> latestUnfinished();
    // The rows a run kept, in the board's order, appended to rows.
    void loadRows(qint64 run, scraper::ColumnLists& rows);
    // The ids of the vacancies kept by every run but `run`.
    QSet<QString> knownIds(qint64 run);
    // Whether the run skips the vacancies earlier runs kept.
    bool collectsOnlyNew(qint64 run);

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
    Progress progressOf(qint64 run, std::optional<QString> nextUrl, qint64 kept);
    Progress progressOf(qint64 run);
    void endRun(qint64 run, const QString& state, const QDateTime& when);
    TVacancyStore(QString path, sqlite3* db, std::unique_ptr<Lock> lock);

    QString path_;
    sqlite3* db_;
    std::unique_ptr<Lock> lock_;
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

// How the settings are kept in a run's row: plain words, one column each.
struct StoredSettings {
    QString mode;     // "query" or "company"
    QString keyword;  // as typed
    QString filter;   // "title" or "company"
    QString period;   // "all", "day", "3days", "week", "month"
    QString employer; // "all", "direct", "agency"
    QString cityId;
    QString companyId;  // as typed
    QString categories; // the checked categories, one "name=code" a line
    bool cards = false;
    bool newOnly = false;
    int connections = 1;
    bool useProxy = false;
    QString proxy; // as shown: the password hidden

    bool operator==(const StoredSettings&) const = default;
};
StoredSettings StoreSettings(const scraper::JobSettingsValues& values);

// Rows [from, end) of the lists in lists of their own, sharing their texts.
scraper::ColumnLists RowsFrom(const scraper::ColumnLists& rows, qsizetype from);
// The values back; the proxy is not among them (a run goes through the proxy set now).
scraper::JobSettingsValues RestoreSettings(const StoredSettings& stored);

} // namespace store
