// The vacancy store: what a run keeps, the run it can go on with, and the
// files it will not use.
#include "store/vacancystore.h"

#include "output/employers.h"
#include "scraper/columns.h"
#include "scraper/runoptions.h"
#include "store/keeprun.h"
#include "tests/support/employer_rows.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

// An option's value in a failure's message.
void PrintTo(const QVariant& value, std::ostream* os) {
    // QDebug writes into the string through a stream of its own, and the temporary is destroyed at
    // the end of its statement, so the text is whole before the next line reads it.
    QString text;
    QDebug(&text) << value;
    *os << text.toStdString();
}

namespace {

using namespace store;
using scraper::ColumnLists;
using scraper::RunSettings;

// The one clock of these tests. Expected texts are derived from it: the name of a file moved aside
// ends in 20261215-102030, and the offer to continue a run begun now reads 15.12.2026 10:20.
// Changing it means changing those strings as well.
const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 20, 30));

// n rows whose every value says its column and row, ids from firstId.
ColumnLists Rows(int n, int firstId = 1) {
    // The column number starts again at 0 for each row, so the third column of the second row
    // holds c2 r1 followed by the same tail. A value that lands in the wrong column or row shows
    // up in a comparison, and the Cyrillic, the semicolon and the quote show text that was recoded
    // or cut on its way through SQL.
    ColumnLists rows;
    for (int i = 0; i < n; ++i) {
        int column = 0;
        for (const scraper::Column& c : scraper::kColumns)
            (rows.*c.list).append(QStringLiteral("c%1 r%2 «ё»;\"").arg(column++).arg(i));
        // The generated text in the id column gives way to a plain number, since tests compare ids
        // across pages and runs: Rows(3, 3) has the ids 3, 4 and 5. Pages of one run are made
        // contiguous by passing the next free number as firstId.
        rows.Data_VacID.last() = QString::number(firstId + i);
    }
    return rows;
}

// Turns the struct into a list of lists in the order of kColumns, so that one EXPECT_EQ compares
// two sets of rows whole, lengths included, and a failure prints the values.
QList<QStringList> Columns(const ColumnLists& rows) {
    QList<QStringList> columns;
    for (const scraper::Column& c : scraper::kColumns)
        columns.append(rows.*c.list);
    return columns;
}

// A row of the employers view, a value per column: text, a number or NULL.
using ViewRow = QVariantList;

// The view's rows, its columns named as the employers' table names them.
std::vector<ViewRow> EmployersView(const QString& path) {
    // The columns are selected by name in the order of kEmployerColumns, the order in which
    // AsInTheView appends its values, so the rows of the two can be compared position by position.
    // A name the view lacks makes the prepare fail and is reported with SQLite's message.
    std::string columns;
    for (const output::EmployerColumn& column : output::kEmployerColumns)
        columns += (columns.empty() ? "" : ", ") + std::string(column.sqlName);
    // Opened read-only, so a wrong path gives an error and not a new empty database, and the view
    // is read as an outside tool would read it.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Closes the connection on the early return too. The statement has to be finalized before this
    // runs, because sqlite3_close refuses a connection that still has statements; after a failed
    // prepare there is none to finalize.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT " + columns + " FROM employers").c_str(), -1, &select, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db);
        return {};
    }
    std::vector<ViewRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        ViewRow& row = rows.emplace_back();
        // The stored type picks the QVariant, so that NULL, a number and text stay apart in the
        // comparison: a NULL date must not pass for an empty string, nor a count kept as text for
        // a number.
        for (int c = 0; c < sqlite3_column_count(select); ++c)
            switch (sqlite3_column_type(select, c)) {
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            case SQLITE_INTEGER:
                row.append(qint64{sqlite3_column_int64(select, c)});
                break;
            default:
                // The size comes in bytes and QString wants code units: «Ромашка» is 14 bytes of
                // UTF-16, so 7 characters. SQLite converts the text if the store holds UTF-8, so
                // this reading serves both encodings.
                row.append(QString(static_cast<const QChar*>(sqlite3_column_text16(select, c)),
                                   sqlite3_column_bytes16(select, c) / qsizetype{sizeof(QChar)}));
            }
    }
    sqlite3_finalize(select);
    return rows;
}

// The employers of the rows as the view holds them: dates as ISO text or NULL.
std::vector<ViewRow> AsInTheView(const std::vector<output::EmployerRow>& employers) {
    // Builds the expected side of a comparison with EmployersView. The order of the employers is
    // kept as given, which makes the comparison a check of the view's own order as well.
    std::vector<ViewRow> rows;
    for (const output::EmployerRow& employer : employers) {
        ViewRow& row = rows.emplace_back();
        for (const output::EmployerColumn& column : output::kEmployerColumns) {
            // Dates need a step of their own: the view holds them as ISO text, 2026-12-14 for
            // instance, and an employer without a valid date has NULL there, which EmployersView
            // returns as an empty QVariant. Other kinds are compared as the column gives them.
            const QVariant value = column.value(employer);
            if (column.kind == output::EmployerColumn::Kind::Date)
                row.append(value.toDate().isValid() ? QVariant(value.toDate().toString(Qt::ISODate))
                                                    : QVariant());
            else
                row.append(value);
        }
    }
    return rows;
}

// Appends column by column to a copy, leaving both arguments as they were. The result has the
// shape keepPage expects: the rows a run already had, then the new ones.
ColumnLists Joined(const ColumnLists& a, const ColumnLists& b) {
    ColumnLists rows = a;
    for (const scraper::Column& c : scraper::kColumns)
        (rows.*c.list).append(b.*c.list);
    return rows;
}

// GoogleTest builds a new fixture for each test, so tests share no files. Within a test, letting a
// store go out of scope and calling open() again stands for a restart of the program; the scopes
// in the tests are there for that, since a second store on the same path is turned away while the
// first one lives.
class StoreTest : public testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("vacancies.sqlite")); }
    // Expects a silent opening. Tests in which the file is moved aside or the store is busy call
    // OpenStore themselves, because there the message is what they look at.
    std::unique_ptr<TVacancyStore> open() {
        OpenedStore opened = OpenStore(path(), kNow);
        EXPECT_TRUE(opened.message.isEmpty()) << opened.message.toStdString();
        return std::move(opened.store);
    }
    // Puts raw bytes where the store's file belongs. The function returns void because ASSERT_TRUE
    // leaves by a plain return, and that return ends this helper, not the test that called it. The
    // file is closed, and so flushed, on the way out.
    void write(const QByteArray& bytes) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Removed with its contents when the fixture is destroyed. That is after the test's body, so
    // stores held in local variables are closed by then.
    QTemporaryDir dir_;
};

// A value for the row unlike the one a run has by default.
QVariant OtherValue(const scraper::RunOption& option) {
    // The value is measured against a default-built RunSettings, not a constant, so a changed
    // default still yields a different value. An option that has no second value gets its default
    // back, and the caller reports it by its key.
    const QVariant fallback = option.get(scraper::RunSettings{});
    switch (option.kind) {
    case scraper::OptionKind::Flag:
        return !fallback.toBool();
    case scraper::OptionKind::Number:
        // The upper limit, unless that is the default already, in which case the lower one: both
        // ends are values the option allows, and large numbers test the column's width.
        return fallback.toInt() == option.max ? option.min : option.max;
    case scraper::OptionKind::Choice:
        // Takes the first word that differs from the default. With a single choice the loop finds
        // none and the default is returned.
        for (const scraper::OptionChoice& choice : option.choices)
            if (QLatin1StringView(choice.word) != fallback.toString())
                return QString::fromLatin1(choice.word);
        return fallback;
    case scraper::OptionKind::Lines:
        return QStringList{QStringLiteral("Продажи=17"), QStringLiteral("Кассир=51")};
    case scraper::OptionKind::Text:
        // A secret gets the form of a proxy with a login, whose password the test then looks for
        // in the files. Other text carries its option's key, so two columns swapped in the store
        // would not compare equal, along with spaces at the start, quotes and a line break that
        // careless SQL or trimming would spoil.
        return option.secret ? QStringLiteral("ivan:secret@10.0.0.1:3128")
                             : QStringLiteral(" «%1» 'ё';\n").arg(QLatin1StringView(option.key));
    }
    return fallback;
}

