#include "store/vacancystore.h"

#include "lib/failure.h"
#include "lib/systemerror.h"
#include "scraper/runoptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>

#include <sqlite3.h>

#include <iterator>
#include <string>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <utility>

namespace store {

namespace {

using lib::Failure;
using scraper::ColumnLists;
using scraper::OptionKind;
using scraper::RunOption;
using scraper::RunSettings;

constexpr char kSchema[] = R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL,
    finished TEXT,
    state TEXT NOT NULL,
    -- the page due after the first `kept` vacancies; a later page's is on its last vacancy
    next_url TEXT,
    kept INTEGER NOT NULL DEFAULT 0,
    -- the run's settings follow, a column each (OptionColumns)
    -- the run's log file, written as the run goes and continued by a resumed run
    log_file TEXT,
    -- a split search's plan of sub-queries, as of its last page written
    plan TEXT
);
CREATE TABLE vacancies (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    position INTEGER NOT NULL,
    -- the record's values follow, a column each (scraper::kColumns)
    -- on a page's last vacancy: the page due after it ('' when none is)
    next_url TEXT
);
)sql";

// Schema 1 kept the page due next in the run's row alone, rewritten at every
// page: a page more to write each time.
constexpr char kSchema1To2[] = "ALTER TABLE vacancies ADD COLUMN next_url TEXT;";
// Schema 2 did not know where a run's log went.
constexpr char kSchema2To3[] = "ALTER TABLE runs ADD COLUMN log_file TEXT;";
// Schema 3 had no column for a limit on the vacancies kept; from 4 on, a
// schema adds the column of every run option it lacks (OptionColumnsAdded).
constexpr char kSchema3To4[] = "";
// Schema 4 split no search: it kept no plan of sub-queries.
constexpr char kSchema4To5[] = "ALTER TABLE runs ADD COLUMN plan TEXT;";
// Schema 5 kept neither the employer's id and page, nor the phones as read,
// nor the e-mails found in descriptions.
constexpr char kSchema5To6[] = "ALTER TABLE vacancies ADD COLUMN company_id TEXT;"
                               "ALTER TABLE vacancies ADD COLUMN company_url TEXT;"
                               "ALTER TABLE vacancies ADD COLUMN phone_list TEXT;"
                               "ALTER TABLE vacancies ADD COLUMN description_emails TEXT;";
// The steps from each schema to the next, from 1 on.
constexpr const char* kSchemaSteps[] = {kSchema1To2, kSchema2To3, kSchema3To4, kSchema4To5, kSchema5To6};
static_assert(std::size(kSchemaSteps) == kSchemaVersion - 1);

