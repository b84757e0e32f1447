// trudomir-collect against a board that fails: a long card run through every
// fault the board has, and certificates that must be refused.
#include "tests/reliability/results_file.h"
#include "tests/reliability/runner.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <iostream>
#include <map>

using namespace lib;

namespace {

int CountLines(const QString& text, const QString& part) {
    int n = 0;
    for (const QString& line : text.split(u'\n'))
        n += line.contains(part) ? 1 : 0;
    return n;
}

// A sanitizer build of the runner reports here; the plain build never does.
void ExpectNoSanitizerReport(const QString& err) {
    EXPECT_FALSE(err.contains(QLatin1String("Sanitizer")) || err.contains(QLatin1String("runtime error:")))
        << err.right(4000).toStdString();
}

int SoakVacancies() {
    const int fromEnvironment = qEnvironmentVariableIntValue("TRUDOMIR_SOAK_VACANCIES");
    return fromEnvironment > 0 ? fromEnvironment : 2000;
}

// A card run of thousands of vacancies while the board answers 10% of the
// requests with a 5xx, drops 3% of the connections, cuts 2% of the gzip
// bodies short and stalls 1% beyond the read time-out. Every fault costs a
// retry, none a vacancy.
TEST(Soak, cardRunThroughEveryFaultKeepsEveryVacancyOnceInTheBoardsOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    board::Options options;
    options.data.vacancies = SoakVacancies();
    options.behavior.compression = board::Compression::Gzip;
    options.behavior.errorRate = 0.10;
    options.behavior.dropRate = 0.03;
    options.behavior.truncateRate = 0.02;
    options.behavior.stallRate = 0.01;
    options.behavior.stallMs = 1500;
    board::Server server(options);
    server.start();
    const QString base = QString::fromStdString(server.baseUrl());

    const RunnerOutcome run =
        RunCollect({"--site-root", base, "--api-root", base, "--dir", dir.path(), "--period", "all",
                    "--cards", "--error-pause", "0.01", "--read-timeout", "0.3"},
                   dir.path(), 600000);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err.right(4000).toStdString();
    ExpectNoSanitizerReport(run.err);

    // What the board had to give, in its order: the search its first page asked for.
    const QStringList expected = SearchedIds(server);
    ASSERT_GE(expected.size(), SoakVacancies() * 9 / 10);
    const QStringList files = QDir(dir.path()).entryList({"results-*.csv"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QStringList ids = ResultIds(dir.filePath(files[0]));
    EXPECT_EQ(ids, expected);

    const std::vector<board::RequestRecord> requests = server.requests();
    std::map<std::string, int> injected;
    int cards = 0;
    for (const board::RequestRecord& r : requests) {
        if (r.fault != board::Fault::None)
            ++injected[board::faultName(r.fault)];
        if (r.fault == board::Fault::Truncate) {
            EXPECT_EQ(r.contentEncoding, "gzip") << r.path;
        }
        cards += r.path.starts_with("/api/v1/vacancies/") ? 1 : 0;
    }
    const int reported = CountLines(run.err, QStringLiteral(": Ошибка: ERROR_"));
    int faults = 0;
    for (const auto& [kind, n] : injected)
        faults += n;
    std::cout << "soak: " << ids.size() << " vacancies exported of " << expected.size() << ", "
              << requests.size() << " requests (" << cards << " cards), " << faults << " faults injected:";
    for (const auto& [kind, n] : injected)
        std::cout << ' ' << kind << '=' << n;
    std::cout << "; " << reported << " error reports, all survived; " << run.elapsedMs << " ms, peak "
              << run.peakMiB << " MiB" << std::endl;
    for (const char* kind : {"status", "drop", "truncate", "stall"})
        EXPECT_GT(injected[kind], 0) << kind;
    // A dropped kept-alive connection may be retried by the HTTP library
    // itself; every other fault is reported and paused for (a loaded machine
    // may add a read time-out of its own).
    EXPECT_GE(reported, faults - injected["drop"]);
    EXPECT_EQ(CountLines(run.err, QStringLiteral("загрузить не удалось")), 0);
}

// A certificate the client must not trust: every request to the board fails
// with the TLS reason in the log and nothing is collected. The valid one,
// from the same CA, shows that the refusals are the certificates' doing.
class BoardCertificate : public testing::TestWithParam<board::CertKind> {};

TEST_P(BoardCertificate, onlyAValidOneLetsTheRunCollect) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    board::Options options;
    options.data.vacancies = 300;
    options.tls.enabled = true;
    options.tls.cert = GetParam();
    board::Server server(options);
    server.start();
    const QString base = QString::fromStdString(server.baseUrl());
    const QString ca = QString::fromStdString(server.caFile());
    const QStringList args = {"--site-root", base,       "--api-root", base,  "--ca-file", ca,
                              "--dir",       dir.path(), "--period",   "all", "--cards",   "--error-pause",
                              "0.01"};

    const bool refused = GetParam() != board::CertKind::Valid;
    const RunnerOutcome run = RunCollect(args, dir.path(), 60000, [&](const QString& err) {
        return refused && CountLines(err, QStringLiteral(": Ошибка: ERROR_")) >= 3;
    });
    ASSERT_FALSE(run.timedOut);
    // A refused board is given up on by the stop signal.
    EXPECT_EQ(run.exitCode, refused ? 4 : 0);
    ExpectNoSanitizerReport(run.err);
    const QStringList results = QDir(dir.path()).entryList({"results-*.csv"}, QDir::Files);
    if (!refused) {
        EXPECT_EQ(results.size(), 1) << run.err.toStdString();
        return;
    }

    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(run.out.isEmpty());
    const QStringList errors = run.err.split(u'\n').filter(QStringLiteral(": Ошибка: ERROR_"));
    ASSERT_GE(errors.size(), 3);
    for (const QString& line : errors)
        EXPECT_TRUE(line.contains(QLatin1String("SSL")) || line.contains(QLatin1String("certificate")))
            << line.toStdString();
    // The log file keeps the refusals too.
    const QStringList logs = QDir(dir.path()).entryList({"log-*.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(dir.filePath(logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_GE(CountLines(lib::enc::fromSystemCodePage(log.readAll()), QStringLiteral(": Ошибка: ERROR_")), 3);
    // No request ever reached the board's HTTP layer.
    for (const board::RequestRecord& r : server.requests())
        EXPECT_EQ(r.status, 0) << r.path;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoardCertificate,
                         testing::Values(board::CertKind::Valid, board::CertKind::Expired,
                                         board::CertKind::WrongHost, board::CertKind::UnknownCa),
                         [](const auto& info) -> std::string {
                             switch (info.param) {
                             case board::CertKind::Valid:
                                 return "Valid";
                             case board::CertKind::Expired:
                                 return "Expired";
                             case board::CertKind::WrongHost:
                                 return "WrongHost";
                             case board::CertKind::UnknownCa:
                                 return "UnknownCa";
                             }
                             return "Unknown";
                         });

} // namespace