// Every option of the table, each unlike its default, goes into the store
// and comes back as it went, but what the store only shows: the proxy, whose
// password the file never holds.
TEST_F(StoreTest, everyRestoredOptionComesBackUnchangedAndTheProxyOnlyAsUsed) {
    // Two sets are filled side by side: what goes into the run, and what should come back. An
    // option not marked as restored stays at its default in the second, so the test follows the
    // table when an option is added.
    RunSettings settings;
    RunSettings expected;
    for (const scraper::RunOption& option : scraper::RunOptions()) {
        option.set(settings, OtherValue(option));
        EXPECT_NE(option.get(settings), option.get(RunSettings{})) << option.key << " has no other value";
        if (option.restored)
            option.set(expected, option.get(settings));
    }
    // Without the proxy switched on, the check of usedProxy further down would say nothing.
    ASSERT_TRUE(settings.useProxy);
    {
        const auto store = open();
        ASSERT_TRUE(store);
        // A run's id is never 0 when it was begun; 0 stands for a failure, whose text the store
        // then holds.
        const qint64 run = store->beginRun(settings, kNow);
        ASSERT_NE(run, 0) << store->failure().toStdString();
        const std::optional<UnfinishedRun> unfinished = store->latestUnfinished();
        ASSERT_TRUE(unfinished);
        EXPECT_EQ(unfinished->id, run);
        // Compared one by one first, so that a failure names the option; the comparison of the
        // whole struct after it also covers fields that have no row in the option table.
        for (const scraper::RunOption& option : scraper::RunOptions())
            EXPECT_EQ(option.get(unfinished->settings), option.get(expected)) << option.key;
        EXPECT_EQ(unfinished->settings, expected);
        EXPECT_TRUE(unfinished->usedProxy);
    }
    // The store is closed by now. The whole folder is searched, not just the main file, since a
    // log or another file beside it could hold the password as well.
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files)) {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QString password = QStringLiteral("secret");
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << name.toStdString();
        // The same password as UTF-16, 12 bytes for its 6 letters: a store may keep its text in
        // that encoding, and a search for the UTF-8 bytes would then pass whatever the file held.
        EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()),
                                               password.size() * qsizetype{sizeof(char16_t)})))
            << name.toStdString();
    }
}

// The run appends to its lists while another thread writes a page from
// them: a page's lists are never the run's own, not even the whole of them.
// The offer to continue a run names it in a few words a user recognises.
TEST(RunDescription, namesWhatTheRunCollects) {
    // Starts from the default settings and applies one change, so each case states just what
    // differs. What a case leaves alone appears in the expected text too: the first one shows the
    // defaults as all categories and three days.
    const auto with = [](const std::function<void(RunSettings&)>& change) {
        RunSettings s;
        change(s);
        return s;
    };
    // A category is shown by the part before the equals sign, so Кассир=5.97 gives Кассир, and one
    // without the sign, 17, as it stands. The keyword is trimmed before it is put in quotes. For a
    // single company the words about the search fall away, the keyword included, even when it is
    // set.
    const struct {
        RunSettings settings;
        const char* described;
    } cases[] = {
        {RunSettings{}, "все рубрики; 3 дня"},
        {with([](RunSettings& s) {
             s.categories = {QStringLiteral("Продажи=5"), QStringLiteral("Кассир=5.97")};
             s.period = scraper::Period::Week;
             s.cards = true;
         }),
         "Продажи, Кассир; неделя; с карточками"},
        {with([](RunSettings& s) {
             s.categories = {QStringLiteral("17")};
             s.keyword = QStringLiteral(" повар ");
             s.period = scraper::Period::All;
             s.employer = scraper::Employer::Agency;
             s.onlyNew = true;
         }),
         "17; «повар»; весь период; кадровые агентства; только новые"},
        {with([](RunSettings& s) {
             s.mode = scraper::Mode::Company;
             s.companyId = QStringLiteral("4815");
             s.keyword = QStringLiteral("не для компании");
         }),
         "компания 4815"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunDescription(c.settings), QString::fromUtf8(c.described));

    // The question is built from the start time to the minute, the description of the settings and
    // the count of vacancies. The seconds of 22:10:30 are dropped.
    UnfinishedRun run;
    run.started = QDateTime(QDate(2026, 12, 15), QTime(22, 10, 30));
    run.settings = cases[1].settings;
    run.vacancies = 50;
    EXPECT_EQ(ContinueQuestion(run),
              QStringLiteral("Прошлый сбор от 15.12.2026 22:10 (Продажи, Кассир; неделя; с "
                             "карточками) прерван: собрано 50 вакансий. Продолжить его?"));
    // The noun in its form for the number, in the offer and in the resumed run's first line.
    run.vacancies = 1021;
    // 1021 ends in 1 and takes вакансия, where 50 above took вакансий; the thousands are set
    // apart. Both texts are checked because the question and the note are made by different
    // functions.
    EXPECT_TRUE(
        ContinueQuestion(run).contains(QStringLiteral(") прерван: собрано 1 021 вакансия. Продолжить")));
    EXPECT_TRUE(ResumeNote(run).endsWith(QStringLiteral(": в нём уже 1 021 вакансия")));
}

// The starts cover three cases: 0 asks for the whole, where a shared copy would be the easy
// answer; 1 for a part; 4, the number of rows, for nothing, which must give empty lists and no
// failure.
TEST(RowsFrom, givesListsOfTheirOwnWithTheRowsFromTheFirstOn) {
    const ColumnLists rows = Rows(4);
    for (const qsizetype from : {0, 1, 4}) {
        SCOPED_TRACE(from);
        const ColumnLists page = RowsFrom(rows, from);
        for (const scraper::Column& c : scraper::kColumns) {
            EXPECT_EQ(page.*c.list, (rows.*c.list).mid(from));
            if (!(page.*c.list).isEmpty()) {
                // Equal contents prove nothing about ownership, since QList shares its buffer
                // between copies until one is written. Comparing the addresses shows that the page
                // has memory of its own, which a writer can read while the run appends to its
                // lists. Empty lists are skipped, having no elements whose address would matter.
                EXPECT_NE((page.*c.list).constData(), (rows.*c.list).constData());
            }
        }
    }
}

// Follows one run through its life: begun, two pages, the store reopened, a last page, the end.
// Each commit passes the page's rows alone and the position of the first of them, so the positions
// 0, 25 and 60 must continue what was kept before.
TEST_F(StoreTest, pagesKeptInOrderAreLoadedBackAndARunGoesOnWhereItStopped) {
    ColumnLists rows = Rows(60);
    qint64 run = 0;
    {
        const auto store = open();
        ASSERT_TRUE(store);
        EXPECT_FALSE(store->latestUnfinished());
        RunSettings settings;
        settings.cards = true;
        run = store->beginRun(settings, kNow);
        const std::optional<UnfinishedRun> begun = store->latestUnfinished();
        ASSERT_TRUE(begun);
        // The address due next has three states: no value means that no page was written, an empty
        // string that the last page was, and other text is where to go on. Mixing up the first two
        // would start a finished run again or end one that never began.
        EXPECT_EQ(begun->nextUrl, std::nullopt); // nothing written: it begins anew
        ColumnLists firstPage = rows;
        for (const scraper::Column& c : scraper::kColumns)
            (firstPage.*c.list).resize(25);
        store->commitPage(run, firstPage, 0, QStringLiteral("P&offset=25"));
        // This page holds the remaining 35 rows while its address says 50. The store keeps the
        // address as given and does not derive it from the number of rows.
        store->commitPage(run, RowsFrom(rows, 25), 25, QStringLiteral("P&offset=50"));
    }
    // Opened again, as after a crash.
    const auto store = open();
    const std::optional<UnfinishedRun> unfinished = store->latestUnfinished();
    ASSERT_TRUE(unfinished);
    EXPECT_EQ(unfinished->id, run);
    // 25 and 35 rows from the two commits, counted after the store was opened again.
    EXPECT_EQ(unfinished->vacancies, 60);
    EXPECT_EQ(unfinished->nextUrl, QStringLiteral("P&offset=50"));
    EXPECT_TRUE(unfinished->settings.cards);
    EXPECT_EQ(unfinished->started, kNow);
    ColumnLists loaded;
    store->loadRows(run, loaded);
    EXPECT_EQ(Columns(loaded), Columns(rows));

    // The last page: nothing is due after it.
    ColumnLists more = loaded;
    // Ids from 100 on, apart from the 1 to 60 already kept, so that rows written twice or over
    // others would be seen in the final comparison.
    const ColumnLists extra = Rows(5, 100);
    for (const scraper::Column& c : scraper::kColumns)
        (more.*c.list).append(extra.*c.list);
    store->commitPage(run, RowsFrom(more, 60), 60, QString());
    // The last page alone does not end the run. It is still offered, with nothing more to fetch,
    // until endRun gives it a state.
    EXPECT_EQ(store->latestUnfinished()->nextUrl, QString());
    store->endRun(run, RunState::Finished, kNow);
    EXPECT_FALSE(store->latestUnfinished());
    ColumnLists all;
    // Ending a run takes it out of the offer, not out of the store: its rows can still be read.
    store->loadRows(run, all);
    EXPECT_EQ(Columns(all), Columns(more));
}

// The three runs begin at the same moment, so the time cannot decide which is the latest; the
// order in which they were begun does. Closing the third brings the second back as the one
// offered, not the finished first.
TEST_F(StoreTest, theLatestUnfinishedRunIsOfferedAndKnownIdsAreThoseOfTheOtherRuns) {
    const auto store = open();
    const qint64 first = store->beginRun({}, kNow);
    store->commitPage(first, Rows(3, 1), 0, QString());
    store->endRun(first, RunState::Finished, kNow);
    const qint64 second = store->beginRun({}, kNow);
    store->commitPage(second, Rows(3, 3), 0, QStringLiteral("next"));
    const qint64 third = store->beginRun({}, kNow);
    store->commitPage(third, Rows(2, 10), 0, QStringLiteral("next"));
    EXPECT_EQ(store->latestUnfinished()->id, third);
    store->endRun(third, RunState::Closed, kNow);
    EXPECT_EQ(store->latestUnfinished()->id, second);

    // The second run kept 3, 4 and 5. Its 4 and 5 are left out, being known from that run alone,
    // while 3 stays because the first run kept it too. The state of the other runs does not
    // matter: one is finished, the other closed.
    EXPECT_EQ(store->knownIds(second), (QSet<QString>{"1", "2", "3", "10", "11"}));
}

// The states as the runs table holds them, a word each.
QStringList StateTexts(const QString& path) {
    // Reads the table through a connection of its own while the test's store may still be open, so
    // it sees what was committed and nothing the store merely remembers. The order by id is the
    // order in which the runs were begun.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT state FROM runs ORDER BY id", -1, &select, nullptr);
    QStringList states;
    while (sqlite3_step(select) == SQLITE_ROW)
        states.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
    sqlite3_finalize(select);
    return states;
}

// A stopped run is never offered at the start; it is continued when asked
// while it is the store's latest run, which one refused at its start is not.
// A continued run that is refused again is stopped as before.
TEST_F(StoreTest, aStoppedRunIsContinuedOnlyWhileItIsTheLatest) {
    // Shared ownership, since the hooks of KeepRun and ContinueRun are given the store as well as
    // the test.
    const std::shared_ptr<TVacancyStore> store = open();
    // An older run cut short stays in the store throughout. It shows that a stopped run does not
    // take its place as the one offered at the start.
    const qint64 cut = store->beginRun({}, kNow);
    store->commitPage(cut, Rows(3, 1), 0, QStringLiteral("C&offset=25"));
    store->endRun(cut, RunState::Unfinished, kNow);
    // Plays a run from its hooks to its end. With an earlier state it continues the latest stopped
    // run and ignores the id it was given; without one it keeps the new run of that id. With 0
    // rows no page is kept, and that makes the difference at a refusal: such a run falls back to
    // what it was before.
    const auto stoppedRun = [&](const std::optional<RunState>& before, scraper::RunEnd end, qint64 run,
                                int rows) {
        ColumnLists loaded;
        RunHooks hooks = before ? ContinueRun(store, *store->latestStopped(), loaded) : KeepRun(store, run);
        if (rows > 0) {
            // keepPage takes the run's whole lists and the index of the first new row, unlike
            // commitPage, which takes a page's rows. The rows loaded from before therefore come
            // first, and their count is the index.
            EXPECT_TRUE(hooks
                            .keepPage(Joined(loaded, Rows(rows, 100)), loaded.Data_VacID.size(),
                                      QStringLiteral("S&offset=25"))
                            .isEmpty());
        }
        hooks.runClosed({end, {}}, false);
    };
    const qint64 stopped = store->beginRun({}, kNow);
    // Four rows and an address are kept before the stop, so the checks below can tell this run
    // from the cut one by its id, its count and its address.
    stoppedRun(std::nullopt, scraper::RunEnd::Stopped, stopped, 4);
    EXPECT_EQ(store->latestUnfinished()->id, cut);
    ASSERT_TRUE(store->latestStopped());
    EXPECT_EQ(store->latestStopped()->id, stopped);
    EXPECT_EQ(store->latestStopped()->state, RunState::Stopped);
    EXPECT_EQ(store->latestStopped()->vacancies, 4);
    EXPECT_EQ(store->latestStopped()->nextUrl, QStringLiteral("S&offset=25"));

    // A new run refused at its start leaves it the latest, and is offered nowhere.
    stoppedRun(std::nullopt, scraper::RunEnd::Refused, store->beginRun({}, kNow), 0);
    EXPECT_EQ(store->latestStopped()->id, stopped);
    EXPECT_EQ(store->latestUnfinished()->id, cut);
    // Continued and refused (a wrong proxy password): stopped as before, its rows as they were.
    stoppedRun(RunState::Stopped, scraper::RunEnd::Halted, stopped, 0);
    EXPECT_EQ(store->latestStopped()->id, stopped);
    EXPECT_EQ(store->latestStopped()->vacancies, 4);
    // The continued run went back to stopped in its own row. No fourth row appeared, because
    // continuing uses the run's id and does not begin another.
    EXPECT_EQ(StateTexts(path()), QStringList({"unfinished", "stopped", "refused"}));

    // Any other run after it ends that.
    const qint64 later = store->beginRun({}, kNow);
    // Beginning the later run is enough; it has neither pages nor an end yet. The check is
    // repeated after its end, because finishing it must not bring the stopped one back.
    EXPECT_FALSE(store->latestStopped());
    store->endRun(later, RunState::Finished, kNow);
    EXPECT_FALSE(store->latestStopped());
    EXPECT_EQ(store->latestUnfinished()->id, cut);
}

// Rows saved nowhere are offered to be saved, the question saying so; a
// store of an earlier version, its states in the same words, reads as before.
TEST_F(StoreTest, aRunWhoseRowsWereSavedNowhereIsOfferedSayingSo) {
    const std::shared_ptr<TVacancyStore> store = open();
    const qint64 run = store->beginRun({}, kNow);
    {
        RunHooks hooks = KeepRun(store, run);
        // An empty address with the rows marks this as the last page, so the collecting itself is
        // complete and just the saving is left.
        EXPECT_TRUE(hooks.keepPage(Rows(300), 0, QString()).isEmpty());
        // The second argument says that the rows were saved nowhere. It turns a run that reached
        // its end from finished into unsaved, which keeps it on offer.
        hooks.runClosed({scraper::RunEnd::Reached, {}}, true);
    }
    EXPECT_EQ(StateTexts(path()), QStringList({"unsaved"}));
    const std::optional<UnfinishedRun> unsaved = store->latestUnfinished();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->state, RunState::Unsaved);
    EXPECT_EQ(unsaved->nextUrl, QString()); // nothing more to fetch
    EXPECT_EQ(ContinueQuestion(*unsaved),
              QStringLiteral("Прошлый сбор от 15.12.2026 10:20 (все рубрики; 3 дня) не сохранил собранное в "
                             "файл: 300 вакансий. Продолжить его?"));
    EXPECT_TRUE(ResumeNote(*unsaved).endsWith(QStringLiteral("; его вакансии не сохранены в файл")))
        << ResumeNote(*unsaved).toStdString();
    EXPECT_FALSE(store->latestStopped());
}