// Every employer of every run, one row each, as output::EmployersOf gives
// those of one run: vacancies are grouped by the board's company id, or by
// the company's name when there is none; lists keep their items in the order
// first met (by run, position, then within the vacancy), "; " between. It
// is written anew with every schema the store is brought to.
constexpr char kEmployersView[] = R"sql(
DROP VIEW IF EXISTS employers;
CREATE VIEW employers AS
WITH RECURSIVE
kept AS (
    SELECT run_id, position, row,
        coalesce(company_id, '') AS key_id,
        CASE WHEN coalesce(company_id, '') = '' THEN coalesce(company, '') ELSE '' END AS key_name,
        coalesce(company, '') AS company, coalesce(company_url, '') AS company_url,
        coalesce(vacancy_id, '') AS vacancy_id, coalesce(title, '') AS title,
        coalesce(email, '') AS email, description_emails, phone_list,
        -- as Qt's trimmed() does
        trim(coalesce(contact, ''), char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196,
            8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) AS contact,
        -- "dd.MM.yyyy" of a day that exists, as "yyyy-mm-dd": through the day's number, a day past
        -- its month's end comes back as one of the next month
        CASE WHEN added GLOB '[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9]' AND iso NOT LIKE '0000-%'
            AND date(julianday(iso)) = iso THEN iso END AS day
    FROM (SELECT rowid AS row, *, substr(added, 7, 4) || '-' || substr(added, 4, 2) || '-' || substr(added, 1, 2)
              AS iso
          FROM vacancies)
),
latest AS (
    SELECT key_id, key_name, company AS name, company_url AS page
    FROM (SELECT key_id, key_name, company, company_url,
              row_number() OVER (PARTITION BY key_id, key_name ORDER BY run_id DESC, position DESC, row DESC)
                  AS n
          FROM kept)
    WHERE n = 1
),
counts AS (
    SELECT key_id, key_name,
        count(DISTINCT CASE WHEN vacancy_id NOT IN ('', 'null') THEN vacancy_id END)
            + sum(vacancy_id IN ('', 'null')) AS vacancies,
        min(day) AS first_published, max(day) AS last_published
    FROM kept
    GROUP BY key_id, key_name
),
descr_emails(key_id, key_name, run_id, position, row, item, text, rest) AS (
    SELECT key_id, key_name, run_id, position, row, 0, '', description_emails || '; '
    FROM kept WHERE coalesce(description_emails, '') <> ''
    UNION ALL
    SELECT key_id, key_name, run_id, position, row, item + 1, substr(rest, 1, instr(rest, '; ') - 1),
        substr(rest, instr(rest, '; ') + 2)
    FROM descr_emails WHERE rest <> ''
),
phones AS (
    SELECT key_id, key_name, run_id, position, row, item, written, e164,
        CASE WHEN e164 <> '' THEN international ELSE written || ' (не проверен)' END
            || CASE WHEN type <> '' THEN ' (' || type || ')' ELSE '' END AS shown
    FROM (SELECT k.key_id, k.key_name, k.run_id, k.position, k.row, p.key AS item,
              coalesce(json_extract(p.value, '$.written'), '') AS written,
              coalesce(json_extract(p.value, '$.international'), '') AS international,
              coalesce(json_extract(p.value, '$.e164'), '') AS e164,
              coalesce(json_extract(p.value, '$.type'), '') AS type
          FROM kept AS k,
              json_each(CASE WHEN json_valid(k.phone_list) THEN
                  CASE WHEN json_type(k.phone_list) = 'array' THEN k.phone_list END END) AS p
          WHERE p.type = 'object')
),
-- Each list's items; `same` tells an item given again.
items(list, key_id, key_name, run_id, position, row, item, text, same) AS (
    SELECT 'contacts', key_id, key_name, run_id, position, row, 0, contact, contact
    FROM kept WHERE contact NOT IN ('', 'null')
    UNION ALL
    SELECT 'emails', key_id, key_name, run_id, position, row, 0, email, lower(email)
    FROM kept WHERE email NOT IN ('', 'null')
    UNION ALL
    SELECT 'emails', key_id, key_name, run_id, position, row, item, text, lower(text)
    FROM descr_emails WHERE item > 0 AND text NOT IN ('', 'null')
    UNION ALL
    SELECT 'phones', key_id, key_name, run_id, position, row, item, shown,
        CASE WHEN e164 <> '' THEN 'e' || e164 ELSE 'w' || written END
    FROM phones
    UNION ALL
    SELECT 'phones_e164', key_id, key_name, run_id, position, row, item, e164, e164
    FROM phones WHERE e164 <> ''
    UNION ALL
    SELECT 'titles', key_id, key_name, run_id, position, row, 0, title, title
    FROM kept WHERE title NOT IN ('', 'null')
),
firsts AS (
    SELECT *, row_number() OVER (PARTITION BY list, key_id, key_name ORDER BY run_id, position, row, item)
        AS rank
    FROM (SELECT *, row_number() OVER (PARTITION BY list, key_id, key_name, same
                        ORDER BY run_id, position, row, item) AS n
          FROM items)
    WHERE n = 1
),
lists AS (
    SELECT DISTINCT list, key_id, key_name,
        group_concat(text, '; ') OVER (PARTITION BY list, key_id, key_name ORDER BY run_id, position, row, item
            ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) AS joined
    FROM firsts
    WHERE list <> 'titles' OR rank <= 5
),
joined AS (
    SELECT key_id, key_name,
        max(CASE WHEN list = 'contacts' THEN joined END) AS contacts,
        max(CASE WHEN list = 'emails' THEN joined END) AS emails,
        max(CASE WHEN list = 'phones' THEN joined END) AS phones,
        max(CASE WHEN list = 'phones_e164' THEN joined END) AS phones_e164,
        max(CASE WHEN list = 'titles' THEN joined END) AS titles
    FROM lists
    GROUP BY key_id, key_name
),
-- A name sorts by its characters' codes, as its UTF-8 bytes do, whatever
-- the store's text encoding (a UTF-16 store compares other bytes).
sort_names(name, rest, sort_key) AS (
    SELECT DISTINCT name, name, '' FROM latest
    UNION ALL
    SELECT name, substr(rest, 2), sort_key || printf('%06X', unicode(rest))
    FROM sort_names WHERE rest <> ''
)
SELECT l.name, l.key_id AS company_id, l.page, c.vacancies,
    coalesce(j.contacts, '') AS contacts, coalesce(j.emails, '') AS emails, coalesce(j.phones, '') AS phones,
    coalesce(j.phones_e164, '') AS phones_e164, c.first_published, c.last_published,
    coalesce(j.titles, '') AS titles
