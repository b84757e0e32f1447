// trudomir-collect from the outside: options, exit codes, output, signals.
#include "lib/counted.h"
#include "lib/encoding.h"
#include "tests/support/cp1251.h"
#include "tests/support/csv_records.h"
#include "tests/support/log_lines.h"
#include "tests/support/loopback.h"
#include "tests/support/qt_printers.h"
#include "tests/support/squid.h"
#include "tools/board/board.h"
#include "tools/board/query.h"

#include "tests/support/xlsx_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <set>
#include <stdlib.h>
#include <unistd.h>
#include <utility>

using namespace lib;

namespace {

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

class CollectTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    void startBoard(board::Options options = {}) {
        if (options.data.vacancies == 12000)
            options.data.vacancies = 3000;
        server_ = std::make_unique<board::Server>(std::move(options));
        server_->start();
    }

    // A company of the board's data with 5 to 15 vacancies, if any.
    const board::Company* smallCompany() const {
        for (const board::Company& c : server_->data().companies)
            if (c.vacancies.size() >= 5 && c.vacancies.size() <= 15)
                return &c;
        return nullptr;
    }

    QStringList boardArgs() const {
        const QString base = QString::fromStdString(server_->baseUrl());
        return {"--site-root", base, "--api-root", base, "--dir", dir_.path(), "--error-pause", "0.05"};
    }

    void start(const QStringList& args, QProcess& process, const QString& home = {}) {
        // As from a shell without a desktop: the runner picks its own platform.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME"})
            environment.remove(QString::fromLatin1(name));
        if (!home.isEmpty())
            environment.insert(QStringLiteral("HOME"), home);
        process.setProcessEnvironment(environment);
        process.setProgram(program_);
        process.setArguments(args);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
    }
    void start(const QStringList& args) { start(args, process_); }

    static Outcome finish(QProcess& process, int timeoutMs = 60000) {
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
    Outcome finish(int timeoutMs = 60000) { return finish(process_, timeoutMs); }

    // The store an earlier build left with a run that gave up (36 vacancies
    // kept), moved to this test's board, in the runner's folder.
    void copyEarlierStore() {
        const QString base = QString::fromStdString(server_->baseUrl());
        const QString store = dir_.filePath(QStringLiteral("vacancies.sqlite"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TRUDOMIR_FIXTURES "/store-schema3-gave-up.sqlite"), store));
        QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
        // The board it was made against listened elsewhere: the page due and
        // the vacancies' addresses move with it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(store).constData(), &db), SQLITE_OK);
        const QByteArray sql =
            QStringLiteral("UPDATE runs SET next_url = replace(next_url, 'http://127.0.0.1:18765', '%1');"
                           "UPDATE vacancies SET url = replace(url, 'http://127.0.0.1:18765', '%1');")
                .arg(base)
                .toUtf8();
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    Outcome run(const QStringList& args) {
        start(args);
        return finish();
    }

    QStringList filesLike(const QString& pattern) const {
        return QDir(dir_.path()).entryList({pattern}, QDir::Files);
    }

    // The request paths the board saw that begin with prefix.
    QStringList requestsTo(std::string_view prefix) const {
        QStringList paths;
        for (const board::RequestRecord& r : server_->requests())
            if (r.path.starts_with(prefix))
                paths.append(QString::fromStdString(r.path));
        return paths;
    }

    QTemporaryDir dir_;
    QString program_ = QStringLiteral(TRUDOMIR_COLLECT_PATH);
    std::unique_ptr<board::Server> server_;
    QProcess process_;
};

QStringList Lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// The summary's numbers, read back from its line.
struct Summary {
    int kept = -1, filteredOut = -1, known = -1, errors = -1;
    qint64 requests = -1;
    QString file;
};

std::optional<Summary> ReadSummary(const QString& err) {
    static const QRegularExpression line(
        QStringLiteral(
            "^Итог — сохранено: (\\d+), отфильтровано: (\\d+)(?:, пропущено ранее собранных: (\\d+))?, "
            "ошибок: "
            "(\\d+), запросов: (\\d+), время: .+?, (?:файл: (.+)|файл не создан \\(вакансий нет\\))$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(err);
    if (!m.hasMatch())
        return std::nullopt;
    Summary s;
    s.kept = m.captured(1).toInt();
    s.filteredOut = m.captured(2).toInt();
    if (m.hasCaptured(3))
        s.known = m.captured(3).toInt();
    s.errors = m.captured(4).toInt();
    s.requests = m.captured(5).toLongLong();
    s.file = m.captured(6);
    return s;
}

TEST_F(CollectTest, usageErrorsExitWithTwo) {
    const QList<QStringList> bad = {{"--bogus"},
                                    {"--period", "year"},
                                    {"--employer"},
                                    {"--filter", "salary"},
                                    {"--error-pause", "soon"},
                                    {"--read-timeout", "0"},
                                    {"--cards=yes"},
                                    {"--site-root", "ftp://x"},
                                    {"--api-root", "https://"},
                                    {"--proxy", "127.0.0.1"},
                                    {"--proxy", "ivan:secret@127.0.0.1"},
                                    {"--connections", "0"},
                                    {"--connections", "9"},
                                    {"--connections=four"}};
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome o = run(args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_TRUE(o.err.startsWith("trudomir-collect: ")) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains("secret")) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
    }
    EXPECT_EQ(run({"--version"}).exitCode, 0);
}

// Nonsense that used to run, or to fall back silently on a default, is refused
// before any request, with the reason in Russian.
TEST_F(CollectTest, nonsenseOnTheCommandLineExitsWithTwoAndSaysWhy) {
    startBoard();
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--role", "abc"},
         "--role \"abc\": в каталоге нет рубрики или специализации с таким кодом. Все коды: "
         "trudomir-collect --list-roles"},
        {{"--role", "-1"}, "--role \"-1\": в каталоге нет рубрики или специализации"},
        {{"--role", ""}, "--role \"\": в каталоге нет рубрики или специализации"},
        {{"--role", "103", "--role", "999999"},
         "--role \"999999\": в каталоге нет рубрики или специализации"},
        {{"--role", "касир"},
         "--role \"касир\": в каталоге нет рубрики или специализации с таким кодом; может "
         "быть, 103 Кассир?"},
        {{"--role", "103", "--company", "5"},
         "--role ищет по рубрикам, --company — вакансии одной компании: "
         "укажите что-то одно"},
        {{"--filter", "company"}, "--filter говорит, где искать ключевое слово: укажите его в --keyword"},
        {{"--company", "abc"}, "--company: номер компании на сайте — целое число, а не \"abc\""},
        {{"--company", ""}, "--company: номер компании на сайте — целое число, а не \"\""},
        {{"--city", ""}, "после --city нужно непустое значение"},
        {{"--site-root", ""}, "после --site-root нужно непустое значение"},
        {{"--dir", ""}, "после --dir нужно непустое значение"},
        {{"--proxy", " "}, "после --proxy нужно непустое значение"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = run(boardArgs() << c.args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_TRUE(o.err.startsWith(QStringLiteral("trudomir-collect: ") + QString::fromUtf8(c.says)))
            << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
}

// A place's code the board does not know would collect nothing and pass for a
// search that found nothing; one search request tells, and no run is begun.
TEST_F(CollectTest, aCityCodeTheBoardDoesNotKnowExitsWithTwo) {
    startBoard();
    Outcome o = run(boardArgs() << "--city"
                                << "999999999");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.startsWith(
        QStringLiteral("trudomir-collect: города или региона с кодом 999999999 на сайте нет")))
        << o.err.toStdString();
    ASSERT_EQ(server_->requests().size(), 1u);
    EXPECT_NE(server_->requests().front().path.find("geo_id=999999999"), std::string::npos);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());

    // A code it knows runs as before: Russia's.
    o = run(boardArgs() << "--city"
                        << "113"
                        << "--period"
                        << "day");
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
}

// A store that an earlier build of the program left with a run that gave up
// (kept beside this test: 36 vacancies of a card run, the page at offset 50
// due) still opens, and --resume finishes that run with its own settings:
// the results are those of an uninterrupted run.
TEST_F(CollectTest, aStoreMadeByAnEarlierBuildStillResumesItsRun) {
    startBoard();
    const QString base = QString::fromStdString(server_->baseUrl());
    copyEarlierStore();

    Outcome o = run(boardArgs() << "--resume"
                                << "--connections"
                                << "2");
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("в нём уже 36 вакансий"))) << o.err.toStdString();
    const QStringList resumed = filesLike(QStringLiteral("results-*.csv"));
    ASSERT_EQ(resumed.size(), 1);

    QTemporaryDir whole;
    ASSERT_TRUE(whole.isValid());
    o = run({"--site-root", base, "--api-root", base, "--dir", whole.path(), "--no-store", "--keyword",
             QStringLiteral("а"), "--filter", "title", "--period", "month", "--employer", "direct", "--cards",
             "--connections", "2"});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList uninterrupted = QDir(whole.path()).entryList({QStringLiteral("results-*.csv")});
    ASSERT_EQ(uninterrupted.size(), 1);

    QFile a(dir_.filePath(resumed[0])), b(QDir(whole.path()).filePath(uninterrupted[0]));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray resumedBytes = a.readAll();
    EXPECT_GT(resumedBytes.count('\n'), 37);
    EXPECT_EQ(resumedBytes, b.readAll());
}