// A file the store cannot use is moved aside, never deleted, and a fresh
// store is made; the message says where the old one went.
TEST_F(StoreTest, aFileThatIsNoUsableStoreIsMovedAsideAndAFreshOneMade) {
    // Makes a true store with one run of 40 rows, then rewrites its bytes through the given
    // change. The inner scope closes the store first, so that the bytes read are those of a file
    // at rest.
    const auto sqliteFile = [&](auto change) {
        {
            const auto made = open();
            made->commitPage(made->beginRun({}, kNow), Rows(40), 0, QString());
        }
        // A log left beside the file could be replayed at the next opening and put sound pages
        // over the changed ones.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path() + suffix);
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        change(bytes);
        // Reading left the position at the end of the file. It has to go back to 0 before writing,
        // or the bytes would follow a gap of zeros.
        file.resize(0);
        file.seek(0);
        file.write(bytes);
    };
    // The makers are functions because each must run in an emptied folder, inside the loop. The
    // damaged case leaves the first 100 bytes, SQLite's header, so the file still passes for a
    // database but its pages cannot be read. The newer case sets byte 63, the low byte of the
    // big-endian user_version at offset 60, which makes the schema number 9.
    const struct {
        const char* name;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"text", [&] { write("name;phone\r\nИван;+7 900\r\n"); }, "не база вакансий"},
        {"damaged",
         [&] {
             sqliteFile(
                 [](QByteArray& b) { b.replace(100, b.size() - 100, QByteArray(b.size() - 100, '\xff')); });
         },
         "повреждена"},
        {"newer", [&] { sqliteFile([](QByteArray& b) { b[63] = 9; }); }, "более новой версией"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the files of the case before, the one moved aside included: with a fixed
        // clock its name would be the same in the next case.
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
        c.make();
        // The lambda closes the file before the store is opened, so no handle of the test is left
        // on a file about to be renamed. If it cannot be read, the bytes are empty and the
        // comparison below fails.
        const QByteArray before = [&] {
            QFile file(path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        OpenedStore opened = OpenStore(path(), kNow);
        ASSERT_TRUE(opened.store);
        EXPECT_TRUE(opened.message.contains(QString::fromUtf8(c.why))) << opened.message.toStdString();
        const QString aside = path() + QStringLiteral(".broken-20261215-102030");
        EXPECT_TRUE(opened.message.contains(QDir::toNativeSeparators(aside))) << opened.message.toStdString();
        QFile moved(aside);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        // Byte for byte the same: moving aside must not repair or touch the old file.
        EXPECT_EQ(moved.readAll(), before);
        EXPECT_FALSE(opened.store->latestUnfinished());
    }
}

// With a step of 256, the growth since the last write-back counts: 300 after 256 is 44 pages, not
// due; 512 after 256 is a full step, due. A count below the last one means that the log started
// over, and then its own length counts: 40 after 512 is not due, 256 after 512 is.
TEST(LogWriteBack, isDueAfterAStepOfPagesOrARestartedLogAsLong) {
    const struct {
        int now, then;
        bool due;
    } cases[] = {
        {0, 0, false},    {255, 0, false},  {256, 0, true},   {300, 256, false},
        {512, 256, true}, {40, 512, false}, {256, 512, true}, {1000, 700, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteBackDue(c.now, c.then, 256), c.due) << c.now << " after " << c.then;
}

// Commits leave the pages in the log; a second connection writes them back
// into the file meanwhile, and the log starts over at the next commit.
TEST_F(StoreTest, theLogIsWrittenBackByAConnectionOfItsOwn) {
    const auto store = open();
    const qint64 run = store->beginRun({}, kNow);
    // Taken after the run was begun, so what is measured later is the effect of the pages alone.
    const qint64 emptySize = QFileInfo(path()).size();
    // Ten pages of 25 rows with the ids 1 to 250, each page starting at the position after the
    // last row of the one before.
    for (int page = 0; page < 10; ++page)
        store->commitPage(run, Rows(25, page * 25 + 1), page * 25, QStringLiteral("next"));
    const int logged = store->logPages();
    EXPECT_GT(logged, 10);
    // The commits went to the log and left the main file as it was. This is the state the
    // write-back is meant for; without it the growth checked next could have come from the
    // commits.
    EXPECT_EQ(QFileInfo(path()).size(), emptySize);

    TLogWriteBack(path()).writeBack();
    EXPECT_GT(QFileInfo(path()).size(), emptySize);
    // Writing back does not shorten the log by itself. The next commit starts it over, so the
    // count drops from ten pages' worth to about one, and the comparison has to come after this
    // commit.
    store->commitPage(run, Rows(25, 251), 250, QString());
    EXPECT_LT(store->logPages(), logged);

    ColumnLists rows;
    store->loadRows(run, rows);
    // 250 rows written back and 25 that followed in the restarted log: both parts are read as one
    // run.
    EXPECT_EQ(rows.Data_VacID.size(), 275);
    EXPECT_EQ(rows.Data_VacID.last(), QStringLiteral("275"));
}

// A run kept page by page: after its last page the whole log is back in the
// file and emptied, so closing the store has no long log to free; every row
// is there, in order.
TEST_F(StoreTest, afterARunsLastPageTheLogIsWrittenBackAndEmptied) {
    // 400 pages of 25 rows, 10000 in all, make a log long enough to need writing back on the way.
    // The pages go through the hooks of KeepRun, the way a run keeps them, and not straight to
    // commitPage.
    const std::shared_ptr<TVacancyStore> store = open();
    const qint64 run = store->beginRun({}, kNow);
    RunHooks hooks = KeepRun(store, run);
    ColumnLists kept;
    constexpr int kPages = 400;
    for (int page = 0; page < kPages; ++page) {
        // Taken before the new rows are appended, so it is the index of the page's first row: 0,
        // 25, 50 and so on.
        const qsizetype firstRow = kept.Data_VacID.size();
        const ColumnLists rows = Rows(25, page * 25 + 1);
        for (const scraper::Column& c : scraper::kColumns)
            (kept.*c.list).append(rows.*c.list);
        // The empty address tells the hooks that this page is the last one. The others get a
        // placeholder, as nothing here follows it.
        const QString next = page + 1 < kPages ? QStringLiteral("next") : QString();
        EXPECT_TRUE(hooks.keepPage(kept, firstRow, next).isEmpty());
    }
    // The limit checked below is 32 + 2 * (24 + 16384) = 32848 bytes: the header of SQLite's
    // write-ahead log and two frames, each with a header of 24 bytes and a page of 16384. A log
    // that was written back but not emptied would be far longer.
    hooks.runClosed(scraper::RunOutcome{}, false);
    // What is left is the run's mark of being finished, a page or two.
    EXPECT_LE(QFileInfo(path() + QStringLiteral("-wal")).size(), 32 + 2 * (24 + 16384));

    ColumnLists rows;
    store->loadRows(run, rows);
    EXPECT_EQ(Columns(rows), Columns(kept));
}

// Only a run that skips what earlier runs kept reads their ids: in a store of
// many runs that is a long read.
TEST_F(StoreTest, aRunReadsTheIdsEarlierRunsKeptOnlyWhenItSkipsThem) {
    const std::shared_ptr<TVacancyStore> store = open();
    store->commitPage(store->beginRun({}, kNow), Rows(3, 1), 0, QString());
    // The run begun in the first pass keeps no page, so it adds no ids, and the second pass
    // expects the three of the earlier run alone.
    for (const bool onlyNew : {false, true}) {
        SCOPED_TRACE(onlyNew);
        RunSettings settings;
        settings.onlyNew = onlyNew;
        const RunHooks hooks = KeepRun(store, store->beginRun(settings, kNow));
        EXPECT_EQ(hooks.knownIds, onlyNew ? QSet<QString>({"1", "2", "3"}) : QSet<QString>());
    }
}

// The first schema kept the page due next in the run's row alone. Such a store
// is brought up to date as it opens; its unfinished run goes on from where
// it stopped, and from then on the page due next travels with a page's last
// vacancy, or with the run's row for a page that kept none.
TEST_F(StoreTest, aFirstSchemaStoreIsUpdatedAndItsRunGoesOnFromWhereItStopped) {
    {
        // The old store is made with plain SQL, not by the store's own code, so it stays as that
        // schema was when the code moves on. The same holds for the tests of the later schemas.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // The address and the count of 2 stand in the run's own row, and the vacancies have no
        // column for an address. The user_version at the end is what tells the schema; WAL mode is
        // recorded in the file and outlasts this connection.
        const char* schema1 = R"sql(
            CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,
                state TEXT NOT NULL, next_url TEXT, kept INTEGER NOT NULL DEFAULT 0,
                mode TEXT NOT NULL, keyword TEXT NOT NULL, filter TEXT NOT NULL, period TEXT NOT NULL,
                employer TEXT NOT NULL, city_id TEXT NOT NULL, company_id TEXT NOT NULL,
                categories TEXT NOT NULL, cards INTEGER NOT NULL, new_only INTEGER NOT NULL,
                connections INTEGER NOT NULL, use_proxy INTEGER NOT NULL, proxy TEXT NOT NULL);
            CREATE TABLE vacancies (run_id INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,
                url TEXT, categories TEXT, title TEXT, company TEXT, salary TEXT, vacancy_id TEXT,
                added TEXT, refreshed TEXT, views TEXT, employment TEXT, place TEXT, description TEXT,
                personal_traits TEXT, contact TEXT, email TEXT, site TEXT, phones TEXT);
            INSERT INTO runs VALUES (7, '2026-12-14T09:00:00', NULL, 'unfinished', 'P&offset=50', 2,
                'query', 'kassir', 'title', 'all', 'all', '', '', '', 1, 0, 1, 0, '');
            INSERT INTO vacancies (run_id, position, vacancy_id) VALUES (7, 0, '1'), (7, 1, '2');
            PRAGMA journal_mode=WAL;
            PRAGMA user_version=1;)sql";
        ASSERT_EQ(sqlite3_exec(db, schema1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    const auto store = open();
    ASSERT_TRUE(store);
    // Gives the address and the count as a pair, so that each step is one comparison. A missing
    // address becomes the word none, which keeps it apart from the empty string of a last page.
    const auto progress = [&] {
        const std::optional<UnfinishedRun> run = store->latestUnfinished();
        EXPECT_TRUE(run);
        EXPECT_EQ(run->id, 7);
        EXPECT_TRUE(run->nextUrl);
        return std::make_pair(run->nextUrl.value_or(QStringLiteral("none")), run->vacancies);
    };
    using Progress = std::pair<QString, qint64>;
    EXPECT_EQ(progress(), Progress(QStringLiteral("P&offset=50"), 2));
    // A page that kept nothing, as when its vacancies were all skipped: the address moves on while
    // the count stays at 2. There is no new vacancy to carry the address, so it must be found
    // elsewhere.
    store->commitPage(7, ColumnLists(), 2, QStringLiteral("P&offset=75"));
    EXPECT_EQ(progress(), Progress(QStringLiteral("P&offset=75"), 2));
    // Three rows from position 2 make 5, and the address now comes with the last of them. It has
    // to win over the 75 noted for the empty page before, and two more rows then make 7.
    store->commitPage(7, Rows(3, 3), 2, QStringLiteral("P&offset=100"));
    EXPECT_EQ(progress(), Progress(QStringLiteral("P&offset=100"), 5));
    store->commitPage(7, Rows(2, 6), 5, QStringLiteral("P&offset=125"));
    EXPECT_EQ(progress(), Progress(QStringLiteral("P&offset=125"), 7));
    // The last page may be empty too. The empty address must replace the 125 that the last vacancy
    // carries, or the run would fetch that page again.
    store->commitPage(7, ColumnLists(), 7, QString());
    EXPECT_EQ(progress(), Progress(QString(), 7));

    ColumnLists rows;
    store->loadRows(7, rows);
    EXPECT_EQ(rows.Data_VacID, QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    store->endRun(7, RunState::Finished, kNow);
    EXPECT_FALSE(store->latestUnfinished());

    // What a user sees with any SQLite tool: the schema's number, the run's
    // row whole once it has ended.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT user_version FROM pragma_user_version), state, kept, next_url "
                           "FROM runs WHERE id = 7",
                           -1, &select, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    // Compared with the constant and not with 2: an old store is brought up to the present schema
    // in one opening, however many steps lie between.
    EXPECT_EQ(sqlite3_column_int(select, 0), kSchemaVersion);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)), "finished");
    // The row was made with a count of 2. By the end it holds 7, the number of vacancies kept, so
    // a tool that reads this table alone sees the right figure.
    EXPECT_EQ(sqlite3_column_int(select, 2), 7);
    // An empty string, not NULL: for NULL sqlite3_column_text returns a null pointer and the
    // comparison would fail.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 3)), "");
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// The second schema did not know a run's log file. Such a store is brought up
// to date as it opens; its unfinished run goes on, and from then on a run
// keeps the log file it writes, which a resumed run goes on with.
TEST_F(StoreTest, aSecondSchemaStoreIsUpdatedAndItsRunsKeepTheirLogFiles) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // Here the run's row has no address and a count of 0, though two vacancies are kept. Both
        // figures must come from the vacancies: the address from the last of them, the count from
        // their number.
        const char* schema2 = R"sql(
            CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,
                state TEXT NOT NULL, next_url TEXT, kept INTEGER NOT NULL DEFAULT 0,
                mode TEXT NOT NULL, keyword TEXT NOT NULL, filter TEXT NOT NULL, period TEXT NOT NULL,
                employer TEXT NOT NULL, city_id TEXT NOT NULL, company_id TEXT NOT NULL,
                categories TEXT NOT NULL, cards INTEGER NOT NULL, new_only INTEGER NOT NULL,
                connections INTEGER NOT NULL, use_proxy INTEGER NOT NULL, proxy TEXT NOT NULL);
            CREATE TABLE vacancies (run_id INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,
                url TEXT, categories TEXT, title TEXT, company TEXT, salary TEXT, vacancy_id TEXT,
                added TEXT, refreshed TEXT, views TEXT, employment TEXT, place TEXT, description TEXT,
                personal_traits TEXT, contact TEXT, email TEXT, site TEXT, phones TEXT, next_url TEXT);
            INSERT INTO runs VALUES (4, '2026-12-14T09:00:00', NULL, 'unfinished', NULL, 0,
                'query', 'kassir', 'title', 'all', 'all', '', '', '', 1, 0, 1, 0, '');
            INSERT INTO vacancies (run_id, position, vacancy_id, next_url) VALUES (4, 0, '1', NULL),
                (4, 1, '2', 'P&offset=50');
            PRAGMA journal_mode=WAL;
            PRAGMA user_version=2;)sql";
        ASSERT_EQ(sqlite3_exec(db, schema2, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The store keeps the path as text, so the file need not exist. The Cyrillic folder shows that
    // the path is not recoded on the way.
    const QString log = QStringLiteral("/папка/log-123.txt");
    {
        const auto store = open();
        ASSERT_TRUE(store);
        std::optional<UnfinishedRun> run = store->latestUnfinished();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->id, 4);
        EXPECT_EQ(run->nextUrl, QStringLiteral("P&offset=50"));
        EXPECT_EQ(run->vacancies, 2);
        EXPECT_EQ(run->logFile, QString());
        // Resumed: the run's log goes on in the file the resumed run writes.
        store->setLogFile(4, log);
        store->commitPage(4, Rows(1, 3), 2, QString());
    }
    // Opened again, so that the log file and the third vacancy are read from the file and not from
    // what the earlier store object remembered.
    const auto store = open();
    std::optional<UnfinishedRun> run = store->latestUnfinished();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->logFile, log);
    EXPECT_EQ(run->vacancies, 3);
    store->endRun(4, RunState::Finished, kNow);

    // A new run gives its log file as it begins, where the resumed one had it set afterwards. Both
    // ways lead to the same field.
    const qint64 next = store->beginRun({}, kNow, QStringLiteral("/папка/log-456.txt"));
    run = store->latestUnfinished();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, next);
    EXPECT_EQ(run->logFile, QStringLiteral("/папка/log-456.txt"));
    store->endRun(next, RunState::Finished, kNow);
    EXPECT_EQ(store->latestUnfinished().has_value(), false);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    // Ordered by id, the first row is run 4, the one updated from the old schema, so its log file
    // is the one compared.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT user_version FROM pragma_user_version), log_file FROM runs "
                                 "ORDER BY id",
                                 -1, &select, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(select, 0), kSchemaVersion);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 1))), log);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// The third schema had no column for a limit on the vacancies kept. Such a