FROM latest AS l
JOIN counts AS c USING (key_id, key_name)
LEFT JOIN joined AS j USING (key_id, key_name)
JOIN sort_names AS s ON s.name = l.name AND s.rest = ''
ORDER BY c.vacancies DESC, s.sort_key, l.key_id;
)sql";

bool IsNumber(OptionKind kind) {
    return kind == OptionKind::Flag || kind == OptionKind::Number;
}

// An option's value in its column: a number, or text (lines one a line).
QVariant ColumnValue(const RunOption& option, const RunSettings& settings) {
    const QVariant value = scraper::StoredValue(option, settings);
    if (IsNumber(option.kind))
        return value.toLongLong();
    if (option.kind == OptionKind::Lines)
        return value.toStringList().join(u'\n');
    return value.toString();
}

// An option's column as the runs table declares it, its default the value a run has by default.
std::string OptionColumn(const RunOption& option) {
    const QVariant fallback = ColumnValue(option, RunSettings{});
    const std::string literal =
        IsNumber(option.kind)
            ? std::to_string(fallback.toLongLong())
            : "'" + fallback.toString().replace(u'\'', QLatin1String("''")).toStdString() + "'";
    return std::string(option.key) + (IsNumber(option.kind) ? " INTEGER" : " TEXT") + " NOT NULL DEFAULT " +
           literal;
}

// The columns of the run options an earlier schema's runs table lacks, added.
std::string OptionColumnsAdded(sqlite3* db);

// A new store's schema: the run options' columns in the runs table, the
// record's in the vacancies table.
std::string NewSchema() {
    std::string options;
    for (const RunOption& option : scraper::RunOptions())
        options += "    " + OptionColumn(option) + ",\n";
    std::string values;
    for (const scraper::Column& column : scraper::kColumns)
        values += "    " + std::string(column.stored) + " TEXT,\n";
    std::string sql = kSchema;
    const std::string optionsMarker = "    -- the run's log file";
    sql.insert(sql.find(optionsMarker), options);
    const std::string valuesMarker = "    -- on a page's last vacancy";
    sql.insert(sql.find(valuesMarker), values);
    return sql;
}

