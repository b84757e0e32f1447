#include "store/vacancystore.h"

#include "lib/failure.h"
#include "scraper/proxy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <sqlite3.h>

#include <iterator>
#include <string>
#include <utility>

namespace store {

namespace {

using lib::Failure;
using scraper::ColumnLists;
using scraper::JobSettingsValues;

constexpr char kSchema[] = R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started TEXT NOT NULL,
    finished TEXT,
    state TEXT NOT NULL,
    -- the page due after the first `kept` vacancies; a later page's is on its last vacancy
    next_url TEXT,
    kept INTEGER NOT NULL DEFAULT 0,
    mode TEXT NOT NULL,
    keyword TEXT NOT NULL,
    filter TEXT NOT NULL,
    period TEXT NOT NULL,
    employer TEXT NOT NULL,
    city_id TEXT NOT NULL,
    company_id TEXT NOT NULL,
    categories TEXT NOT NULL,
    cards INTEGER NOT NULL,
    new_only INTEGER NOT NULL,
    connections INTEGER NOT NULL,
    use_proxy INTEGER NOT NULL,
    proxy TEXT NOT NULL,
    -- the run's log file, written as the run goes and continued by a resumed run
    log_file TEXT
);
CREATE TABLE vacancies (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    position INTEGER NOT NULL,
    url TEXT, categories TEXT, title TEXT, company TEXT, salary TEXT, vacancy_id TEXT, added TEXT,
    refreshed TEXT, views TEXT, employment TEXT, place TEXT, description TEXT, personal_traits TEXT,
    contact TEXT, email TEXT, site TEXT, phones TEXT,
    -- on a page's last vacancy: the page due after it ('' when none is)
    next_url TEXT
);
)sql";

// Schema 1 kept the page due next in the run's row alone, rewritten at every
// page: a page more to write each time.
constexpr char kSchema1To2[] = "ALTER TABLE vacancies ADD COLUMN next_url TEXT;";
// Schema 2 did not know where a run's log went.
constexpr char kSchema2To3[] = "ALTER TABLE runs ADD COLUMN log_file TEXT;";
// The steps from each schema to the next, from 1 on.
constexpr const char* kSchemaSteps[] = {kSchema1To2, kSchema2To3};
static_assert(std::size(kSchemaSteps) == kSchemaVersion - 1);

QString ErrorOf(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// One prepared statement, finalised when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw Failure(QStringLiteral("База вакансий: %1").arg(ErrorOf(db)));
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
            throw Failure(QStringLiteral("База вакансий: %1").arg(ErrorOf(db_)));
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

std::optional<QString> NullableText(const Statement& statement, int column) {
    if (sqlite3_column_type(statement.handle(), column) == SQLITE_NULL)
        return std::nullopt;
    return statement.text(column);
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw Failure(QStringLiteral("База вакансий: %1").arg(text));
    }
}