// store gets it as it opens, no limit for the runs it holds; its unfinished
// run goes on with the settings it had, and a new run keeps its limit.
TEST_F(StoreTest, aThirdSchemaStoreGetsTheLimitColumnAndItsRunGoesOn) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // This run has settings unlike the defaults in several columns, among them the filter, the
        // period, the employer and the connections. Adding a column must not shift or reset them.
        const char* schema3 = R"sql(
            CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,
                state TEXT NOT NULL, next_url TEXT, kept INTEGER NOT NULL DEFAULT 0,
                mode TEXT NOT NULL, keyword TEXT NOT NULL, filter TEXT NOT NULL, period TEXT NOT NULL,
                employer TEXT NOT NULL, city_id TEXT NOT NULL, company_id TEXT NOT NULL,
                categories TEXT NOT NULL, cards INTEGER NOT NULL, new_only INTEGER NOT NULL,
                connections INTEGER NOT NULL, use_proxy INTEGER NOT NULL, proxy TEXT NOT NULL,
                log_file TEXT);
            CREATE TABLE vacancies (run_id INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,
                url TEXT, categories TEXT, title TEXT, company TEXT, salary TEXT, vacancy_id TEXT,
                added TEXT, refreshed TEXT, views TEXT, employment TEXT, place TEXT, description TEXT,
                personal_traits TEXT, contact TEXT, email TEXT, site TEXT, phones TEXT, next_url TEXT);
            INSERT INTO runs VALUES (5, '2026-12-14T09:00:00', NULL, 'unfinished', NULL, 0,
                'query', 'kassir', 'company', 'week', 'direct', '2', '', 'Продажи=17', 1, 0, 3, 0, '',
                '/папка/log-5.txt');
            INSERT INTO vacancies (run_id, position, vacancy_id, next_url) VALUES (5, 0, '1', NULL),
                (5, 1, '2', 'P&offset=50');
            PRAGMA journal_mode=WAL;
            PRAGMA user_version=3;)sql";
        ASSERT_EQ(sqlite3_exec(db, schema3, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The INSERT above, written as settings. Fields not set here stay at their defaults, so the
    // comparison of the whole struct also demands that options this schema had no column for read
    // as defaults.
    RunSettings stored;
    stored.keyword = QStringLiteral("kassir");
    stored.filter = scraper::FilterField::Company;
    stored.period = scraper::Period::Week;
    stored.employer = scraper::Employer::Direct;
    stored.cityId = QStringLiteral("2");
    stored.categories = {QStringLiteral("Продажи=17")};
    stored.cards = true;
    stored.connections = 3;
    {
        const std::shared_ptr<TVacancyStore> store = open();
        ASSERT_TRUE(store);
        const std::optional<UnfinishedRun> run = store->latestUnfinished();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->id, 5);
        EXPECT_EQ(run->settings, stored);
        EXPECT_EQ(run->settings.limit, 0);
        EXPECT_EQ(run->logFile, QStringLiteral("/папка/log-5.txt"));
        ColumnLists rows;
        // Loads the two kept rows into the lists and returns hooks bound to the same run. A
        // resumed run appends to these lists, which is why its next page begins at index 2.
        RunHooks hooks = ContinueRun(store, *run, rows);
        EXPECT_EQ(hooks.resumeUrl, QStringLiteral("P&offset=50"));
        EXPECT_EQ(rows.Data_VacID, QStringList({"1", "2"}));
        const ColumnLists more = Rows(2, 3);
        for (const scraper::Column& c : scraper::kColumns)
            (rows.*c.list).append(more.*c.list);
        EXPECT_TRUE(hooks.keepPage(rows, 2, QString()).isEmpty());
        hooks.runClosed(scraper::RunOutcome{}, false);
        EXPECT_FALSE(store->latestUnfinished());

        RunSettings limited = stored;
        limited.limit = 50;
        // Left without an end on purpose: latestUnfinished then returns this run, and its settings
        // can be compared with those it was begun with.
        store->beginRun(limited, kNow);
        EXPECT_EQ(store->latestUnfinished()->settings, limited);
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT user_version FROM pragma_user_version), \"notnull\", dflt_value, "
                           "(SELECT vacancy_limit FROM runs WHERE id = 5), "
                           "(SELECT kept FROM runs WHERE id = 5) "
                           "FROM pragma_table_info('runs') WHERE name = 'vacancy_limit'",
                           -1, &select, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(select, 0), kSchemaVersion);
    EXPECT_EQ(sqlite3_column_int(select, 1), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)), "0");
    EXPECT_EQ(sqlite3_column_int(select, 3), 0);
    EXPECT_EQ(sqlite3_column_int(select, 4), 4);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// The fourth schema split no search. Such a store gets the plan's column and