QString ErrorOf(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Why the file at path cannot be written, as the user can mend it; empty when
// nothing on the way to it says so (a file not made yet is made there).
QString WhyNotWritable(const QString& path) {
    const QFileInfo file(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
#ifdef Q_OS_UNIX
    // As this process may write, root or not.
    const auto refusal = [](const QString& name, int mode) {
        return faccessat(AT_FDCWD, QFile::encodeName(name).constData(), mode, AT_EACCESS) == 0 ? 0 : errno;
    };
    switch (refusal(file.absolutePath(), W_OK | X_OK)) {
    case 0:
        break;
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("нет папки %1").arg(folder);
    case EROFS:
        return QStringLiteral("файловая система папки %1 только для чтения").arg(folder);
    default:
        return QStringLiteral("нет права записи в папку %1").arg(folder);
    }
    switch (refusal(file.absoluteFilePath(), W_OK)) {
    case 0:
    case ENOENT:
        return {};
    case EROFS:
        return QStringLiteral("файловая система папки %1 только для чтения").arg(folder);
    default:
        return QStringLiteral("файл только для чтения");
    }
#else
    if (!QFileInfo(file.absolutePath()).isDir())
        return QStringLiteral("нет папки %1").arg(folder);
    if (file.exists() && !file.isWritable())
        return QStringLiteral("файл только для чтения");
    return {};
#endif
}

// Whether the file system of the file at path has no room left.
bool DiskFull(const QString& path) {
#ifdef Q_OS_UNIX
    struct statvfs space {};
    return statvfs(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &space) == 0 &&
           space.f_bavail == 0;
#else
    return QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable() == 0;
#endif
}

// What went wrong, in words the user can act on, with SQLite's own after them;
// systemError the errno of SQLite's failed file call, 0 when unknown.
QString Reason(int code, const QString& sqliteText, const QString& path, int systemError = 0) {
    QString why;
    switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        why = WhyNotWritable(path);
        if (why.isEmpty())
            why = (code & 0xff) == SQLITE_CANTOPEN ? QStringLiteral("файл не открывается")
                                                   : QStringLiteral("запись в файл запрещена");
        break;
    case SQLITE_FULL:
        why = QStringLiteral("диск заполнен");
        break;
    case SQLITE_IOERR:
        // A full disk shows as a failed write at times, not as SQLITE_FULL.
        why = systemError == ENOSPC ? QStringLiteral("диск заполнен")
                                    : QStringLiteral("ошибка чтения или записи диска");
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        why = QStringLiteral("файл занят");
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        why = QStringLiteral("база повреждена");
        break;
    default:
        why = QStringLiteral("ошибка базы SQLite");
        break;
    }
    return lib::InRussian(why, sqliteText);
}

QString Reason(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    return Reason(sqlite3_extended_errcode(db), ErrorOf(db), QString::fromUtf8(file ? file : ""),
                  sqlite3_system_errno(db));
}

// The record's columns, in the table's order, comma-separated.
std::string ValueColumns() {
    std::string columns;
    for (const scraper::Column& column : scraper::kColumns)
        columns += (columns.empty() ? "" : ", ") + std::string(column.stored);
    return columns;
}

// A vacancy's row: run, position, the record's values, the page due next.
std::string InsertVacancy() {
    std::string values = "?, ?";
    for (std::size_t i = 0; i <= scraper::kColumns.size(); ++i)
        values += ", ?";
    return "INSERT INTO vacancies (run_id, position, " + ValueColumns() + ", next_url) VALUES (" + values +
           ")";
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw Failure(Reason(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The text must stay as it is until the statement has been stepped.
    Statement& bind(int index, const QString& text) {
        sqlite3_bind_text16(stmt_, index, text.utf16(), static_cast<int>(text.size() * sizeof(char16_t)),
                            SQLITE_STATIC);
        return *this;
    }
    // A temporary is gone before the step: SQLite takes a copy.
    Statement& bind(int index, QString&& text) {
        sqlite3_bind_text16(stmt_, index, text.utf16(), static_cast<int>(text.size() * sizeof(char16_t)),
                            SQLITE_TRANSIENT);
        return *this;
    }
    // None leaves the value NULL.
    Statement& bind(int index, const std::optional<QString>& text) {
        if (text)
            bind(index, *text);
        return *this;
    }
    Statement& bind(int index, qint64 value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // True while a row is there to read.
    bool step() {
        const int code = sqlite3_step(stmt_);
        if (code == SQLITE_ROW)
            return true;
        if (code != SQLITE_DONE)
            throw Failure(Reason(db_));
        return false;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    QString text(int column) const {
        const auto* chars = static_cast<const QChar*>(sqlite3_column_text16(stmt_, column));
        return chars ? QString(chars, sqlite3_column_bytes16(stmt_, column) / qsizetype{sizeof(QChar)})
                     : QString();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::string OptionColumnsAdded(sqlite3* db) {
    QSet<QString> present;
    {
        Statement columns(db, "PRAGMA table_info(runs)");
        while (columns.step())
            present.insert(columns.text(1));
    }
    std::string sql;
    for (const RunOption& option : scraper::RunOptions())
        if (!present.contains(QLatin1StringView(option.key)))
            sql += "ALTER TABLE runs ADD COLUMN " + OptionColumn(option) + ";";
    return sql;
}

std::optional<QString> NullableText(const Statement& statement, int column) {
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_NULL)
        return std::nullopt;
    return statement.text(column);
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);
        throw Failure(Reason(db));
    }
}

// Brings the schema to this program's version in one transaction.
void WriteSchema(sqlite3* db, const char* sql) {
    Exec(db, "BEGIN");
    Exec(db, sql);
    Exec(db, kEmployersView);
    Exec(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    Exec(db, "COMMIT");
}

// A file that is there but is no store this program can use: moved aside.
struct UnusableStore : Failure {
    using Failure::Failure;
};

QString Stamp(const QDateTime& when) {
    return when.toString(Qt::ISODate);
}

// A run's state as its row keeps it: words a user reading the table understands.
constexpr std::pair<RunState, const char*> kStateTexts[] = {
    {RunState::Running, "running"},
    {RunState::Unfinished, "unfinished"},
    {RunState::StoreFailed, "store-failed"},
    {RunState::Stopped, "stopped"},
    {RunState::Unsaved, "unsaved"},
    {RunState::Finished, "finished"},
    {RunState::Closed, "closed"},
    {RunState::Refused, "refused"},
};

QString StateText(RunState state) {
    for (const auto& [known, text] : kStateTexts)
        if (known == state)
            return QLatin1String(text);
    return {};
}

// None for a text no state has (written by a later version).
std::optional<RunState> StateOf(const QString& text) {
    for (const auto& [state, known] : kStateTexts)
        if (text == QLatin1String(known))
            return state;
    return std::nullopt;
}

// "'a', 'b'" for an SQL list.
std::string StateList(std::initializer_list<RunState> states) {
    std::string list;
    for (const RunState state : states)
        list += (list.empty() ? "'" : ", '") + StateText(state).toStdString() + "'";
    return list;
}

// Opens the file as this program's store, making the schema in a new one.
// Raises UnusableStore when the file is there but no store this program can
// use, lib::Failure when it cannot be reached.
sqlite3* OpenDatabase(const QString& path) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString why = Reason(opened, ErrorOf(db), path);
        sqlite3_close(db);
        throw Failure(why);
    }
    // Opened for reading alone (a read-only file or file system): no run could be kept.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        throw Failure(Reason(SQLITE_READONLY, QStringLiteral("read-only"), path));
    }
    sqlite3_busy_timeout(db, 2000);
    try {
        // Reading the header tells a database from any other file. A new
        // file keeps text as the program holds it, UTF-16 (for Cyrillic as
        // compact as UTF-8), so a page is written without converting each
        // value; and it gets pages that hold a vacancy's description whole:
        // fewer pages and writes than the default size's overflow chains.
        // Nothing is synced while an empty store is made: one cut short is
        // found damaged next time and made anew, losing nothing.
        Exec(db, "PRAGMA encoding='UTF-16le'; PRAGMA page_size=16384; PRAGMA synchronous=OFF;");
        qint64 schema = 0;
        {
            Statement version(db, "PRAGMA user_version");
            version.step();
            schema = version.integer(0);
        }
        if (schema > kSchemaVersion)
            throw UnusableStore(QStringLiteral("база записана более новой версией программы"));
        if (schema == 0) {
            qint64 tables = 0;
            {
                Statement count(db, "SELECT count(*) FROM sqlite_master");
                count.step();
                tables = count.integer(0);
            }
            if (tables != 0)
                throw UnusableStore(QStringLiteral("в файле не база вакансий"));
            // Made in its log's mode from the start: no journal file made and deleted.
            Exec(db, "PRAGMA journal_mode=WAL;");
            WriteSchema(db, NewSchema().c_str());
        }
        Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        if (schema > 0 && schema < kSchemaVersion) {
            std::string steps;
            for (qint64 from = schema; from < kSchemaVersion; ++from)
                steps += kSchemaSteps[from - 1];
            steps += OptionColumnsAdded(db);
            WriteSchema(db, steps.c_str());
        }
        bool healthy = false;
        {
            Statement check(db, "PRAGMA quick_check");
            check.step();
            healthy = check.text(0) == QLatin1String("ok");
        }
        if (!healthy)
            throw UnusableStore(QStringLiteral("база повреждена"));
    } catch (const UnusableStore&) {
        sqlite3_close(db);
        throw;
    } catch (const Failure& failure) {
        // Not a database, or a damaged one, as opposed to a file it cannot reach.
        const int code = sqlite3_errcode(db) & 0xff;
        sqlite3_close(db);
        if (code == SQLITE_NOTADB)
            throw UnusableStore(QStringLiteral("в файле не база вакансий"));
        if (code == SQLITE_CORRUPT)
            throw UnusableStore(QStringLiteral("база повреждена"));
        throw;
    }
    return db;
}

} // namespace

struct TVacancyStore::Lock {
    explicit Lock(const QString& path) : file(path) { file.setStaleLockTime(0); }
    QLockFile file;
};

OpenedStore OpenStore(const QString& path, const QDateTime& now) {
    OpenedStore opened;
    const auto unusable = [&](const QString& why) {
        opened.message = QStringLiteral("База вакансий %1 не открывается (%2): сбор идёт без базы")
                             .arg(QDir::toNativeSeparators(path), why);
        return std::move(opened);
    };
    // One program at a time: the lock of a copy that died goes with it, and
    // tells that the runs it left under way were cut short with it.
    const QString lockPath = path + QLatin1String(".lock");
    const bool lockLeft = QFileInfo::exists(lockPath);
    auto lock = std::make_unique<TVacancyStore::Lock>(lockPath);
    if (!lock->file.tryLock(0)) {
        if (lock->file.error() == QLockFile::LockFailedError) {
            opened.message =
                QStringLiteral("База вакансий %1 занята другой копией программы: сбор идёт без базы")
                    .arg(QDir::toNativeSeparators(path));
            return opened;
        }
        QString why = WhyNotWritable(lockPath);
        if (why.isEmpty())
            why = DiskFull(lockPath)
                      ? QStringLiteral("диск заполнен")
                      : QStringLiteral("файл %1 не создан").arg(QDir::toNativeSeparators(lockPath));
        return unusable(why);
    }
    // A file it cannot write is left as it is: opening it would make the log's files beside it.
    if (const QString why = WhyNotWritable(path); !why.isEmpty())
        return unusable(why);
    // The database first: the lock goes to the store only once there is one.
    try {
        sqlite3* db = OpenDatabase(path);
        opened.store.reset(new TVacancyStore(path, db, std::move(lock)));
        opened.store->settleRunsLeftUnderWay(lockLeft);
        return opened;
    } catch (const UnusableStore& unusable) {
        // Moved aside, never deleted: the user may still want what it holds.
        const QString aside =
            path + QLatin1String(".broken-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFileInfo::exists(path + suffix))
                QFile::rename(path + suffix, aside + suffix);
        opened.message =
            QStringLiteral("Файл базы вакансий %1 не прочитан (%2): он сохранён как %3, создана новая база")
                .arg(QDir::toNativeSeparators(path), unusable.text(), QDir::toNativeSeparators(aside));
    } catch (const Failure& unreachable) {
        return unusable(unreachable.text());
    }
    try {
        sqlite3* db = OpenDatabase(path);
        opened.store.reset(new TVacancyStore(path, db, std::move(lock)));
    } catch (const Failure& failure) {
        opened.message +=
            QStringLiteral("; новая база не создана (%1): сбор идёт без базы").arg(failure.text());
    }
    return opened;
}

TVacancyStore::TVacancyStore(QString path, sqlite3* db, std::unique_ptr<Lock> lock)
    : path_(std::move(path)), db_(db), lock_(std::move(lock)) {
    // Taking the log's hook turns the write-back after commits off.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<TVacancyStore*>(self)->logPages_ = pages;
            return SQLITE_OK;
        },
        this);
}