// A limit ends the run once that many vacancies are kept, through the usual
// end; a resumed run counts the vacancies it had.
TEST_F(CollectTest, aLimitEndsAFreshRunAndAResumedOneCountsWhatItHad) {
    startBoard();
    const auto rows = [this](const QString& name) {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') - 1 : -1;
    };
    const auto endsAtLimit = [](const Outcome& o, int limit) {
        const qsizetype reached = o.err.indexOf(
            QStringLiteral(": Собрано %1 — достигнут заданный предел\n").arg(lib::VacanciesText(limit)));
        const qsizetype done = o.err.indexOf(QStringLiteral(": Сбор данных завершен\n"));
        return reached >= 0 && done > reached &&
               o.err.mid(reached, done - reached).count(u'\n') == 1; // the very next line
    };
    Outcome o = run(boardArgs() << "--keyword" << QStringLiteral("а") << "--period"
                                << "all"
                                << "--limit"
                                << "30"
                                << "--no-store");
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(endsAtLimit(o, 30)) << o.err.toStdString();
    QStringList results = filesLike(QStringLiteral("results-*.csv"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(rows(results[0]), 30);
    QFile::remove(dir_.filePath(results[0]));

    copyEarlierStore();
    o = run(boardArgs() << "--resume"
                        << "--limit"
                        << "40");
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("в нём уже 36 вакансий"))) << o.err.toStdString();
    EXPECT_TRUE(endsAtLimit(o, 40)) << o.err.toStdString();
    results = filesLike(QStringLiteral("results-*.csv"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(rows(results[0]), 40);
    // Complete at its limit: nothing is left to continue.
    o = run(boardArgs() << "--resume");
    EXPECT_EQ(o.exitCode, 2);
}

// The runner shows no window: it does without the widgets library (a run on
// a server has none to load).
TEST(CollectProgram, linksNoWidgets) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(TRUDOMIR_COLLECT_PATH)});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(libraries.contains(QStringLiteral("libQt6Core"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Widgets"))) << libraries.toStdString();
}

// As cron runs it: a bare environment without a runtime folder or a desktop.
// Quiet, stderr holds the errors and the summary and nothing else.
TEST_F(CollectTest, underCronAQuietRunPrintsOnlyErrorsAndTheSummary) {
    startBoard();
    server_->addFailRule({"/v1/collapsed_vacancies", 1, board::Fault::Status, 503});
    QProcessEnvironment cron;
    cron.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    cron.insert(QStringLiteral("HOME"), dir_.path());
    cron.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    // A sanitizer build's options (its suppressions of Qt's own code) belong
    // to the test, not to the environment cron gives.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys())
        if (name.endsWith(QStringLiteral("SAN_OPTIONS")))
            cron.insert(name, own.value(name));
    const auto runUnderCron = [&](const QStringList& args) {
        QProcess runner;
        runner.setProcessEnvironment(cron);
        runner.setProgram(program_);
        runner.setArguments(args);
        runner.start();
        return finish(runner);
    };
    const Outcome quiet = runUnderCron(boardArgs() << "--keyword"
                                                   << "кассир"
                                                   << "--quiet");
    EXPECT_EQ(quiet.exitCode, 0);
    const QStringList lines = Lines(quiet.err);
    ASSERT_EQ(lines.size(), 2) << quiet.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(": Ошибка: "))) << lines[0].toStdString();
    // No LANG under cron, the C locale: the stamp is the Russian one all the same.
    EXPECT_TRUE(LogLinePattern().match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Итог — "))) << lines[1].toStdString();

    const Outcome none = runUnderCron({"--list-roles", "водолаз"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(Lines(none.err).size(), 1) << none.err.toStdString();
}

// A company's number is a number even when the board has no such company:
// the run starts and ends badly, never with a usage error.
TEST_F(CollectTest, companyZeroIsANumberThatRunsAndFails) {
    startBoard();
    const Outcome o = run(boardArgs() << "--company"
                                      << "0");
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QStringLiteral("Справка:"))) << o.err.toStdString();
    EXPECT_FALSE(requestsTo("/company/view/0").isEmpty());
}

// The help is the user's: Russian, every option in its group, two examples
// and the exit codes, and no name of a control inside the program.
TEST_F(CollectTest, helpIsRussianAndNamesNoControl) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part :
         {"Поиск", "Компания:", "Оба режима:", "Результат:", "Сеть:", "Примеры:", "Коды завершения",
          "--error-pause СЕК", "--read-timeout СЕК", "--list-roles", "--city НАЗВАНИЕ|КОД", "--quiet"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(part))) << part;
    for (const char* option :
         {"--role",        "--keyword",  "--filter", "--period",    "--employer", "--company", "--cards",
          "--proxy",       "--dir",      "--open",   "--site-root", "--api-root", "--ca-file", "--rounds",
          "--connections", "--new-only", "--store",  "--no-store",  "--resume",   "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option) + u' ')) << option;
    for (int code = 0; code <= 4; ++code)
        EXPECT_TRUE(help.out.contains(QStringLiteral("\n  %1  ").arg(code))) << code;
    EXPECT_EQ(help.out.count(QStringLiteral("\n  trudomir-collect ")), 2);
    // A control's name is one word of Latin letters with a capital inside:
    // KeyEdit, IDEdit, CityID.
    const QRegularExpression control(QStringLiteral("[A-Za-z]*([a-z][A-Z]|[A-Z]{2}[a-z])[A-Za-z]*"));
    const QRegularExpressionMatch found = control.match(help.out);
    EXPECT_FALSE(found.hasMatch()) << found.captured().toStdString();
    // Usage errors are Russian too and point at the help.
    const Outcome bad = run({"--bogus"});
    EXPECT_EQ(bad.err.section(u'\n', -2, -2), QStringLiteral("Справка: trudomir-collect --help"));
    EXPECT_TRUE(bad.err.contains(QStringLiteral("неизвестный параметр \"--bogus\"")))
        << bad.err.toStdString();
}

// A whole run: log lines on stderr, the results file's path on stdout, and
// both files in the chosen folder.
TEST_F(CollectTest, runWritesResultsAndLogAndPrintsThePath) {
    startBoard();
    const board::Company* company = smallCompany();
    ASSERT_TRUE(company);
    server_->addFailRule({"/company/view/", 1, board::Fault::Status, 503});

    const Outcome o = run(boardArgs() << "--company" << QString::number(company->id) << "--cards");
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList results = filesLike("results-*.csv");
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(o.out, QDir::toNativeSeparators(dir_.filePath(results[0])) + "\n");
    QFile file(dir_.filePath(results[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("\r\n"), static_cast<qsizetype>(company->vacancies.size()) + 1);
    EXPECT_TRUE(bytes.startsWith(ToCp1251(u"\"URL\";\"Вакансия\";")));

    EXPECT_TRUE(o.err.contains(": Начинаем работу."));
    EXPECT_TRUE(o.err.contains(": Ошибка: ERROR_"));
    EXPECT_TRUE(o.err.contains(": Отключаем паузу, продолжаем работу"));
    EXPECT_TRUE(o.err.contains(": Сбор данных завершен"));
    // The log's last line, then the summary.
    const QStringList errLines = o.err.trimmed().split(u'\n');
    ASSERT_GE(errLines.size(), 2);
    const QStringList lastLines = errLines.sliced(errLines.size() - 2);
    EXPECT_TRUE(lastLines[0].endsWith(filesLike("log-*.txt").value(0)));
    EXPECT_TRUE(
        lastLines[1].startsWith(QStringLiteral("Итог — сохранено: %1,").arg(company->vacancies.size())))
        << lastLines[1].toStdString();
    ASSERT_EQ(filesLike("log-*.txt").size(), 1);

    // The log file holds every line echoed (Qt's own warnings aside).
    QFile log(dir_.filePath(filesLike("log-*.txt")[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList echoed = o.err.trimmed().split(u'\n').filter(LogLinePattern());
    EXPECT_GT(echoed.size(), 20);
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed().split(QStringLiteral("\r\n")), echoed);
}

// --xlsx: the workbook under the CSV's base name, one row a vacancy, named in the summary.
TEST_F(CollectTest, xlsxWritesTheWorkbookBesideTheResultsFile) {
    startBoard();
    const board::Company* company = smallCompany();
    ASSERT_TRUE(company);
    const Outcome o = run(boardArgs() << "--company" << QString::number(company->id) << "--xlsx");
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList csv = filesLike("results-*.csv");
    const QStringList xlsx = filesLike("results-*.xlsx");
    ASSERT_EQ(csv.size(), 1);
    ASSERT_EQ(xlsx.size(), 1);
    EXPECT_EQ(QFileInfo(xlsx[0]).completeBaseName(), QFileInfo(csv[0]).completeBaseName());
    EXPECT_TRUE(o.err.contains(QStringLiteral(": Сохраняем вакансии (%1) в файл Excel: %2")
                                   .arg(company->vacancies.size())
                                   .arg(QDir::toNativeSeparators(dir_.filePath(xlsx[0])))));
    EXPECT_TRUE(o.err.contains(", Excel: " + QDir::toNativeSeparators(dir_.filePath(xlsx[0]))));

    const testing_xlsx::Sheet sheet = testing_xlsx::ReadSheet(dir_.filePath(xlsx[0]));
    ASSERT_TRUE(sheet.wellFormed);
    const int rows = static_cast<int>(company->vacancies.size());
    EXPECT_EQ(sheet.autoFilter, QStringLiteral("A1:S%1").arg(rows + 1));
    for (int row = 2; row <= rows + 1; ++row) {
        EXPECT_TRUE(sheet.cells.value(testing_xlsx::CellRef(0, row)).value.startsWith(u"http")) << row;
        EXPECT_EQ(sheet.cells.value(testing_xlsx::CellRef(4, row)).type, "") << row; // the vacancy number
    }
}

// A date cell's serial as the view and the CSV write the day.
QDate DayOfSerial(const QString& serial) {
    return QDate(1899, 12, 30).addDays(serial.toLongLong());
}

// A card run over a board whose descriptions and cards carry contacts: one
// employers row per employer of the results file, with as many vacancies,
// each phone and address once; the runner's employers CSV and the store's
// view hold the same rows; the results file is byte for byte the one a run
// without the description's contacts writes.
TEST_F(CollectTest, employersSheetCsvAndViewAgreeWithTheResultsFile) {
    board::Options options;
    options.data.vacancies = 400;
    options.data.descriptionContacts = true;
    startBoard(options);
    const QString employersPath = dir_.filePath(QStringLiteral("employers.csv"));
    const Outcome o = run(boardArgs() << "--period"
                                      << "all"
                                      << "--cards"
                                      << "--xlsx"
                                      << "--employers" << employersPath);
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    const QStringList csv = filesLike("results-*.csv");
    const QStringList xlsx = filesLike("results-*.xlsx");
    ASSERT_EQ(csv.size(), 1);
    ASSERT_EQ(xlsx.size(), 1);
    QFile resultsFile(dir_.filePath(csv[0]));
    ASSERT_TRUE(resultsFile.open(QIODevice::ReadOnly));
    const QByteArray resultsBytes = resultsFile.readAll();
    const QList<QStringList> results = CsvRecords(lib::enc::fromCp1251(resultsBytes), u';');
    ASSERT_GT(results.size(), 300);
    QHash<QString, int> perCompany;
    for (qsizetype i = 1; i < results.size(); ++i)
        ++perCompany[results.at(i).at(2)];

    const testing_xlsx::Sheet vacancies = testing_xlsx::ReadSheet(dir_.filePath(xlsx[0]), 1);
    ASSERT_TRUE(vacancies.wellFormed);
    int descriptionPhones = 0, descriptionEmails = 0;
    for (int row = 2; row <= results.size(); ++row) {
        descriptionEmails += vacancies.cells.contains(testing_xlsx::CellRef(16, row));
        descriptionPhones += vacancies.cells.contains(testing_xlsx::CellRef(17, row));
    }
    EXPECT_GT(descriptionPhones, 20);
    EXPECT_GT(descriptionEmails, 20);
    // A company's ИНН in its description is no phone, though the phone
    // library reads one in five of the board's as a valid number.
    const QRegularExpression innPattern(QStringLiteral("ИНН (\\d{10,12})"));
    int inns = 0;
    for (int row = 2; row <= results.size(); ++row) {
        const QRegularExpressionMatch inn = innPattern.match(results.at(row - 1).at(9));
        if (!inn.hasMatch())
            continue;
        ++inns;
        const QString e164 = vacancies.cells.value(testing_xlsx::CellRef(15, row)).value;
        for (const QString& number : e164.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            EXPECT_FALSE(number.endsWith(inn.captured(1))) << number.toStdString() << " in row " << row;
    }
    EXPECT_GT(inns, 20);

    const testing_xlsx::Sheet sheet = testing_xlsx::ReadSheet(dir_.filePath(xlsx[0]), 2);
    ASSERT_TRUE(sheet.wellFormed);
    EXPECT_EQ(sheet.name, QStringLiteral("Работодатели"));
    const int columns = 11;
    QList<QStringList> sheetRows; // every cell as text, dates as dd.MM.yyyy
    for (int row = 2; sheet.cells.contains(testing_xlsx::CellRef(0, row)); ++row) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const testing_xlsx::Cell cell = sheet.cells.value(testing_xlsx::CellRef(c, row));
            cells.append(cell.format == u"dd.mm.yyyy"
                             ? DayOfSerial(cell.value).toString(QStringLiteral("dd.MM.yyyy"))
                             : cell.value);
        }
        sheetRows.append(cells);
    }
    ASSERT_EQ(sheetRows.size(), perCompany.size());
    int total = 0;
    for (const QStringList& row : sheetRows) {
        SCOPED_TRACE(row.at(0).toStdString());
        EXPECT_EQ(row.at(3).toInt(), perCompany.value(row.at(0)));
        total += row.at(3).toInt();
        for (const int c : {4, 5, 6, 7}) {
            const QStringList items = row.at(c).split(QStringLiteral("; "), Qt::SkipEmptyParts);
            QSet<QString> once;
            for (const QString& item : items)
                once.insert(item.toLower());
            EXPECT_EQ(once.size(), items.size()) << row.at(c).toStdString();
        }
    }
    EXPECT_EQ(total, results.size() - 1);

    // The CRM's file: the same rows.
    QFile employersFile(employersPath);
    ASSERT_TRUE(employersFile.open(QIODevice::ReadOnly));
    const QByteArray employersBytes = employersFile.readAll();
    ASSERT_TRUE(employersBytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> employers = CsvRecords(QString::fromUtf8(employersBytes.mid(3)), u',');
    ASSERT_EQ(employers.size(), sheetRows.size() + 1);
    for (qsizetype i = 0; i < sheetRows.size(); ++i) {
        // A field a spreadsheet would take for a formula is defused in the CSV alone.
        QStringList fields = employers.at(i + 1);
        for (QString& field : fields)
            if (field.size() > 1 && field.front() == u'\'' && QStringView(u"=+-@").contains(field.at(1)))
                field.remove(0, 1);
        EXPECT_EQ(fields, sheetRows.at(i));
    }

    // The store's view over its one run: the same rows, dates in ISO.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(dir_.filePath(QStringLiteral("vacancies.sqlite"))).constData(), &db),
        SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "SELECT name, company_id, page, vacancies, contacts, emails, phones, phones_e164, "
                           "first_published, last_published, titles FROM employers",
                           -1, &select, nullptr),
        SQLITE_OK);
    QList<QStringList> view;
    while (sqlite3_step(select) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            const QString text =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, c)));
            cells.append(c == 8 || c == 9
                             ? QDate::fromString(text, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"))
                             : text);
        }
        view.append(cells);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    EXPECT_EQ(view, sheetRows);

    // Without the description's contacts: the same results file, and a
    // workbook whose columns of the description are empty.
    QTemporaryDir off;
    QStringList args = boardArgs();
    args[args.indexOf(QStringLiteral("--dir")) + 1] = off.path();
    const Outcome plain = run(args << "--period"
                                   << "all"
                                   << "--cards"
                                   << "--xlsx"
                                   << "--no-store"
                                   << "--no-contacts-from-description");
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    const QStringList offCsv = QDir(off.path()).entryList({QStringLiteral("results-*.csv")});
    const QStringList offXlsx = QDir(off.path()).entryList({QStringLiteral("results-*.xlsx")});
    ASSERT_EQ(offCsv.size(), 1);
    ASSERT_EQ(offXlsx.size(), 1);
    QFile offResults(QDir(off.path()).filePath(offCsv[0]));
    ASSERT_TRUE(offResults.open(QIODevice::ReadOnly));
    EXPECT_TRUE(offResults.readAll() == resultsBytes);
    const testing_xlsx::Sheet offVacancies =
        testing_xlsx::ReadSheet(QDir(off.path()).filePath(offXlsx[0]), 1);
    for (int row = 2; row <= results.size(); ++row) {
        EXPECT_FALSE(offVacancies.cells.contains(testing_xlsx::CellRef(16, row))) << row;
        EXPECT_FALSE(offVacancies.cells.contains(testing_xlsx::CellRef(17, row))) << row;
    }
}

TEST_F(CollectTest, runThatKeepsNothingPrintsNothing) {
    startBoard();
    const Outcome o = run(boardArgs() << "--keyword"
                                      << "zzzz-nothing-at-all");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(filesLike("results-*.csv").isEmpty());
    EXPECT_EQ(filesLike("log-*.txt").size(), 1);
}

// SIGINT is the stop button: the request in flight is dropped and what was
// collected is exported. So is SIGHUP, a closed terminal or a logout.
TEST_F(CollectTest, interruptStopsTheRunAndExports) {
    board::Options options;
    options.behavior.latencyMs = 100;
    startBoard(options);
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess runner;
        start(boardArgs() << "--period"
                          << "all"
                          << "--no-store",
              runner);
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (err.count("Загружаем страницу") < 3 && waited.elapsed() < 20000) {
            runner.waitForReadyRead(100);
            err += runner.readAllStandardError();
        }
        ASSERT_GE(err.count("Загружаем страницу"), 3);
        ::kill(static_cast<pid_t>(runner.processId()), signal);
        const Outcome o = finish(runner, 10000);
        EXPECT_EQ(o.exitCode, 4);
        const QString log = QString::fromUtf8(err) + o.err;
        EXPECT_TRUE(log.contains(": Останавливаем работу"));
        EXPECT_FALSE(log.contains(": Ошибка"));
        EXPECT_FALSE(o.out.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(o.out.trimmed())) << o.out.toStdString();
    }
    EXPECT_EQ(filesLike("results-*.csv").size(), 2);
}