// the option's; its unfinished run goes on as it began, not split; and from
// then on a run's plan goes with its pages and comes back with the run.
TEST_F(StoreTest, aFourthSchemaStoreGetsThePlanAndItsRunGoesOnUnsplit) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // The INSERT names its columns and leaves the rest to the defaults of the table. The plan
        // and the split option have no columns here, which is the point of the test.
        const char* schema4 = R"sql(
            CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,
                state TEXT NOT NULL, next_url TEXT, kept INTEGER NOT NULL DEFAULT 0,
                mode TEXT NOT NULL DEFAULT 'query', categories TEXT NOT NULL DEFAULT '',
                keyword TEXT NOT NULL DEFAULT '', filter TEXT NOT NULL DEFAULT 'title',
                period TEXT NOT NULL DEFAULT 'today', employer TEXT NOT NULL DEFAULT 'all',
                city_id TEXT NOT NULL DEFAULT '', company_id TEXT NOT NULL DEFAULT '',
                cards INTEGER NOT NULL DEFAULT 0, new_only INTEGER NOT NULL DEFAULT 0,
                vacancy_limit INTEGER NOT NULL DEFAULT 0, connections INTEGER NOT NULL DEFAULT 4,
                use_proxy INTEGER NOT NULL DEFAULT 0, proxy TEXT NOT NULL DEFAULT '',
                log_file TEXT);
            CREATE TABLE vacancies (run_id INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,
                url TEXT, categories TEXT, title TEXT, company TEXT, salary TEXT, vacancy_id TEXT,
                added TEXT, refreshed TEXT, views TEXT, employment TEXT, place TEXT, description TEXT,
                personal_traits TEXT, contact TEXT, email TEXT, site TEXT, phones TEXT, next_url TEXT);
            INSERT INTO runs (id, started, state, kept, period, categories, vacancy_limit, log_file)
                VALUES (6, '2026-12-14T09:00:00', 'unfinished', 0, 'all', 'Продажи=1', 0, '/папка/log-6.txt');
            INSERT INTO vacancies (run_id, position, vacancy_id, next_url) VALUES (6, 0, '1', NULL),
                (6, 1, '2', 'P&offset=9950');
            PRAGMA journal_mode=WAL;
            PRAGMA user_version=4;)sql";
        ASSERT_EQ(sqlite3_exec(db, schema4, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    const std::shared_ptr<TVacancyStore> store = open();
    ASSERT_TRUE(store);
    std::optional<UnfinishedRun> run = store->latestUnfinished();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, 6);
    EXPECT_EQ(run->settings.categories, QStringList{QStringLiteral("Продажи=1")});
    EXPECT_EQ(run->logFile, QStringLiteral("/папка/log-6.txt"));
    EXPECT_EQ(run->plan, QString());
    {
        ColumnLists rows;
        RunHooks hooks = ContinueRun(store, *run, rows);
        EXPECT_EQ(hooks.resumeUrl, QStringLiteral("P&offset=9950"));
        // No plan: the job goes on with the one query it had.
        EXPECT_EQ(hooks.resumePlan, QString());
        EXPECT_EQ(rows.Data_VacID, QStringList({"1", "2"}));
        // The index equals the number of rows, so the page adds none. It still has to be kept,
        // because it carries the empty address that says nothing is due.
        EXPECT_TRUE(hooks.keepPage(rows, 2, QString()).isEmpty());
        hooks.runClosed(scraper::RunOutcome{}, false);
    }
    EXPECT_FALSE(store->latestUnfinished());

    // A run of this schema: the plan noted goes with the next page, in its
    // transaction, and a page without a new plan leaves it as it was.
    const qint64 split = store->beginRun(RunSettings{}, kNow);
    {
        // The plan is noted once, before the first page. The second page passes none, and the plan
        // must be there after it all the same, next to that page's own address.
        RunHooks hooks = KeepRun(store, split);
        ColumnLists rows = Rows(2);
        hooks.notePlan(QStringLiteral("план 1"));
        EXPECT_TRUE(hooks.keepPage(rows, 0, QStringLiteral("A&offset=25")).isEmpty());
        const ColumnLists more = Rows(1, 3);
        for (const scraper::Column& c : scraper::kColumns)
            (rows.*c.list).append(more.*c.list);
        EXPECT_TRUE(hooks.keepPage(rows, 2, QStringLiteral("B&offset=50")).isEmpty());
        // Giving up leaves the run unfinished, so latestUnfinished below returns it with its plan
        // and its address.
        hooks.runClosed({scraper::RunEnd::GaveUp, {}}, false);
    }
    run = store->latestUnfinished();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, split);
    // On by default, as the run was begun with untouched settings. The old run above went on
    // unsplit because it had no plan, not because of this option.
    EXPECT_TRUE(run->settings.split);
    EXPECT_EQ(run->plan, QStringLiteral("план 1"));
    ColumnLists rows;
    RunHooks hooks = ContinueRun(store, *run, rows);
    EXPECT_EQ(hooks.resumeUrl, QStringLiteral("B&offset=50"));
    EXPECT_EQ(hooks.resumePlan, QStringLiteral("план 1"));
    EXPECT_EQ(rows.Data_VacID, QStringList({"1", "2", "3"}));
}