// The statements every page runs, prepared once per store.
struct TVacancyStore::PageStatements {
    explicit PageStatements(sqlite3* db)
        : insert(db, InsertVacancy().c_str()),
          empty(db, "UPDATE runs SET next_url = ?, kept = ? WHERE id = ?") {}
    Statement insert;
    Statement empty; // a page that kept nothing
};

TVacancyStore::~TVacancyStore() {
    page_.reset(); // a connection closes only once its statements are gone
    sqlite3_close(db_);
}

template <typename Call> QString TVacancyStore::attempt(Call&& call) {
    QString why;
    try {
        call();
        return why;
    } catch (const Failure& failure) {
        why = QStringLiteral("База вакансий: %1").arg(failure.text());
    } catch (const std::exception& error) {
        why = QStringLiteral("База вакансий: %1").arg(QString::fromLocal8Bit(error.what()));
    }
    const std::lock_guard lock(failureMutex_);
    failure_ = why;
    return why;
}

QString TVacancyStore::failure() const {
    const std::lock_guard lock(failureMutex_);
    return failure_;
}

// A run is Running from its start until its end is written. One the copy
// before left so was killed with it when that copy's lock was left behind;
// else that copy ended it while the store could not take the end (a full
// disk): StoreFailed, its results file saved whole.
void TVacancyStore::settleRunsLeftUnderWay(bool killed) {
    runsLeftKilled_ = killed;
    attempt([&] {
        Statement update(db_, "UPDATE runs SET state = ? WHERE state = ?");
        update.bind(1, StateText(killed ? RunState::Unfinished : RunState::StoreFailed))
            .bind(2, StateText(RunState::Running));
        update.step();
    });
}