// A page that keeps failing ends the run after the rounds allowed, with what
// was kept saved and exit code 1; --rounds 0 would go on as the window does.
TEST_F(CollectTest, aPageThatKeepsFailingEndsTheRunAfterItsRoundsWithExitOne) {
    for (const int rounds : {1, 2}) {
        SCOPED_TRACE(rounds);
        startBoard();
        server_->addFailRule({"&offset=25", 1000, board::Fault::Status, 503});
        const Outcome o = run(boardArgs() << "--period"
                                          << "all"
                                          << "--error-pause"
                                          << "0"
                                          << "--rounds" << QString::number(rounds));
        EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
        std::size_t attempts = 0;
        for (const board::RequestRecord& r : server_->requests())
            attempts += r.path.ends_with("&offset=25") ? 1 : 0;
        EXPECT_EQ(attempts, std::size_t(20 * rounds));
        EXPECT_TRUE(o.err.contains(
            QStringLiteral(": Ошибка: страница не загружена за %1 попыток, работа остановлена: ")
                .arg(20 * rounds)))
            << o.err.toStdString();
        // The first page's rows are saved.
        EXPECT_FALSE(o.out.isEmpty());
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }
}

// Kept rows that no folder takes: exit code 3, whatever else happened.
TEST_F(CollectTest, rowsThatCannotBeSavedAnywhereExitWithThree) {
    startBoard();
    QStringList args = boardArgs();
    args[args.indexOf("--dir") + 1] = QStringLiteral("/proc");
    start(args << "--keyword"
               << "",
          process_, QStringLiteral("/proc/no-such-home"));
    const Outcome o = finish();
    EXPECT_EQ(o.exitCode, 3) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral(". Вакансии не сохранены")));
    EXPECT_TRUE(o.out.isEmpty());
}