// The fifth schema kept neither the employer's id and page, nor the phones
// as read, nor the e-mails of descriptions, and had no employers view. Such a
// store gets the columns and the view, which shows its old vacancies by their
// company's name; its unfinished run goes on, and its new pages keep them all.
TEST_F(StoreTest, aFifthSchemaStoreGetsTheEmployersColumnsAndViewAndItsRunGoesOn) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // The two vacancies share a company name, have addresses that differ only in case, and one
        // of them has no phone. They make the view group by name, fold the e-mails and skip an
        // empty phone when the new columns are still NULL.
        const char* schema5 = R"sql(
            CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT NOT NULL, finished TEXT,
                state TEXT NOT NULL, next_url TEXT, kept INTEGER NOT NULL DEFAULT 0,
                mode TEXT NOT NULL DEFAULT 'query', categories TEXT NOT NULL DEFAULT '',
                keyword TEXT NOT NULL DEFAULT '', filter TEXT NOT NULL DEFAULT 'title',
                period TEXT NOT NULL DEFAULT 'today', employer TEXT NOT NULL DEFAULT 'all',
                city_id TEXT NOT NULL DEFAULT '', company_id TEXT NOT NULL DEFAULT '',
                cards INTEGER NOT NULL DEFAULT 0, new_only INTEGER NOT NULL DEFAULT 0,
                split INTEGER NOT NULL DEFAULT 1,
                vacancy_limit INTEGER NOT NULL DEFAULT 0, connections INTEGER NOT NULL DEFAULT 4,
                use_proxy INTEGER NOT NULL DEFAULT 0, proxy TEXT NOT NULL DEFAULT '',
                log_file TEXT, plan TEXT);
            CREATE TABLE vacancies (run_id INTEGER NOT NULL REFERENCES runs(id), position INTEGER NOT NULL,
                url TEXT, categories TEXT, title TEXT, company TEXT, salary TEXT, vacancy_id TEXT,
                added TEXT, refreshed TEXT, views TEXT, employment TEXT, place TEXT, description TEXT,
                personal_traits TEXT, contact TEXT, email TEXT, site TEXT, phones TEXT, next_url TEXT);
            INSERT INTO runs (id, started, state, kept, period, cards, log_file, plan)
                VALUES (8, '2026-12-14T09:00:00', 'unfinished', 0, 'week', 1, '/папка/log-8.txt', 'план 8');
            INSERT INTO vacancies (run_id, position, title, company, vacancy_id, added, contact, email, phones,
                next_url)
                VALUES (8, 0, 'Кассир', 'Ромашка', '1', '14.12.2026', 'Анна', 'hr@romashka.ru',
                    '+7 916 123-45-67', NULL),
                (8, 1, 'Повар', 'Ромашка', '2', '13.12.2026', 'Анна', 'HR@romashka.ru', '', 'P&offset=50');
            PRAGMA journal_mode=WAL;
            PRAGMA user_version=5;)sql";
        ASSERT_EQ(sqlite3_exec(db, schema5, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Declared outside the scope because the employers are worked out from these rows once the
    // store is closed.
    ColumnLists kept;
    {
        const std::shared_ptr<TVacancyStore> store = open();
        ASSERT_TRUE(store);
        const std::optional<UnfinishedRun> run = store->latestUnfinished();
        ASSERT_TRUE(run);
        EXPECT_EQ(run->id, 8);
        EXPECT_EQ(run->settings.period, scraper::Period::Week);
        EXPECT_EQ(run->plan, QStringLiteral("план 8"));
        RunHooks hooks = ContinueRun(store, *run, kept);
        EXPECT_EQ(hooks.resumeUrl, QStringLiteral("P&offset=50"));
        EXPECT_EQ(hooks.resumePlan, QStringLiteral("план 8"));
        ASSERT_EQ(kept.Data_VacID, QStringList({"1", "2"}));
        // The old rows have NULL in the added columns, which must come back as one empty string
        // for each row. The lists of all columns have to stay equally long, since a row is an
        // index into each of them.
        EXPECT_EQ(kept.Data_CompanyId, QStringList({"", ""}));
        // A row with the new fields filled in. It has an employer's id and another form of the
        // name, so it counts as a separate employer from the old rows, which are known by name
        // alone.
        testing_rows::Add(kept, {.company = "ООО «Ромашка»",
                                 .companyId = "10",
                                 .vacancyId = "3",
                                 .title = "Продавец",
                                 .added = "15.12.2026",
                                 .email = "job@romashka.ru",
                                 .descrEmails = "hr@romashka.ru",
                                 .phoneList = testing_rows::PhoneList({testing_rows::kMobile})});
        EXPECT_TRUE(hooks.keepPage(kept, 2, QString()).isEmpty());
        hooks.runClosed(scraper::RunOutcome{}, false);
        EXPECT_FALSE(store->latestUnfinished());
        ColumnLists loaded;
        store->loadRows(8, loaded);
        EXPECT_EQ(Columns(loaded), Columns(kept));
    }
    EXPECT_EQ(EmployersView(path()), AsInTheView(output::EmployersOf(kept)));
    const std::vector<ViewRow> view = EmployersView(path());
    // Two employers: Ромашка from the old rows and ООО «Ромашка» with its id. The first has both
    // old vacancies, and the two spellings of its address are shown as one.
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[0].first(), QStringLiteral("Ромашка"));
    EXPECT_EQ(view[0].at(3), qint64{2});
    EXPECT_EQ(view[0].at(5), QStringLiteral("hr@romashka.ru"));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    // The old vacancies table had 20 columns, numbered 0 to 19, so those from 20 on are the added
    // ones, in the order of their adding.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT user_version FROM pragma_user_version), "
                                 "(SELECT group_concat(name, ' ') FROM pragma_table_info('vacancies') "
                                 "WHERE cid >= 20), "
                                 "(SELECT count(*) FROM pragma_table_info('runs') "
                                 "WHERE name = 'contacts_from_description')",
                                 -1, &select, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(select, 0), kSchemaVersion);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                 "company_id company_url phone_list description_emails");
    EXPECT_EQ(sqlite3_column_int(select, 2), 1);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// Stores made before text was kept as UTF-16 hold it as UTF-8: they read and