qint64 TVacancyStore::beginRun(const RunSettings& settings, const QDateTime& started,
                               const QString& logFile) {
    qint64 run = 0;
    attempt([&] { run = insertRun(settings, started, logFile); });
    return run;
}

qint64 TVacancyStore::insertRun(const RunSettings& settings, const QDateTime& started,
                                const QString& logFile) {
    std::string columns = "started, log_file, state";
    std::string values = "?, ?, ?";
    for (const RunOption& option : scraper::RunOptions()) {
        columns += std::string(", ") + option.key;
        values += ", ?";
    }
    Statement insert(db_, ("INSERT INTO runs (" + columns + ") VALUES (" + values + ")").c_str());
    insert.bind(1, Stamp(started));
    if (!logFile.isEmpty())
        insert.bind(2, logFile);
    insert.bind(3, StateText(RunState::Running));
    int index = 4;
    for (const RunOption& option : scraper::RunOptions()) {
        const QVariant value = ColumnValue(option, settings);
        if (IsNumber(option.kind))
            insert.bind(index++, value.toLongLong());
        else
            insert.bind(index++, value.toString());
    }
    insert.step();
    return sqlite3_last_insert_rowid(db_);
}

QString TVacancyStore::setLogFile(qint64 run, const QString& logFile) {
    return attempt([&] {
        Statement update(db_, "UPDATE runs SET log_file = ? WHERE id = ?");
        if (!logFile.isEmpty())
            update.bind(1, logFile);
        update.bind(2, run);
        update.step();
    });
}

QString TVacancyStore::commitPage(qint64 run, const ColumnLists& page, qsizetype position,
                                  const QString& nextUrl, const std::optional<QString>& plan) {
    return attempt([&] { writePage(run, page, position, nextUrl, plan); });
}