// Two runners into one folder at once keep both results and both logs.
TEST_F(CollectTest, twoRunnersIntoOneFolderKeepBothFiles) {
    startBoard();
    QProcess second;
    start(boardArgs() << "--keyword"
                      << "",
          process_);
    start(boardArgs() << "--keyword"
                      << "",
          second);
    const Outcome a = finish();
    const Outcome b = finish(second);
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(b.exitCode, 0);
    EXPECT_NE(a.out, b.out);
    EXPECT_EQ(filesLike("results-*.csv").size(), 2);
    EXPECT_EQ(filesLike("log-*.txt").size(), 2);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Killed at a page chosen at random, again and again, and resumed: the
// results file is the one of a run never killed, byte for byte; with faults too.
TEST_F(CollectTest, aCardRunKilledAgainAndAgainAndResumedSavesTheSameFile) {
    for (const bool faults : {false, true}) {
        SCOPED_TRACE(faults ? "with faults" : "without faults");
        board::Options options;
        options.data.vacancies = 300; // twelve pages
        options.behavior.latencyMs = 5;
        if (faults) {
            options.behavior.errorRate = 0.04;
            options.behavior.dropRate = 0.02;
            options.behavior.truncateRate = 0.02;
        }
        startBoard(options);
        const QStringList what = {"--period", "all", "--cards"};

        QTemporaryDir whole;
        const QString base = QString::fromStdString(server_->baseUrl());
        const QStringList network = {"--site-root", base, "--api-root", base, "--error-pause", "0.05"};
        const Outcome uninterrupted = run(network + what + QStringList{"--dir", whole.path(), "--no-store"});
        ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.err.toStdString();
        const QByteArray expected = ReadAll(uninterrupted.out.trimmed());
        ASSERT_GT(expected.count("\r\n"), 300);

        std::mt19937 pick(faults ? 7 : 3);
        int kills = 0;
        for (int round = 0; round < 4; ++round) {
            QProcess runner;
            start(network + QStringList{"--dir", dir_.path()} + (round == 0 ? what : QStringList{"--resume"}),
                  runner);
            // Killed once it has begun a page beyond the first few.
            const int page = std::uniform_int_distribution<int>(2, 5)(pick);
            QByteArray err;
            QElapsedTimer waited;
            waited.start();
            while (err.count("Загружаем страницу") < page && runner.state() == QProcess::Running &&
                   waited.elapsed() < 30000) {
                runner.waitForReadyRead(20);
                err += runner.readAllStandardError();
            }
            if (runner.state() != QProcess::Running)
                break; // it got to the end first
            ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
            runner.waitForFinished();
            ++kills;
            EXPECT_TRUE(filesLike("results-*.csv").isEmpty());
        }
        EXPECT_GE(kills, 2);
        const Outcome resumed = run(network + QStringList{"--dir", dir_.path(), "--resume"});
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        EXPECT_EQ(ReadAll(resumed.out.trimmed()), expected);
        // One log, of the first run and of every resumed one after it.
        const QStringList logs = filesLike("log-*.txt");
        ASSERT_EQ(logs.size(), 1);
        const QString log = QString::fromLocal8Bit(ReadAll(dir_.filePath(logs[0])));
        EXPECT_EQ(log.count(QStringLiteral("Продолжаем прерванный сбор")), kills);
        EXPECT_TRUE(log.endsWith(QStringLiteral(": Лог записан в файл ") +
                                 QDir::toNativeSeparators(dir_.filePath(logs[0])) + "\r\n"));
        // Nothing is left to resume.
        const Outcome again = run(network + QStringList{"--dir", dir_.path(), "--resume"});
        EXPECT_EQ(again.exitCode, 2);
        EXPECT_TRUE(again.err.contains(QStringLiteral("В базе нет прерванного сбора")))
            << again.err.toStdString();
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
    }
}

// A search the board finds more of than one query reaches is split; killed in
// the middle of its third sub-query and resumed, it saves the file a run never
// killed saves, byte for byte. --no-split is the run that stops at the cap.
TEST_F(CollectTest, aSplitSearchKilledInItsThirdSubqueryResumesToTheSameFile) {
    board::Options options;
    // Продажи over the 9 975 one query reaches, each of its roles within it.
    options.data.vacancies = 14000;
    options.data.overCap = true;
    startBoard(options);
    const QString base = QString::fromStdString(server_->baseUrl());
    const QStringList network = {"--site-root", base, "--api-root", base, "--error-pause", "0.05"};
    const QStringList what = {"--role", "1", "--period", "all"};
    const auto rows = [](const QByteArray& file) { return file.count("\r\n") - 1; };
    // "Собрано: 10 920", the run's last lines say.
    const auto collected = [](const QString& err) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("Собрано: ([\\d ]+)\n")).match(err);
        return m.hasMatch() ? m.captured(1).remove(u' ').toInt() : -1;
    };

    QTemporaryDir whole;
    ASSERT_TRUE(whole.isValid());
    const Outcome uninterrupted = run(network + what + QStringList{"--dir", whole.path(), "--no-store"});
    ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.err.toStdString();
    const QByteArray expected = ReadAll(uninterrupted.out.trimmed());
    EXPECT_GT(rows(expected), 9975);
    for (const QString& line :
         {QStringLiteral(
              "Найдено 11 060 вакансий, сайт отдаёт не больше 9 975 по одному запросу — делим запрос на "),
          QStringLiteral("Подзапрос 1 из "), QStringLiteral(": Продажи / Продавец-консультант — "),
          QStringLiteral("Сайт сообщил по запросу: 11 060 вакансий")})
        EXPECT_TRUE(uninterrupted.err.contains(line)) << line.toStdString();
    EXPECT_EQ(collected(uninterrupted.err), rows(expected)) << uninterrupted.err.toStdString();

    // Not split: the first 9 975 and the notice.
    QTemporaryDir capped;
    ASSERT_TRUE(capped.isValid());
    const Outcome notSplit =
        run(network + what + QStringList{"--dir", capped.path(), "--no-store", "--no-split"});
    ASSERT_EQ(notSplit.exitCode, 0) << notSplit.err.toStdString();
    EXPECT_EQ(rows(ReadAll(notSplit.out.trimmed())), 9975);
    EXPECT_TRUE(notSplit.err.contains(QStringLiteral("Найдено 11 060 вакансий, сайт отдаёт не больше 9 975")))
        << notSplit.err.toStdString();
    EXPECT_FALSE(notSplit.err.contains(QStringLiteral("Подзапрос")));

    QProcess runner;
    start(network + what + QStringList{"--dir", dir_.path()}, runner);
    // Killed some pages into the third sub-query.
    QByteArray err;
    qsizetype third = -1;
    while (runner.state() == QProcess::Running &&
           (third < 0 || err.mid(third).count("Загружаем страницу") < 8)) {
        runner.waitForReadyRead(20);
        err += runner.readAllStandardError();
        if (third < 0)
            third = err.indexOf(QStringLiteral("Подзапрос 3 из ").toUtf8());
    }
    ASSERT_EQ(runner.state(), QProcess::Running) << "the run got to its end first";
    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    runner.waitForFinished();
    ASSERT_TRUE(filesLike("results-*.csv").isEmpty());

    server_->clearRequests();
    const Outcome resumed = run(network + QStringList{"--dir", dir_.path(), "--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadAll(resumed.out.trimmed()), expected);
    EXPECT_EQ(collected(resumed.err), rows(expected)) << resumed.err.toStdString();
    // It went on at the page due: neither the whole query nor the first two
    // sub-queries were asked again.
    const QRegularExpression done(QStringLiteral("professional_role_id(\\[\\]|%5B%5D)=(1|101|102)&"));
    EXPECT_TRUE(requestsTo("/v1/collapsed_vacancies").filter(done).isEmpty());
    EXPECT_FALSE(requestsTo("/v1/collapsed_vacancies").isEmpty());
    EXPECT_FALSE(resumed.err.contains(QStringLiteral("Подзапрос 1 из "))) << resumed.err.toStdString();
    EXPECT_FALSE(resumed.err.contains(QStringLiteral("Подзапрос 3 из "))) << resumed.err.toStdString();
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("Подзапрос 4 из "))) << resumed.err.toStdString();
    // It names the sub-query it goes on in, finds its page where the rows
    // say, and counts what it could not get as the run never killed does.
    EXPECT_TRUE(resumed.err.contains(QStringLiteral("Продолжаем подзапрос 3 из ")))
        << resumed.err.toStdString();
    EXPECT_FALSE(resumed.err.contains(QStringLiteral("не сходится с базой"))) << resumed.err.toStdString();
    const QRegularExpression outOfReach(QStringLiteral("Не удалось получить: [\\d ]+\n"));
    EXPECT_EQ(outOfReach.match(resumed.err).captured(), outOfReach.match(uninterrupted.err).captured());
    EXPECT_TRUE(outOfReach.match(resumed.err).hasMatch()) << resumed.err.toStdString();
}

