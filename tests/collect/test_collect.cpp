// trudomir-collect from the outside: options, exit codes, output, signals.
#include "lib/encoding.h"
#include "tests/support/qt_printers.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <random>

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
        process.setProgram(QStringLiteral(TRUDOMIR_COLLECT_PATH));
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

    Outcome run(const QStringList& args) {
        start(args);
        return finish();
    }

    QStringList filesLike(const QString& pattern) const {
        return QDir(dir_.path()).entryList({pattern}, QDir::Files);
    }

    QTemporaryDir dir_;
    std::unique_ptr<board::Server> server_;
    QProcess process_;
};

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
    const board::Company* company = nullptr;
    for (const board::Company& c : server_->data().companies)
        if (c.vacancies.size() >= 5 && c.vacancies.size() <= 15) {
            company = &c;
            break;
        }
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
    EXPECT_TRUE(bytes.startsWith(lib::enc::toCp1251(u"\"URL\";\"Вакансия\";")));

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
    const QStringList echoed =
        o.err.trimmed().split(u'\n').filter(QRegularExpression("^\\d\\d \\S+ \\d{4} "));
    EXPECT_GT(echoed.size(), 20);
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed().split(QStringLiteral("\r\n")), echoed);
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
// collected is exported.
TEST_F(CollectTest, interruptStopsTheRunAndExports) {
    board::Options options;
    options.behavior.latencyMs = 100;
    startBoard(options);
    start(boardArgs() << "--period"
                      << "all");
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (err.count("Загружаем страницу") < 3 && waited.elapsed() < 20000) {
        process_.waitForReadyRead(100);
        err += process_.readAllStandardError();
    }
    ASSERT_GE(err.count("Загружаем страницу"), 3);
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    const Outcome o = finish(10000);
    EXPECT_EQ(o.exitCode, 4);
    const QString log = QString::fromUtf8(err) + o.err;
    EXPECT_TRUE(log.contains(": Останавливаем работу"));
    EXPECT_FALSE(log.contains(": Ошибка"));
    EXPECT_FALSE(o.out.isEmpty());
    EXPECT_EQ(filesLike("results-*.csv").size(), 1);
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
                .arg(20 * rounds)));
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
        const QStringList logs = filesLike("log-*.txt");
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(QString::fromLocal8Bit(ReadAll(dir_.filePath(logs[0])))
                        .section(u'\n', 0, 0)
                        .contains(QStringLiteral("Продолжаем прерванный сбор")));
        // Nothing is left to resume.
        const Outcome again = run(network + QStringList{"--dir", dir_.path(), "--resume"});
        EXPECT_EQ(again.exitCode, 2);
        EXPECT_TRUE(again.err.contains(QStringLiteral("В базе нет прерванного сбора")))
            << again.err.toStdString();
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
    }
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
        QStringLiteral("В базе есть прерванный сбор \\(\\d+ вакансий\\): продолжить — --resume"))))
        << other.err.toStdString();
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