void TVacancyStore::writePage(qint64 run, const ColumnLists& page, qsizetype position, const QString& nextUrl,
                              const std::optional<QString>& plan) {
    if (!page_)
        page_ = std::make_unique<PageStatements>(db_);
    Statement& insert = page_->insert;
    Statement& empty = page_->empty;
    Exec(db_, "BEGIN");
    try {
        // The page due next goes with the page's last vacancy: the run's row
        // is written only for a page that kept none.
        const qsizetype n = page.Data_VacID.size();
        for (qsizetype row = 0; row < n; ++row) {
            insert.bind(1, run).bind(2, qint64{position + row});
            int index = 3;
            for (const scraper::Column& column : scraper::kColumns)
                insert.bind(index++, (page.*column.list).at(row));
            if (row == n - 1)
                insert.bind(index, nextUrl);
            insert.step();
            insert.reset();
        }
        if (n == 0) {
            empty.bind(1, nextUrl).bind(2, qint64{position}).bind(3, run);
            empty.step();
            empty.reset();
        }
        if (plan) {
            Statement update(db_, "UPDATE runs SET plan = ? WHERE id = ?");
            update.bind(1, *plan).bind(2, run);
            update.step();
        }
        Exec(db_, "COMMIT");
    } catch (...) {
        insert.reset();
        empty.reset();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

TLogWriteBack::TLogWriteBack(const QString& path) {
    if (const int opened =
            sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        opened != SQLITE_OK) {
        const QString why = Reason(opened, ErrorOf(db_), path);
        sqlite3_close(db_);
        throw Failure(QStringLiteral("База вакансий: %1").arg(why));
    }
    sqlite3_busy_timeout(db_, 2000);
    // A connection finds the log at its first read; until then it has none to write back.
    sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

TLogWriteBack::~TLogWriteBack() {
    sqlite3_close(db_);
}

int TLogWriteBack::writeBack() {
    int logged = 0;
    int written = 0;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &written) != SQLITE_OK)
        return 0;
    return written;
}

void TLogWriteBack::writeBackAll() {
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

bool WriteBackDue(int pagesNow, int pagesThen, int step) {
    return pagesNow < pagesThen ? pagesNow >= step : pagesNow - pagesThen >= step;
}

TVacancyStore::Progress TVacancyStore::progressOf(sqlite3* db, qint64 run, std::optional<QString> nextUrl,
                                                  qint64 kept) {
    Progress progress{std::move(nextUrl), kept};
    // A run's rows are written in order: its last is the first met from the end.
    Statement last(db,
                   "SELECT position, next_url FROM vacancies WHERE run_id = ? ORDER BY rowid DESC LIMIT 1");
    last.bind(1, run);
    if (last.step() && last.integer(0) >= kept) {
        progress.kept = last.integer(0) + 1;
        progress.nextUrl = last.text(1);
    }
    return progress;
}

TVacancyStore::Progress TVacancyStore::progressOf(sqlite3* db, qint64 run) {
    Statement select(db, "SELECT next_url, kept FROM runs WHERE id = ?");
    select.bind(1, run);
    if (!select.step())
        return {};
    return progressOf(db, run, NullableText(select, 0), select.integer(1));
}

QString TVacancyStore::settleRun(qint64 run) {
    return attempt([&] {
        const Progress progress = progressOf(db_, run);
        Statement update(db_, "UPDATE runs SET next_url = ?, kept = ? WHERE id = ?");
        update.bind(1, progress.nextUrl).bind(2, progress.kept).bind(3, run);
        update.step();
    });
}

QString TVacancyStore::endRun(qint64 run, RunState state, const QDateTime& when) {
    const QString stamp = Stamp(when);
    const QString stateText = StateText(state);
    // The run's row takes its progress as it ended, so that it reads whole.
    const auto end = [&](sqlite3* db) {
        const Progress progress = progressOf(db, run);
        Statement update(db, "UPDATE runs SET state = ?, finished = ?, next_url = ?, kept = ? WHERE id = ?");
        update.bind(1, stateText)
            .bind(2, stamp)
            .bind(3, progress.nextUrl)
            .bind(4, progress.kept)
            .bind(5, run);
        update.step();
    };
    if (attempt([&] { end(db_); }).isEmpty())
        return {};
    // After a failed page (a full disk) the store's connection may still be in
    // its transaction: a connection of its own finds the file as last committed.
    return attempt([&] {
        sqlite3* fresh = nullptr;
        const int opened =
            sqlite3_open_v2(QFile::encodeName(path_).constData(), &fresh, SQLITE_OPEN_READWRITE, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(fresh, sqlite3_close);
        if (opened != SQLITE_OK)
            throw Failure(Reason(opened, ErrorOf(fresh), path_));
        sqlite3_busy_timeout(fresh, 2000);
        end(fresh);
    });
}

QString TVacancyStore::resumeRun(qint64 run) {
    return attempt([&] {
        Statement update(db_, "UPDATE runs SET state = ?, finished = NULL WHERE id = ?");
        update.bind(1, StateText(RunState::Running)).bind(2, run);
        update.step();
    });
}

std::optional<UnfinishedRun> TVacancyStore::latestUnfinished() {
    std::optional<UnfinishedRun> run;
    attempt([&] {
        run = selectRun(
            "state IN (" +
            StateList({RunState::Unfinished, RunState::StoreFailed, RunState::Running, RunState::Unsaved}) +
            ")");
    });
    return run;
}

std::optional<UnfinishedRun> TVacancyStore::latestStopped() {
    std::optional<UnfinishedRun> run;
    attempt([&] {
        run = selectRun("state NOT IN (" + StateList({RunState::Refused}) + ")");
        if (run && run->state != RunState::Stopped)
            run.reset();
    });
    return run;
}

std::optional<UnfinishedRun> TVacancyStore::selectRun(const std::string& where) {
    std::string columns = "id, started, next_url, kept, state, log_file, plan";
    for (const RunOption& option : scraper::RunOptions())
        columns += std::string(", ") + option.key;
    Statement select(
        db_, ("SELECT " + columns + " FROM runs WHERE " + where + " ORDER BY id DESC LIMIT 1").c_str());
    if (!select.step())
        return std::nullopt;
    UnfinishedRun run;
    run.id = select.integer(0);
    run.started = QDateTime::fromString(select.text(1), Qt::ISODate);
    int index = 7;
    RunSettings stored;
    for (const RunOption& option : scraper::RunOptions()) {
        const int column = index++;
        switch (option.kind) {
        case OptionKind::Flag:
            option.set(stored, select.integer(column) != 0);
            break;
        case OptionKind::Number:
            option.set(stored, static_cast<int>(select.integer(column)));
            break;
        case OptionKind::Lines: {
            const QString lines = select.text(column);
            option.set(stored, lines.isEmpty() ? QStringList() : lines.split(u'\n'));
            break;
        }
        case OptionKind::Text:
        case OptionKind::Choice:
            option.set(stored, select.text(column));
            break;
        }
    }
    run.usedProxy = stored.useProxy;
    // What the store only shows is no setting of the run: a resumed run takes it as set now.
    run.settings = scraper::ResumedSettings(stored, RunSettings{}, {});
    const Progress progress = progressOf(db_, run.id, NullableText(select, 2), select.integer(3));
    run.nextUrl = progress.nextUrl;
    run.vacancies = progress.kept;
    // Running here: the copy before left it so, and that could not be written.
    run.state = StateOf(select.text(4)).value_or(RunState::Unfinished);
    if (run.state == RunState::Running)
        run.state = runsLeftKilled_ ? RunState::Unfinished : RunState::StoreFailed;
    run.logFile = select.text(5);
    run.plan = select.text(6);
    return run;
}

QString TVacancyStore::loadRows(qint64 run, ColumnLists& rows) {
    ColumnLists loaded;
    const QString why = attempt([&] {
        Statement select(
            db_, ("SELECT " + ValueColumns() + " FROM vacancies WHERE run_id = ? ORDER BY position").c_str());
        select.bind(1, run);
        while (select.step()) {
            int index = 0;
            for (const scraper::Column& column : scraper::kColumns)
                (loaded.*column.list).append(select.text(index++));
        }
    });
    if (why.isEmpty())
        for (const scraper::Column& column : scraper::kColumns)
            (rows.*column.list).append(loaded.*column.list);
    return why;
}

std::optional<QSet<QString>> TVacancyStore::knownIds(qint64 run) {
    QSet<QString> ids;
    const QString why = attempt([&] {
        Statement select(db_, "SELECT DISTINCT vacancy_id FROM vacancies WHERE run_id <> ?");
        select.bind(1, run);
        while (select.step())
            ids.insert(select.text(0));
    });
    return why.isEmpty() ? std::optional(std::move(ids)) : std::nullopt;
}

std::optional<bool> TVacancyStore::collectsOnlyNew(qint64 run) {
    std::optional<bool> onlyNew;
    attempt([&] {
        Statement select(db_, "SELECT new_only FROM runs WHERE id = ?");
        select.bind(1, run);
        onlyNew = select.step() && select.integer(0) != 0;
    });
    return onlyNew;
}

ColumnLists RowsFrom(const ColumnLists& rows, qsizetype from) {
    ColumnLists page;
    // Lists of their own, even for the whole: `mid` would share a whole list,
    // and the run appends to its lists while another thread writes the page.
    for (const scraper::Column& column : scraper::kColumns) {
        const QStringList& list = rows.*column.list;
        page.*column.list = QStringList(list.cbegin() + from, list.cend());
    }
    return page;
}

} // namespace store
