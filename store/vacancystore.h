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

#include <memory>
#include <optional>

struct sqlite3;

namespace store {

// The schema this program writes; a store of a later one is not opened.
inline constexpr int kSchemaVersion = 1;

// The store's file name next to the program (the window) or in the output folder (the runner).
inline const QString kStoreFileName = QStringLiteral("vacancies.sqlite");

// A run that did not reach its closing sequence.
struct UnfinishedRun {
    qint64 id = 0;
    QDateTime started;
    scraper::JobSettingsValues settings;
    // The page due after the last one written (empty: none is due); none
    // when no page was written yet, so the run begins anew.
    std::optional<QString> nextUrl;
    qint64 vacancies = 0;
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

    // A new unfinished run with these settings; the proxy's password is not kept.
    qint64 beginRun(const scraper::JobSettingsValues& settings, const QDateTime& started);
    // A page's rows, the first of them at `position` in the run, and the page
    // due next, in one transaction. Raises lib::Failure when the file cannot
    // take them (a full disk).
    void commitPage(qint64 run, const scraper::ColumnLists& page, qsizetype position, const QString& nextUrl);
    // Writes the pages the log holds back into the file now, rather than
    // when the store is closed; a failure is left for the close to retry.
    void checkpoint();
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

private:
    friend OpenedStore OpenStore(const QString& path, const QDateTime& now);
    struct Lock;
    TVacancyStore(QString path, sqlite3* db, std::unique_ptr<Lock> lock);

    QString path_;
    sqlite3* db_;
    std::unique_ptr<Lock> lock_;
};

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

// Rows [from, end) of the lists, sharing their texts.
scraper::ColumnLists RowsFrom(const scraper::ColumnLists& rows, qsizetype from);
// The values back; the proxy is not among them (a run goes through the proxy set now).
scraper::JobSettingsValues RestoreSettings(const StoredSettings& stored);

} // namespace store