TEST_F(CollectTest, resumeTakesWhatToCollectFromTheStoreAndAnUnfinishedRunIsMentioned) {
    for (const QStringList& args :
         {QStringList{"--resume", "--keyword", "x"}, QStringList{"--resume", "--cards"},
          QStringList{"--resume", "--no-store"}, QStringList{"--new-only", "--no-store"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(run(args).exitCode, 2);
    }
    board::Options options;
    options.data.vacancies = 300;
    options.behavior.latencyMs = 20;
    startBoard(options);
    QProcess runner;
    start(boardArgs() << "--period"
                      << "all"
                      << "--cards",
          runner);
    QByteArray err;
    while (err.count("Загружаем страницу") < 3 && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(20);
        err += runner.readAllStandardError();
    }
    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    runner.waitForFinished();
    const Outcome other = run(boardArgs() << "--keyword"
                                          << "zzzz-nothing-at-all");
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_TRUE(other.err.contains(QRegularExpression(
        QStringLiteral("В базе есть прерванный сбор \\(\\d+ ваканси(я|и|й)\\): продолжить — --resume"))))
        << other.err.toStdString();
}

// A run killed while it went through a proxy goes on only through one: not
// a request from the user's own address.
TEST_F(CollectTest, resumeOfARunThroughAProxyNeedsAProxy) {
    board::Options options;
    options.data.vacancies = 300;
    options.behavior.latencyMs = 20;
    options.behavior.proxy = true;
    startBoard(options);
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(server_->port());
    QProcess runner;
    start(boardArgs() << "--period"
                      << "all"
                      << "--proxy" << proxy,
          runner);
    QByteArray err;
    while (err.count("Загружаем страницу") < 3 && runner.state() == QProcess::Running) {
        runner.waitForReadyRead(20);
        err += runner.readAllStandardError();
    }
    ::kill(static_cast<pid_t>(runner.processId()), SIGKILL);
    runner.waitForFinished();
    // The killed runner's last requests may still be logged: all through the proxy.
    const auto directRequests = [&] {
        const std::vector<board::RequestRecord> requests = server_->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const board::RequestRecord& r) { return !r.absoluteForm; });
    };

    const Outcome direct = run(boardArgs() << "--resume");
    EXPECT_EQ(direct.exitCode, 2);
    EXPECT_TRUE(direct.err.startsWith(QStringLiteral(
        "trudomir-collect: Прерванный сбор шёл через прокси: укажите прокси, чтобы продолжить\n")))
        << direct.err.toStdString();
    EXPECT_EQ(directRequests(), 0);

    server_->clearRequests();
    const Outcome proxied = run(boardArgs() << "--resume"
                                            << "--proxy" << proxy);
    EXPECT_EQ(proxied.exitCode, 0) << proxied.err.toStdString();
    EXPECT_TRUE(proxied.err.contains(QStringLiteral("Продолжаем прерванный сбор")))
        << proxied.err.toStdString();
    EXPECT_FALSE(server_->requests().empty());
    EXPECT_EQ(directRequests(), 0);
}

class StoppedRunTest : public CollectTest {
protected:
    // Runs on a board of twelve pages with cards, the file a run never stopped saves.
    QByteArray startBoardAndCollectWhole(const QStringList& proxy = {}) {
        board::Options options;
        options.data.vacancies = 300;
        options.behavior.latencyMs = 5;
        startBoard(options);
        QTemporaryDir whole;
        const Outcome o = run(network() + what() + proxy + QStringList{"--dir", whole.path(), "--no-store"});
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QByteArray bytes = ReadAll(o.out.trimmed());
        EXPECT_GT(bytes.count("\r\n"), 300);
        return bytes;
    }
    QStringList network() const {
        const QString base = QString::fromStdString(server_->baseUrl());
        return {"--site-root", base, "--api-root", base, "--error-pause", "0.05"};
    }
    static QStringList what() { return {"--period", "all", "--cards"}; }
    QStringList here() const { return {"--dir", dir_.path()}; }

    // Started with args, stopped by the signal once it has begun its third page.
    Outcome stopAtThirdPage(const QStringList& args, int signal) {
        QProcess runner;
        start(args, runner);
        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (err.count("Загружаем страницу") < 3 && runner.state() == QProcess::Running &&
               waited.elapsed() < 30000) {
            runner.waitForReadyRead(20);
            err += runner.readAllStandardError();
        }
        EXPECT_EQ(runner.state(), QProcess::Running) << "it got to the end first";
        ::kill(static_cast<pid_t>(runner.processId()), signal);
        Outcome o = finish(runner);
        o.err.prepend(QString::fromLocal8Bit(err));
        return o;
    }
};

// A run stopped by SIGINT, SIGTERM or SIGHUP (a closed terminal, a shutdown)
// is not offered as one cut short, and --resume takes it to the file a run
// never stopped saves; then nothing is left to resume.
TEST_F(StoppedRunTest, aRunStoppedByASignalGoesOnWithResumeToTheSameFile) {
    const QByteArray expected = startBoardAndCollectWhole();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Outcome stopped = stopAtThirdPage(network() + here() + what(), signal);
        ASSERT_EQ(stopped.exitCode, 4) << stopped.err.toStdString();
        EXPECT_TRUE(stopped.err.contains(": Останавливаем работу"));

        const Outcome resumed = run(network() + here() + QStringList{"--resume"});
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        EXPECT_TRUE(resumed.err.contains(QStringLiteral("Продолжаем прерванный сбор от ")))
            << resumed.err.toStdString();
        EXPECT_EQ(ReadAll(resumed.out.trimmed()), expected);
        const Outcome again = run(network() + here() + QStringList{"--resume"});
        EXPECT_EQ(again.exitCode, 2);
        EXPECT_TRUE(again.err.contains(QStringLiteral("В базе нет прерванного сбора")))
            << again.err.toStdString();
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
    }
}