// Brings the schema to this program's version in one transaction.
void WriteSchema(sqlite3* db, const char* sql) {
    Exec(db, "BEGIN");
    Exec(db, sql);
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

// Opens the file as this program's store, making the schema in a new one.
// Raises UnusableStore when the file is there but no store this program can
// use, lib::Failure when it cannot be reached.
sqlite3* OpenDatabase(const QString& path) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
        const QString why = ErrorOf(db);
        sqlite3_close(db);
        throw Failure(why);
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
            WriteSchema(db, kSchema);
        }
        Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        if (schema > 0 && schema < kSchemaVersion) {
            std::string steps;
            for (qint64 from = schema; from < kSchemaVersion; ++from)
                steps += kSchemaSteps[from - 1];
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
    // One program at a time: the lock of a copy that died goes with it.
    auto lock = std::make_unique<TVacancyStore::Lock>(path + QLatin1String(".lock"));
    if (!lock->file.tryLock(0)) {
        opened.message = QStringLiteral("База вакансий %1 занята другой копией программы: сбор идёт без базы")
                             .arg(QDir::toNativeSeparators(path));
        return opened;
    }
    try {
        opened.store.reset(new TVacancyStore(path, OpenDatabase(path), std::move(lock)));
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
        opened.message = QStringLiteral("База вакансий %1 не открывается (%2): сбор идёт без базы")
                             .arg(QDir::toNativeSeparators(path), unreachable.text());
        return opened;
    }
    try {
        opened.store.reset(new TVacancyStore(path, OpenDatabase(path), std::move(lock)));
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
        : insert(db, "INSERT INTO vacancies (run_id, position, url, categories, title, company, salary, "
                     "vacancy_id, added, refreshed, views, employment, place, description, "
                     "personal_traits, contact, email, site, phones, next_url) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
          empty(db, "UPDATE runs SET next_url = ?, kept = ? WHERE id = ?") {}
    Statement insert;
    Statement empty; // a page that kept nothing
};

TVacancyStore::~TVacancyStore() {
    page_.reset(); // a connection closes only once its statements are gone
    sqlite3_close(db_);
}

qint64 TVacancyStore::beginRun(const JobSettingsValues& settings, const QDateTime& started,
                               const QString& logFile) {
    const StoredSettings s = StoreSettings(settings);
    Statement insert(db_,
                     "INSERT INTO runs (started, state, mode, keyword, filter, period, employer, city_id, "
                     "company_id, categories, cards, new_only, connections, use_proxy, proxy, log_file) "
                     "VALUES (?, 'unfinished', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString when = Stamp(started);
    insert.bind(1, when).bind(2, s.mode).bind(3, s.keyword).bind(4, s.filter).bind(5, s.period);
    insert.bind(6, s.employer).bind(7, s.cityId).bind(8, s.companyId).bind(9, s.categories);
    insert.bind(10, qint64{s.cards}).bind(11, qint64{s.newOnly}).bind(12, qint64{s.connections});
    insert.bind(13, qint64{s.useProxy}).bind(14, s.proxy);
    if (!logFile.isEmpty())
        insert.bind(15, logFile);
    insert.step();
    return sqlite3_last_insert_rowid(db_);
}

void TVacancyStore::setLogFile(qint64 run, const QString& logFile) {
    Statement update(db_, "UPDATE runs SET log_file = ? WHERE id = ?");
    if (!logFile.isEmpty())
        update.bind(1, logFile);
    update.bind(2, run);
    update.step();
}

void TVacancyStore::commitPage(qint64 run, const ColumnLists& page, qsizetype position,
                               const QString& nextUrl) {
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
        Exec(db_, "COMMIT");
    } catch (...) {
        insert.reset();
        empty.reset();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

TLogWriteBack::TLogWriteBack(const QString& path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        const QString why = ErrorOf(db_);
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

TVacancyStore::Progress TVacancyStore::progressOf(qint64 run, std::optional<QString> nextUrl, qint64 kept) {
    Progress progress{std::move(nextUrl), kept};
    // A run's rows are written in order: its last is the first met from the end.
    Statement last(db_,
                   "SELECT position, next_url FROM vacancies WHERE run_id = ? ORDER BY rowid DESC LIMIT 1");
    last.bind(1, run);
    if (last.step() && last.integer(0) >= kept) {
        progress.kept = last.integer(0) + 1;
        progress.nextUrl = last.text(1);
    }
    return progress;
}

TVacancyStore::Progress TVacancyStore::progressOf(qint64 run) {
    Statement select(db_, "SELECT next_url, kept FROM runs WHERE id = ?");
    select.bind(1, run);
    if (!select.step())
        return {};
    return progressOf(run, NullableText(select, 0), select.integer(1));
}

void TVacancyStore::settleRun(qint64 run) {
    const Progress progress = progressOf(run);
    Statement update(db_, "UPDATE runs SET next_url = ?, kept = ? WHERE id = ?");
    update.bind(1, progress.nextUrl).bind(2, progress.kept).bind(3, run);
    update.step();
}

void TVacancyStore::endRun(qint64 run, const QString& state, const QDateTime& when) {
    // The run's row takes its progress as it ended, so that it reads whole.
    const Progress progress = progressOf(run);
    Statement update(db_, "UPDATE runs SET state = ?, finished = ?, next_url = ?, kept = ? WHERE id = ?");
    const QString stamp = Stamp(when);
    update.bind(1, state).bind(2, stamp).bind(3, progress.nextUrl).bind(4, progress.kept).bind(5, run);
    update.step();
}

void TVacancyStore::finishRun(qint64 run, const QDateTime& finished) {
    endRun(run, QStringLiteral("finished"), finished);
}

void TVacancyStore::closeRun(qint64 run, const QDateTime& closed) {
    endRun(run, QStringLiteral("closed"), closed);
}

std::optional<UnfinishedRun> TVacancyStore::latestUnfinished() {
    Statement select(db_, "SELECT id, started, next_url, mode, keyword, filter, period, employer, city_id, "
                          "company_id, categories, cards, new_only, connections, use_proxy, proxy, "
                          "kept, log_file "
                          "FROM runs WHERE state = 'unfinished' ORDER BY id DESC LIMIT 1");
    if (!select.step())
        return std::nullopt;
    UnfinishedRun run;
    run.id = select.integer(0);
    run.started = QDateTime::fromString(select.text(1), Qt::ISODate);
    StoredSettings s;
    s.mode = select.text(3);
    s.keyword = select.text(4);
    s.filter = select.text(5);
    s.period = select.text(6);
    s.employer = select.text(7);
    s.cityId = select.text(8);
    s.companyId = select.text(9);
    s.categories = select.text(10);
    s.cards = select.integer(11) != 0;
    s.newOnly = select.integer(12) != 0;
    s.connections = static_cast<int>(select.integer(13));
    s.useProxy = select.integer(14) != 0;
    s.proxy = select.text(15);
    run.settings = RestoreSettings(s);
    run.usedProxy = s.useProxy;
    const Progress progress = progressOf(run.id, NullableText(select, 2), select.integer(16));
    run.nextUrl = progress.nextUrl;
    run.vacancies = progress.kept;
    run.logFile = select.text(17);
    return run;
}

void TVacancyStore::loadRows(qint64 run, ColumnLists& rows) {
    Statement select(db_,
                     "SELECT url, categories, title, company, salary, vacancy_id, added, refreshed, views, "
                     "employment, place, description, personal_traits, contact, email, site, phones "
                     "FROM vacancies WHERE run_id = ? ORDER BY position");
    select.bind(1, run);
    while (select.step()) {
        int index = 0;
        for (const scraper::Column& column : scraper::kColumns)
            (rows.*column.list).append(select.text(index++));
    }
}

QSet<QString> TVacancyStore::knownIds(qint64 run) {
    Statement select(db_, "SELECT DISTINCT vacancy_id FROM vacancies WHERE run_id <> ?");
    select.bind(1, run);
    QSet<QString> ids;
    while (select.step())
        ids.insert(select.text(0));
    return ids;
}

bool TVacancyStore::collectsOnlyNew(qint64 run) {
    Statement select(db_, "SELECT new_only FROM runs WHERE id = ?");
    select.bind(1, run);
    return select.step() && select.integer(0) != 0;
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

StoredSettings StoreSettings(const JobSettingsValues& v) {
    StoredSettings s;
    s.mode = v.modeId ? QStringLiteral("company") : QStringLiteral("query");
    s.keyword = v.keyEditText;
    s.filter = v.company ? QStringLiteral("company") : QStringLiteral("title");
    s.period = scraper::PeriodWord(v);
    s.employer = scraper::EmployerWord(v);
    s.cityId = v.cityId;
    s.companyId = v.idEditText;
    s.categories = v.checkedCats.join(u'\n');
    s.cards = v.loadPhones;
    s.newOnly = v.onlyNew;
    s.connections = v.connections;
    s.useProxy = v.useProxy;
    s.proxy = scraper::ShownProxy(v.proxyText);
    return s;
}

JobSettingsValues RestoreSettings(const StoredSettings& s) {
    JobSettingsValues v;
    v.modeId = s.mode == u"company";
    v.modeKey = !v.modeId;
    v.keyEditText = s.keyword;
    v.company = s.filter == u"company";
    v.position = !v.company;
    scraper::SetPeriod(v, s.period);
    scraper::SetEmployer(v, s.employer);
    v.cityId = s.cityId;
    v.idEditText = s.companyId;
    v.checkedCats = s.categories.isEmpty() ? QStringList() : s.categories.split(u'\n');
    v.loadPhones = s.cards;
    v.onlyNew = s.newOnly;
    v.connections = s.connections;
    return v;
}

} // namespace store