// take rows as they did.
TEST_F(StoreTest, aStoreWithUtf8TextIsUsedAsItIs) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // The encoding can be chosen only before the database has content. Creating a table fixes
        // it in the file, and dropping the table leaves the file empty for the store to fill.
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA encoding='UTF-8'; CREATE TABLE t(a); DROP TABLE t;", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const ColumnLists page = Rows(3);
    {
        const auto store = open();
        store->commitPage(store->beginRun({}, kNow), page, 0, QStringLiteral("https://x/?page=1"));
    }
    const auto store = open();
    const std::optional<UnfinishedRun> run = store->latestUnfinished();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->nextUrl, QStringLiteral("https://x/?page=1"));
    ColumnLists rows;
    store->loadRows(run->id, rows);
    EXPECT_EQ(Columns(rows), Columns(page));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* encoding = nullptr;
    // Still UTF-8 after the store was opened twice: it neither converted the file nor made a new
    // one in its place.
    sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &encoding, nullptr);
    ASSERT_EQ(sqlite3_step(encoding), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(encoding, 0)), "UTF-8");
    sqlite3_finalize(encoding);
    sqlite3_close(db);
}

// Anyone's SQLite tool sees the employers the program gathers from the same
// rows, in the same order, whatever the store's text encoding (a UTF-16 store
// compares names by other bytes than their UTF-8 ones).
TEST_F(StoreTest, theEmployersViewHoldsTheEmployersOfTheRowsKept) {
    const ColumnLists rows = testing_rows::EmployersFixture();
    // Each encoding gets an emptied folder and a file made with that encoding before the store
    // first opens it, so the store takes over the encoding and does not choose its own.
    for (const char* encoding : {"UTF-16le", "UTF-8"}) {
        SCOPED_TRACE(encoding);
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
            const std::string sql =
                std::string("PRAGMA encoding='") + encoding + "'; CREATE TABLE t(a); DROP TABLE t;";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        {
            const auto store = open();
            ASSERT_TRUE(store);
            const qint64 run = store->beginRun({}, kNow);
            // The fixture's rows are kept as two pages, the first 9 and the rest, so the view also
            // has to gather employers whose vacancies came with different commits. An empty string
            // from commitPage means that the page was kept.
            ColumnLists firstPage = rows;
            for (const scraper::Column& c : scraper::kColumns)
                (firstPage.*c.list).resize(9);
            EXPECT_TRUE(store->commitPage(run, firstPage, 0, QStringLiteral("next")).isEmpty());
            EXPECT_TRUE(store->commitPage(run, RowsFrom(rows, 9), 9, QString()).isEmpty());
        }
        const std::vector<output::EmployerRow> employers = output::EmployersOf(rows);
        ASSERT_EQ(employers.size(), 8u);
        // The store is closed here, as an outside tool would find it. The expected side comes from
        // the program's own grouping of the same rows, so the SQL of the view and the C++ must
        // agree on values and order.
        EXPECT_EQ(EmployersView(path()), AsInTheView(employers));
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* names = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('employers')", -1, &names, nullptr),
              SQLITE_OK);
    // EmployersView selects by name and would not notice an extra column or another order. This
    // compares the view's own list of columns with the table's, on the file the last pass left.
    QStringList viewColumns;
    while (sqlite3_step(names) == SQLITE_ROW)
        viewColumns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names, 0))));
    sqlite3_finalize(names);
    sqlite3_close(db);
    QStringList tableColumns;
    for (const output::EmployerColumn& column : output::kEmployerColumns)
        tableColumns.append(QString::fromLatin1(column.sqlName));
    EXPECT_EQ(viewColumns, tableColumns);
}