// A run a proxy refuses at its start (a wrong password) is offered nowhere as
// one cut short with nothing collected; a stopped run it was to continue
// stays stopped, its rows as they were, and goes on later to the same file.
TEST_F(StoppedRunTest, aRunRefusedAtItsStartLeavesNothingToOfferAndAStoppedRunAsItWas) {
    ASSERT_TRUE(QFile::exists(kSquid)) << "squid is installed by scripts/install-deps";
    Squid squid;
    ASSERT_TRUE(squid.running()) << squid.diagnostics().toStdString();
    const QStringList right = {"--proxy", QStringLiteral("recruiter:s3cret@127.0.0.1:%1").arg(squid.port())};
    const QStringList wrong = {"--proxy", QStringLiteral("recruiter:wrong@127.0.0.1:%1").arg(squid.port())};
    const QByteArray expected = startBoardAndCollectWhole(right);

    const Outcome refused = run(network() + here() + what() + wrong);
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Прокси отказал во входе"))) << refused.err.toStdString();
    const Outcome other = run(network() + here() + QStringList{"--keyword", "zzzz-nothing-at-all"});
    EXPECT_FALSE(other.err.contains(QStringLiteral("В базе есть прерванный сбор")))
        << other.err.toStdString();
    EXPECT_EQ(run(network() + here() + QStringList{"--resume"}).exitCode, 2);

    const Outcome stopped = stopAtThirdPage(network() + here() + what() + right, SIGTERM);
    ASSERT_EQ(stopped.exitCode, 4) << stopped.err.toStdString();
    const Outcome refusedAgain = run(network() + here() + QStringList{"--resume"} + wrong);
    EXPECT_EQ(refusedAgain.exitCode, 1) << refusedAgain.err.toStdString();
    EXPECT_TRUE(refusedAgain.err.contains(QStringLiteral("Продолжаем прерванный сбор от ")));
    const Outcome resumed = run(network() + here() + QStringList{"--resume"} + right);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadAll(resumed.out.trimmed()), expected);
}

// Rows saved nowhere (exit 3) are collected, not saved, and --resume saves
// them without asking the board for a page more.
TEST_F(StoppedRunTest, rowsSavedNowhereAreSavedLaterByResume) {
    const QByteArray expected = startBoardAndCollectWhole();
    const QStringList store = {"--store", dir_.filePath(QStringLiteral("vacancies.sqlite"))};
    QProcess runner;
    start(network() + what() + store + QStringList{"--dir", "/proc"}, runner,
          QStringLiteral("/proc/no-such-home"));
    const Outcome lost = finish(runner);
    ASSERT_EQ(lost.exitCode, 3) << lost.err.toStdString();
    const QString summary = Lines(lost.err).last();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Итог — собрано: 300, "))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("сохранено:"))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QStringLiteral(", вакансии не сохранены"))) << summary.toStdString();

    // Offered to be saved by the next run.
    const Outcome other = run(network() + here() + store + QStringList{"--keyword", "zzzz-nothing-at-all"});
    EXPECT_TRUE(
        other.err.contains(QStringLiteral("В базе есть прерванный сбор (300 вакансий; его вакансии не "
                                          "сохранены в файл): продолжить — --resume")))
        << other.err.toStdString();
    server_->clearRequests();
    const Outcome resumed = run(network() + here() + store + QStringList{"--resume"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(ReadAll(resumed.out.trimmed()), expected);
    EXPECT_TRUE(requestsTo("/v1/collapsed_vacancies").isEmpty());
    EXPECT_TRUE(requestsTo("/api/v1/vacancies/").isEmpty());
    EXPECT_EQ(run(network() + here() + store + QStringList{"--resume"}).exitCode, 2);
}

// A list from a file, one entry where nothing listens: the run goes through
// the others, the summary counts the proxies that work, and the password is
// in none of the output, the log file or the store.
TEST_F(CollectTest, aProxyListFromAFileRunsThroughTheWorkingOnesAndKeepsThePasswords) {
    board::Options options;
    options.data.vacancies = 300;
    options.behavior.proxy = true;
    startBoard(options);
    const board::Company* company = smallCompany();
    ASSERT_NE(company, nullptr);
    const int dead = FreeLoopbackPort();
    const QString list = dir_.filePath(QStringLiteral("proxies.txt"));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("# two ways to the board and one to nowhere\n"
                       "ivan:secret1@127.0.0.1:%1\n\npetr:secret2@127.0.0.1:%1\nivan:secret3@127.0.0.1:%2\n")
            .arg(server_->port())
            .arg(dead)
            .toUtf8());
    file.close();

    const Outcome outcome = run(boardArgs() << "--company" << QString::number(company->id) << "--cards"
                                            << "--proxy-file" << list);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("Прокси 127.0.0.1:%1 не отвечает: ").arg(dead)))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral(", прокси: 2 из 3 работают")))
        << outcome.err.toStdString();
    EXPECT_TRUE(
        outcome.err.contains(QStringLiteral("Прокси 127.0.0.1:%1: запросов 0, отказов сайта 0").arg(dead)))
        << outcome.err.toStdString();
    const std::vector<board::RequestRecord> requests = server_->requests();
    EXPECT_TRUE(std::all_of(requests.begin(), requests.end(),
                            [](const board::RequestRecord& r) { return r.absoluteForm; }));

    QStringList written = filesLike("log-*.txt") << QStringLiteral("vacancies.sqlite");
    ASSERT_EQ(written.size(), 2);
    for (const QString& name : written) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains("secret")) << name.toStdString();
    }
    // The store keeps the list as shown.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(dir_.filePath(QStringLiteral("vacancies.sqlite"))).constData(), &db),
        SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT proxy FROM runs", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
              QStringLiteral("ivan:***@127.0.0.1:%1\npetr:***@127.0.0.1:%1\nivan:***@127.0.0.1:%2")
                  .arg(server_->port())
                  .arg(dead));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    EXPECT_FALSE(outcome.out.contains(u"secret"));
    EXPECT_FALSE(outcome.err.contains(u"secret"));
}

// A vacancy an earlier run kept is skipped before its card: only the new ones
// are asked for, kept and saved.
TEST_F(CollectTest, newOnlySkipsWhatEarlierRunsKeptBeforeTheirCards) {
    board::Options options;
    options.data.vacancies = 300;
    startBoard(options);
    const Outcome week = run(boardArgs() << "--period"
                                         << "week"
                                         << "--cards");
    ASSERT_EQ(week.exitCode, 0);
    const QString weekFile = week.out.trimmed();
    const Outcome all = run(boardArgs() << "--period"
                                        << "all"
                                        << "--cards"
                                        << "--no-store");
    ASSERT_EQ(all.exitCode, 0);
    const QString allFile = all.out.trimmed();
    // The rows of one file, header aside.
    const auto rows = [](const QString& path) {
        QStringList lines =
            QString::fromLatin1(ReadAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.removeFirst();
        return lines;
    };
    const QStringList known = rows(weekFile);
    ASSERT_FALSE(known.isEmpty());
    QStringList fresh;
    for (const QString& line : rows(allFile))
        if (!known.contains(line))
            fresh.append(line);
    ASSERT_FALSE(fresh.isEmpty());

    server_->clearRequests();
    const Outcome newOnly = run(boardArgs() << "--period"
                                            << "all"
                                            << "--cards"
                                            << "--new-only");
    ASSERT_EQ(newOnly.exitCode, 0) << newOnly.err.toStdString();
    EXPECT_EQ(rows(newOnly.out.trimmed()), fresh);
    std::size_t cards = 0;
    for (const board::RequestRecord& r : server_->requests())
        cards += r.path.starts_with("/api/v1/vacancies/");
    EXPECT_EQ(cards, static_cast<std::size_t>(fresh.size()));
    EXPECT_TRUE(newOnly.err.contains(QStringLiteral("Пропущено ранее собранных: ")));
    EXPECT_TRUE(newOnly.err.contains(QStringLiteral("Всего пропущено ранее собранных: %1").arg(known.size())))
        << newOnly.err.toStdString();
}

} // namespace

namespace {

// A file in the store's place that is no store: put aside, said on stderr,
// and the run keeps a fresh store.
TEST_F(CollectTest, aFileThatIsNoStoreIsPutAsideAndTheRunGoesOn) {
    startBoard();
    {
        QFile rubbish(dir_.filePath(QStringLiteral("vacancies.sqlite")));
        ASSERT_TRUE(rubbish.open(QIODevice::WriteOnly));
        rubbish.write("URL;Вакансия\r\n");
    }
    const Outcome o = run(boardArgs() << "--keyword"
                                      << "zzzz-nothing-at-all");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(o.err.contains(QStringLiteral("сохранён как"))) << o.err.toStdString();
    const QStringList aside = QDir(dir_.path()).entryList({QStringLiteral("vacancies.sqlite.broken-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadAll(dir_.filePath(aside[0])), QByteArray("URL;Вакансия\r\n"));
    EXPECT_GT(QFileInfo(dir_.filePath(QStringLiteral("vacancies.sqlite"))).size(), 0);
}

} // namespace

namespace {

// The catalogue next to the program, whichever folder that is: the runner
// copied into one of the test's own beside a catalogue of the test's.
TEST_F(CollectTest, listRolesPrintsTheCatalogueNextToTheProgramOrTheLinesFound) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("bin"));
    program_ = dir_.filePath("bin/trudomir-collect");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TRUDOMIR_COLLECT_PATH), program_));

    const Outcome missing = run({"--list-roles"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains(QStringLiteral("trudomir-collect: Не удалось открыть файл \"%1\"")
                                         .arg(dir_.filePath("bin/cats.html"))))
        << missing.err.toStdString();

    QFile cats(dir_.filePath("bin/cats.html"));
    ASSERT_TRUE(cats.open(QIODevice::WriteOnly));
    cats.write(R"({"categories": [
        {"id": 1, "name": "Продажи", "roles": [{"id": 103, "name": "Кассир"}, {"id": 107, "name": "Директор магазина"}]},
        {"id": 12, "name": "Ёлочный базар", "roles": [{"id": 1201, "name": "Продавец ёлок"}]},
        {"id": 2, "name": "Бухгалтерия", "roles": [{"id": 112, "name": "Кассир-операционист"}]}]})");
    cats.close();

    const struct {
        QStringList args;
        QStringList lines;
    } cases[] = {
        {{"--list-roles"},
         {"1   Продажи", "    103   Кассир", "    107   Директор магазина", "12  Ёлочный базар",
          "    1201  Продавец ёлок", "2   Бухгалтерия", "    112   Кассир-операционист"}},
        {{"--list-roles", "КАССИР"},
         {"1  Продажи", "    103  Кассир", "2  Бухгалтерия", "    112  Кассир-операционист"}},
        {{"--list-roles=елок"}, {"12  Ёлочный базар", "    1201  Продавец ёлок"}},
        {{"--list-roles", "бухгалтерия"}, {"2  Бухгалтерия"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = run(c.args);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(Lines(o.out), c.lines);
    }
    const Outcome none = run({"--list-roles", "водолаз"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains(QStringLiteral("trudomir-collect: в каталоге нет рубрик и специализаций с "
                                                 "\"водолаз\" в названии")))
        << none.err.toStdString();
}

// A place typed by name goes through the board's lookup as the window's
// does; only one place found, or one whose name it is, is used.
TEST_F(CollectTest, cityByNameIsUsedWhenItFindsOnePlaceAndNoRunStartsOtherwise) {
    startBoard();
    const QString base = QString::fromStdString(server_->baseUrl());
    const QStringList quick = boardArgs() << "--keyword"
                                          << "zzzz-nothing-at-all";
    const auto places = [&](const char* text) { return board::findPlaces(server_->data(), text, ""); };

    // Several places and none with that very name: listed with their codes.
    const std::vector<board::Place> nizhny = places("нижний");
    ASSERT_GE(nizhny.size(), 2u);
    Outcome o = run(QStringList(quick) << "--city"
                                       << "Нижний");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains(QStringLiteral("trudomir-collect: под \"Нижний\" подходит несколько мест")))
        << o.err.toStdString();
    for (const board::Place& place : nizhny) {
        const QRegularExpression listed(
            QStringLiteral("^  %1 +%2$")
                .arg(place.id)
                .arg(QRegularExpression::escape(QString::fromStdString(place.name))),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(o.err.contains(listed)) << place.name;
    }
    EXPECT_EQ(requestsTo("/v1/geo").size(), 1);

    o = run(QStringList(quick) << "--city"
                               << "Нигдеград");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.err.contains(QStringLiteral("trudomir-collect: город или регион \"Нигдеград\" не найден")))
        << o.err.toStdString();
    // Neither started a run: no page asked for, no log, no store.
    EXPECT_TRUE(requestsTo("/v1/collapsed_vacancies").isEmpty());
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());

    // One place found; one equal name among several (any letter case, ё as е); a code.
    const struct {
        const char* city;
        const char* name; // of the place meant
        bool lookedUp;
    } used[] = {{"Москва", "Москва", true},
                {" краснодар ", "Краснодар", true},
                {"Орел", "Орёл", true},
                {"5", nullptr, false}};
    for (const auto& c : used) {
        SCOPED_TRACE(c.city);
        server_->clearRequests();
        QString id = QString::fromUtf8(c.city);
        if (c.name) {
            const std::vector<board::Place> found = places(c.name);
            ASSERT_FALSE(found.empty());
            ASSERT_EQ(found.front().name, c.name);
            id = QString::number(found.front().id);
        }
        o = run(QStringList(quick) << "--city" << QString::fromUtf8(c.city));
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QStringList geo = requestsTo("/v1/geo");
        if (c.lookedUp) {
            const QString text = QString::fromUtf8(c.city).trimmed();
            ASSERT_EQ(geo.size(), 1);
            EXPECT_EQ(geo[0], "/v1/geo?q=" + lib::enc::encodeKeyword(text) +
                                  "&level=city%2Cregion%2Ccountry&rubric_filter_mode=new");
            EXPECT_EQ(server_->requests().front().referer, base.toStdString() + "/");
            EXPECT_TRUE(o.err.contains(
                QStringLiteral(": Город/регион \"%1\": %2, код %3").arg(text, QString::fromUtf8(c.name), id)))
                << o.err.toStdString();
        } else {
            EXPECT_TRUE(geo.isEmpty());
        }
        // A code is first checked with a search of its own.
        const QStringList pages = requestsTo("/v1/collapsed_vacancies");
        ASSERT_EQ(pages.size(), c.lookedUp ? 1 : 2);
        EXPECT_TRUE(pages.back().contains("&geo_id=" + id + "&")) << pages.back().toStdString();
    }

    // A lookup that never gets an answer: the window's five attempts, then no run.
    server_->clearRequests();
    server_->addFailRule({"/v1/geo", 5});
    o = run(QStringList(quick) << "--city"
                               << "Москва");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("trudomir-collect: сайт не ответил на поиск города или региона "
                                              "\"Москва\": ")))
        << o.err.toStdString();
    EXPECT_EQ(requestsTo("/v1/geo").size(), 5);
    EXPECT_TRUE(requestsTo("/v1/collapsed_vacancies").isEmpty());
}

// The summary against two runs whose every number the board's data gives:
// one over a week, then every period with a keyword, new vacancies only, a
// page that fails once, quiet and without a terminal.
TEST_F(CollectTest, summaryCountsWhatTheRunDidAndQuietLeavesErrorsAndTheSummary) {
    board::Options options;
    options.data.vacancies = 300;
    startBoard(options);
    const board::Dataset& data = server_->data();

    board::SearchFilter week;
    week.period = board::Period::Week;
    std::set<std::int64_t> weekIds;
    for (const std::uint32_t i : board::selectVacancies(data, week))
        weekIds.insert(data.vacancies[i].id);
    ASSERT_FALSE(weekIds.empty());

    // A keyword that the search finds, the title filter drops some of, and
    // the week's run kept some of.
    QString keyword;
    int known = 0, filteredOut = 0, kept = 0;
    for (const char* candidate : {"кассир", "менеджер", "продавец", "водитель", "бухгалтер", "оператор"}) {
        board::SearchFilter all;
        all.keyword = board::foldCase(candidate);
        known = filteredOut = kept = 0;
        for (const std::uint32_t i : board::selectVacancies(data, all)) {
            const board::Vacancy& v = data.vacancies[i];
            if (weekIds.contains(v.id))
                ++known;
            else if (!QString::fromStdString(v.header).toLower().contains(QString::fromUtf8(candidate)))
                ++filteredOut;
            else
                ++kept;
        }
        if (known > 0 && filteredOut > 0 && kept > 0) {
            keyword = QString::fromUtf8(candidate);
            break;
        }
    }
    ASSERT_FALSE(keyword.isEmpty()) << "no keyword gives known, dropped and kept vacancies";

    // One request at a time, so every request sent is one the board saw.
    Outcome o = run(boardArgs() << "--period"
                                << "week"
                                << "--connections"
                                << "1");
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    std::optional<Summary> summary = ReadSummary(o.err);
    ASSERT_TRUE(summary) << o.err.toStdString();
    EXPECT_EQ(summary->kept, static_cast<int>(weekIds.size()));
    EXPECT_EQ(summary->filteredOut, 0);
    EXPECT_EQ(summary->known, -1); // not asked for new ones only: not shown
    EXPECT_EQ(summary->errors, 0);
    EXPECT_EQ(summary->requests, static_cast<qint64>(server_->requests().size()));
    EXPECT_EQ(summary->file + '\n', o.out);

    server_->clearRequests();
    server_->addFailRule({"&offset=25", 1, board::Fault::Status, 503});
    o = run(boardArgs() << "--period"
                        << "all"
                        << "--keyword" << keyword << "--new-only"
                        << "--cards"
                        << "--connections"
                        << "1"
                        << "--quiet");
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    summary = ReadSummary(o.err);
    ASSERT_TRUE(summary) << o.err.toStdString();
    EXPECT_EQ(summary->kept, kept);
    EXPECT_EQ(summary->filteredOut, filteredOut);
    EXPECT_EQ(summary->known, known);
    EXPECT_EQ(summary->errors, 1);
    const auto sent = server_->requests();
    EXPECT_EQ(summary->requests, static_cast<qint64>(sent.size()));
    EXPECT_EQ(
        std::count_if(sent.begin(), sent.end(),
                      [](const board::RequestRecord& r) { return r.path.starts_with("/api/v1/vacancies/"); }),
        kept);
    EXPECT_EQ(summary->file + '\n', o.out);

    // Quiet: of the log, only its error line; the log file has every line.
    const QStringList shown = Lines(o.err).filter(LogLinePattern());
    ASSERT_EQ(shown.size(), 1) << o.err.toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral(": Ошибка: ERROR_")));
    EXPECT_TRUE(Lines(o.err).constLast().startsWith(QStringLiteral("Итог — ")));
    QStringList logs = filesLike("log-*.txt");
    ASSERT_EQ(logs.size(), 2);
    const QStringList logged = [&] {
        for (const QString& name : logs) {
            QFile file(dir_.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(file.readAll());
                if (text.contains(QStringLiteral("Всего пропущено ранее собранных")))
                    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            }
        }
        return QStringList();
    }();
    EXPECT_TRUE(logged.contains(shown[0]));
    EXPECT_GT(logged.size(), 10);
    EXPECT_EQ(logged.filter(QStringLiteral("отфильтровано")).size(), filteredOut);
}