// Over runs, a vacancy kept by two of them counts once, and an employer is
// named as its latest run last found it.
TEST_F(StoreTest, theEmployersViewCountsAVacancyKeptByTwoRunsOnce) {
    // The fixture is cut at row 12 into two runs. The second also gets rows 0 and 2 of the first
    // again, so some vacancy ids stand in both.
    const ColumnLists rows = testing_rows::EmployersFixture();
    ColumnLists first = rows;
    for (const scraper::Column& c : scraper::kColumns)
        (first.*c.list).resize(12);
    // The second run keeps two of the first's vacancies again, under a new name.
    ColumnLists second = RowsFrom(rows, 12);
    ColumnLists again;
    for (const qsizetype row : {0, 2})
        for (const scraper::Column& c : scraper::kColumns)
            (again.*c.list).append((rows.*c.list).at(row));
    // The repeated rows are renamed and put at the very end of the second run, which makes the new
    // name the latest one found for that employer.
    again.Data_Company.fill(QStringLiteral("АО «Ромашка»"));
    second = Joined(second, again);
    {
        const auto store = open();
        ASSERT_TRUE(store);
        for (const ColumnLists* run : {&first, &second}) {
            const qint64 id = store->beginRun({}, kNow);
            EXPECT_TRUE(store->commitPage(id, *run, 0, QString()).isEmpty());
            store->endRun(id, RunState::Finished, kNow);
        }
    }
    // The expected employers come from the runs' rows joined in the order of the runs. The later
    // name wins there because it stands later in the lists, and the view must come to the same
    // result from separate runs.
    const std::vector<output::EmployerRow> employers = output::EmployersOf(Joined(first, second));
    ASSERT_FALSE(employers.empty());
    EXPECT_EQ(employers.front().name, QStringLiteral("АО «Ромашка»"));
    EXPECT_EQ(employers.front().vacancies, 8);
    EXPECT_EQ(EmployersView(path()), AsInTheView(employers));
}

// The first store must stay alive while the second is opened. A busy file is not treated as a
// broken one: no store is returned, the message says why, and the file stays where it is.
TEST_F(StoreTest, aStoreInUseByAnotherCopyIsLeftOut) {
    const auto first = open();
    ASSERT_TRUE(first);
    const OpenedStore second = OpenStore(path(), kNow);
    EXPECT_FALSE(second.store);
    EXPECT_TRUE(second.message.contains(QStringLiteral("занята другой копией")))
        << second.message.toStdString();
    EXPECT_TRUE(QFile::exists(path()));
}

} // namespace

namespace {

// A run that reached its end is finished, one stopped is continued when
// asked, one cut short is offered; one that could not start is as it was
// before it; rows saved nowhere are to be saved later.
TEST(RunEnd, theStateARunTakesAtItsEnd) {
    using scraper::RunEnd;
    // No earlier state: the run is a new one. Otherwise the value is the state in which the
    // continued run was found.
    constexpr std::optional<RunState> kNew;
    // The two flags say whether this run kept a page and whether its rows were saved nowhere.
    // Halted shows the first at work: unfinished after a page, refused for a new run without one,
    // the earlier state for a continued run. The second turns Reached and Stopped into Unsaved but
    // leaves GaveUp as Unfinished, which is offered anyway.
    const struct {
        const char* name;
        RunEnd end;
        std::optional<RunState> before;
        bool keptPage, rowsLost;
        RunState state;
    } cases[] = {
        {"reached its last page", RunEnd::Reached, kNew, true, false, RunState::Finished},
        {"continued to its last page", RunEnd::Reached, RunState::Stopped, true, false, RunState::Finished},
        {"stopped", RunEnd::Stopped, kNew, true, false, RunState::Stopped},
        {"stopped before its first page", RunEnd::Stopped, kNew, false, false, RunState::Stopped},
        {"gave up", RunEnd::GaveUp, kNew, true, false, RunState::Unfinished},
        {"gave up on its first page", RunEnd::GaveUp, kNew, false, false, RunState::Unfinished},
        {"failed", RunEnd::Failed, kNew, true, false, RunState::Unfinished},
        {"halted after pages", RunEnd::Halted, kNew, true, false, RunState::Unfinished},
        {"halted at its start", RunEnd::Halted, kNew, false, false, RunState::Refused},
        {"refused at its start", RunEnd::Refused, kNew, false, false, RunState::Refused},
        {"refused going on from a stop", RunEnd::Refused, RunState::Stopped, false, false, RunState::Stopped},
        {"halted going on from a stop", RunEnd::Halted, RunState::Stopped, false, false, RunState::Stopped},
        {"refused going on from a cut", RunEnd::Refused, RunState::Unfinished, false, false,
         RunState::Unfinished},
        {"refused going on with rows to save", RunEnd::Refused, RunState::Unsaved, false, false,
         RunState::Unsaved},
        {"reached its end, rows saved nowhere", RunEnd::Reached, kNew, true, true, RunState::Unsaved},
        {"stopped, rows saved nowhere", RunEnd::Stopped, kNew, true, true, RunState::Unsaved},
        {"gave up, rows saved nowhere", RunEnd::GaveUp, kNew, true, true, RunState::Unfinished},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndState({c.end, {}}, c.before, c.keptPage, c.rowsLost), c.state) << c.name;
}

// A lock as a copy of the program leaves it when it is killed: its process is gone.
void LeaveLockOfAKilledCopy(const QString& storePath) {
    // The child ends at once through _exit, so it runs none of the exit handlers it inherited from
    // the test program. Waiting for it matters: until then its id still belongs to a zombie
    // process and would look alive.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // The lock holds the process id, the program's name and the host's name, a line each. Name and
    // host are the real ones, so the id of a process that is gone is what marks the lock as left
    // behind.
    QFile lock(storePath + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(gone) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
               QSysInfo::machineHostName().toUtf8() + '\n');
}

// A run left under way was cut short when the copy that had the store died
// with it; when that copy closed the store, the run had ended and only its
// end could not be written (a full disk): the offer says so, from then on.
TEST_F(StoreTest, aRunLeftUnderWayWasCutShortOnlyWhenItsCopyDied) {
    // Both passes make the same store and close it in the same way with a run under way. The only
    // difference is the lock laid down afterwards, so that alone must decide between the two
    // states.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "closed the store");
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
        {
            const auto store = open();
            store->commitPage(store->beginRun({}, kNow), Rows(3), 0, QStringLiteral("next"));
        }
        if (killed)
            LeaveLockOfAKilledCopy(path());
        // The first opening judges the run and the second must find the same verdict. By then the
        // lock of the killed copy is gone and the store was closed in order, so judging anew would
        // turn a run cut short into one whose store failed.
        for (int start = 0; start < 2; ++start) {
            const auto store = open();
            const std::optional<UnfinishedRun> run = store->latestUnfinished();
            ASSERT_TRUE(run);
            EXPECT_EQ(run->vacancies, 3);
            EXPECT_EQ(run->state, killed ? RunState::Unfinished : RunState::StoreFailed);
            EXPECT_EQ(UnfinishedNote(*run).contains(QStringLiteral("база отказала посреди сбора")), !killed);
            EXPECT_EQ(ResumeNote(*run).endsWith(UnfinishedNote(*run)), true);
        }
    }
}

// The store's file system fills up mid-run: the run goes on without it, and
// its end is still written, so a run that reached it is not offered again.
TEST_F(StoreTest, aRunWhoseStoreFilledTheDiskIsFinishedAtItsEnd) {
    const QString folder = dir_.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mounting needs rights that the test may not have; it is skipped then, since a full disk
    // cannot be had otherwise. The 512 KiB are room for a new store and a few pages.
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
    // Set up before any store is opened, so it runs after the stores below are closed and before
    // the fixture removes its folder. MNT_DETACH takes the mount out of the tree even if something
    // still uses it.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    const QString file = folder + QStringLiteral("/vacancies.sqlite");
    {
        OpenedStore opened = OpenStore(file, kNow);
        ASSERT_TRUE(opened.store) << opened.message.toStdString();
        const std::shared_ptr<TVacancyStore> store = std::move(opened.store);
        RunHooks hooks = KeepRun(store, store->beginRun({}, kNow));
        ColumnLists kept;
        QString failure;
        // Each page has 25 descriptions of 2000 letters at 2 bytes, 100000 bytes of text in UTF-8
        // and UTF-16 alike, so 512 KiB are used up by the sixth page. The 400 is just a bound that
        // ends the loop if no failure comes.
        for (int page = 0; page < 400 && failure.isEmpty(); ++page) {
            const qsizetype firstRow = kept.Data_VacID.size();
            ColumnLists rows = Rows(25, page * 25 + 1);
            for (QString& text : rows.Data_Descr)
                text = QString(2000, u'ж');
            for (const scraper::Column& c : scraper::kColumns)
                (kept.*c.list).append(rows.*c.list);
            // The hook reports the failure as text and does not throw; the first text ends the
            // loop. The test then asks for the words about a full disk, so another error does not
            // pass for it.
            failure = hooks.keepPage(kept, firstRow, QStringLiteral("next"));
        }
        ASSERT_TRUE(failure.contains(QStringLiteral("диск заполнен"))) << failure.toStdString();
        // The default outcome is a run that reached its end. Its state must find room on the full
        // disk, though the last pages did not.
        hooks.runClosed(scraper::RunOutcome{}, false);
    }
    // Opened again on the same full file system. Finding no unfinished run shows that the end was
    // written to the file, and not just remembered by the store that was closed.
    const auto store = OpenStore(file, kNow).store;
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->latestUnfinished());
}

} // namespace