// On a terminal a quiet run keeps one progress line up to date in place,
// and leaves it for the summary.
TEST_F(CollectTest, quietOnATerminalRewritesOneProgressLine) {
    board::Options options;
    options.data.vacancies = 100;
    options.behavior.latencyMs = 10;
    startBoard(options);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(ptsname(master));
    ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
    process_.setStandardErrorFile(terminal);
    start(boardArgs() << "--period"
                      << "all"
                      << "--cards"
                      << "--connections"
                      << "1"
                      << "--quiet"
                      << "--no-store");
    QByteArray shown;
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
    };
    while (!process_.waitForFinished(50))
        drain();
    drain();
    ::close(master);
    ASSERT_EQ(process_.exitCode(), 0);
    const QString screen = QString::fromLocal8Bit(shown);

    // No log line; the line rewritten from its start, pages counted against the board's.
    EXPECT_FALSE(screen.contains(QStringLiteral(": Начинаем работу."))) << screen.toStdString();
    EXPECT_GE(screen.count(QStringLiteral("\rСтраниц: ")), 2) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QRegularExpression(
        QStringLiteral("\rСтраниц: [1-4] из 4, карточек: \\d+, сохранено: \\d+, осталось ~"))))
        << screen.toStdString();
    // Blanked before the summary, which ends what the terminal shows.
    const qsizetype summary = screen.lastIndexOf(QStringLiteral("Итог — сохранено: 100,"));
    ASSERT_GT(summary, 0) << screen.toStdString();
    EXPECT_TRUE(screen.left(summary).endsWith(u'\r'));
    EXPECT_TRUE(screen.mid(summary).trimmed().count(u'\n') == 0);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The folder's files and what each holds.
QHash<QString, QByteArray> FolderBytes(const QString& folder) {
    QHash<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, ReadAll(QDir(folder).filePath(name)));
    return files;
}

// --employers given a file the run or the program keeps, however written, is
// refused before any request, and every file stays as it was.
TEST_F(CollectTest, anEmployersFileThatWouldOverwriteAFileOfTheRunOrTheProgramIsRefused) {
    startBoard();
    WriteFile(dir_.filePath(QStringLiteral("vacancies.sqlite")), "the store's history");
    WriteFile(dir_.filePath(QStringLiteral("base.db")), "another store");
    WriteFile(dir_.filePath(QStringLiteral("results-20261218100000.csv")), "60 vacancies");
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("sub")));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString link = elsewhere.filePath(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("vacancies.sqlite")), link));
    const QHash<QString, QByteArray> before = FolderBytes(dir_.path());

    const struct {
        QStringList args;
        QString given;
        const char* says;
    } cases[] = {
        {{}, dir_.filePath(QStringLiteral("vacancies.sqlite")), "это файл базы вакансий"},
        {{}, dir_.filePath(QStringLiteral("sub/../vacancies.sqlite")), "это файл базы вакансий"},
        {{}, link, "это файл базы вакансий"},
        {{}, dir_.filePath(QStringLiteral("vacancies.sqlite-wal")), "это файл базы вакансий"},
        {{"--no-store"}, dir_.filePath(QStringLiteral("vacancies.sqlite")), "это файл базы вакансий"},
        {{"--store", dir_.filePath(QStringLiteral("base.db"))},
         dir_.filePath(QStringLiteral("base.db")),
         "это файл базы вакансий"},
        {{},
         dir_.filePath(QStringLiteral("results-20261218100000.csv")),
         "так в папке результатов называются файлы вакансий (results-….csv)"},
        {{},
         dir_.filePath(QStringLiteral("results-20991231235959.csv")),
         "так в папке результатов называются файлы вакансий (results-….csv)"},
        {{},
         dir_.filePath(QStringLiteral("results-20261218100000.xlsx")),
         "так в папке результатов называются файлы Excel (results-….xlsx)"},
        {{},
         dir_.filePath(QStringLiteral("log-1234.txt")),
         "так в папке результатов называются файлы лога (log-….txt)"},
        {{}, dir_.path(), "это папка, а нужен файл"},
        {{}, dir_.filePath(QStringLiteral("sub")), "это папка, а нужен файл"},
        {{}, program_, "это сама программа"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const Outcome o = run(boardArgs() << c.args << "--employers" << c.given);
        EXPECT_EQ(o.exitCode, 2) << o.err.toStdString();
        EXPECT_TRUE(
            o.err.startsWith(QStringLiteral("trudomir-collect: --employers \"%1\": %2 — укажите другой файл")
                                 .arg(c.given, QString::fromUtf8(c.says))))
            << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
    }
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(FolderBytes(dir_.path()), before);
}

// An employers' table that cannot be written is an error of the run: exit 1,
// counted in the summary, and the table of an earlier run stays, said to be the old one.
TEST_F(CollectTest, anEmployersTableThatCannotBeWrittenIsAnErrorAndTheOldOneStays) {
    startBoard();
    const QString employers = dir_.filePath(QStringLiteral("employers.csv"));
    WriteFile(employers, "the table of yesterday\r\n");
    // A folder where the new table's temporary is written.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral(".employers.csv.part")));
    const Outcome o = run(boardArgs() << "--keyword"
                                      << "кассир"
                                      << "--employers" << employers);
    EXPECT_EQ(o.exitCode, 1) << o.err.toStdString();
    const std::optional<Summary> summary = ReadSummary(o.err);
    ASSERT_TRUE(summary) << o.err.toStdString();
    EXPECT_EQ(summary->errors, 1);
    EXPECT_GT(summary->kept, 0);
    EXPECT_TRUE(QFileInfo::exists(summary->file));
    EXPECT_TRUE(o.err.contains(
        QStringLiteral(": Ошибка: не удалось создать файл %1: На месте файла папка (").arg(employers)))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral(". Таблица работодателей не сохранена\n")));
    EXPECT_TRUE(o.err.contains(
        QStringLiteral(": В файле %1 осталась прежняя таблица работодателей\n").arg(employers)));
    EXPECT_EQ(ReadAll(employers), "the table of yesterday\r\n");
}

// A results folder not made yet is made; one that cannot be is refused
// before any request, in Russian.
TEST_F(CollectTest, aResultsFolderNotMadeYetIsMadeAndOneThatCannotBeIsRefused) {
    startBoard();
    QStringList args = boardArgs() << "--keyword"
                                   << "кассир";
    const qsizetype dir = args.indexOf(QStringLiteral("--dir")) + 1;
    args[dir] = dir_.filePath(QStringLiteral("new/vacancies"));
    const Outcome made = run(args);
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(QDir(args[dir]).entryList({QStringLiteral("results-*.csv")}, QDir::Files).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(QDir(args[dir]).filePath(QStringLiteral("vacancies.sqlite"))));

    server_->clearRequests();
    WriteFile(dir_.filePath(QStringLiteral("plain")), "a file");
    args[dir] = dir_.filePath(QStringLiteral("plain/vacancies"));
    const Outcome refused = run(args);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.startsWith(
        QStringLiteral("trudomir-collect: не удалось создать папку \"%1\": Часть пути — файл, а не папка (")
            .arg(args[dir])))
        << refused.err.toStdString();
    EXPECT_TRUE(server_->requests().empty());
}

// A board.ini beside the program that sends it elsewhere than the built-in
// site is the log's first line; roots typed on the command line are not.
TEST_F(CollectTest, theFirstLogLineNamesTheSiteABoardIniSendsTheRunTo) {
    startBoard();
    QTemporaryDir programDir;
    ASSERT_TRUE(programDir.isValid());
    const QString copy = programDir.filePath(QStringLiteral("trudomir-collect"));
    ASSERT_TRUE(QFile::copy(program_, copy));
    const QString base = QString::fromStdString(server_->baseUrl());
    WriteFile(programDir.filePath(QStringLiteral("board.ini")),
              QStringLiteral("[board]\nSiteRoot=%1\nApiRoot=%1\n").arg(base).toUtf8());
    std::swap(program_, const_cast<QString&>(copy));
    const Outcome fromIni = run({"--dir", dir_.path(), "--error-pause", "0.05", "--keyword", "кассир"});
    std::swap(program_, const_cast<QString&>(copy));
    EXPECT_EQ(fromIni.exitCode, 0) << fromIni.err.toStdString();
    const QStringList lines = Lines(fromIni.err).filter(LogLinePattern());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": Сайт: %1 (из board.ini)").arg(base)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": Начинаем работу.")));

    const Outcome typed = run(boardArgs() << "--keyword"
                                          << "кассир");
    EXPECT_EQ(typed.exitCode, 0);
    EXPECT_FALSE(typed.err.contains(QStringLiteral(": Сайт: ")));
}

} // namespace
