// A run through a real proxy server as users run one: squid on loopback,
// asking for a login, plain HTTP in absolute form and HTTPS through CONNECT,
// cards on. The rows are a direct run's, the password goes nowhere but to the
// proxy, and a login the proxy refuses ends the run at once.
#include "scraper/columns.h"
#include "tests/scraper/job_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/qt_printers.h"
#include "tests/support/squid.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

using namespace scraper;

namespace {

const board::Company* SmallCompany(const board::Dataset& data) {
    for (const board::Company& c : data.companies)
        if (c.vacancies.size() >= 5 && c.vacancies.size() <= 15)
            return &c;
    return nullptr;
}

struct Collected {
    ColumnLists data;
    QString log; // stamped lines
};

Collected RunCompany(const board::Server& server, int companyId, const QString& proxy) {
    JobRun run(server);
    run.settings.mode = Mode::Company;
    run.settings.companyId = QString::number(companyId);
    run.settings.cards = true;
    run.settings.useProxy = !proxy.isEmpty();
    run.settings.proxy = proxy;
    run.start();
    EXPECT_TRUE(run.waitEnd());
    EXPECT_TRUE(run.failures.isEmpty());
    return {run.data, run.logLines.join(u'\n')};
}

void ExpectSameRows(const ColumnLists& got, const ColumnLists& direct) {
    for (const Column& column : kColumns)
        EXPECT_EQ(got.*column.list, direct.*column.list);
}

TEST(RealProxy, plainAndTunnelledRunsThroughSquidGiveTheDirectRunsRowsAndKeepThePassword) {
    ASSERT_TRUE(QFile::exists(kSquid)) << "squid is installed by scripts/install-deps";
    Squid squid;
    ASSERT_TRUE(squid.running()) << squid.diagnostics().toStdString();

    board::Options plain;
    plain.data.vacancies = 2000;
    board::Server direct(plain);
    direct.start();
    board::Options secure = plain;
    secure.tls.enabled = true;
    board::Server tls(secure);
    tls.start();
    const board::Company* company = SmallCompany(direct.data());
    ASSERT_NE(company, nullptr);

    const QString proxy = QStringLiteral("recruiter:s3cret@127.0.0.1:%1").arg(squid.port());

    for (board::Server* server : {&direct, &tls}) {
        const bool https = server == &tls;
        SCOPED_TRACE(https ? "https through CONNECT" : "http in absolute form");
        const Collected expected = RunCompany(*server, company->id, {});
        ASSERT_EQ(expected.data.Data_VacID.size(), qsizetype(company->vacancies.size()));
        server->clearRequests();
        const Collected got = RunCompany(*server, company->id, proxy);
        ExpectSameRows(got.data, expected.data);
        EXPECT_TRUE(got.log.contains(
            QStringLiteral(": Используем прокси recruiter:***@127.0.0.1:%1").arg(squid.port())));
        EXPECT_FALSE(got.log.contains(u"s3cret"));

        // Every request of the run came through squid, under the login.
        const auto requests = server->requests();
        ASSERT_FALSE(requests.empty());
        const QString access = squid.accessLog();
        const QString target = QStringLiteral("127.0.0.1:%1").arg(server->port());
        if (https) {
            EXPECT_TRUE(access.contains(
                QRegularExpression("CONNECT " + QRegularExpression::escape(target) + " recruiter ")))
                << access.toStdString();
        } else {
            for (const board::RequestRecord& r : requests) {
                const QString line = "GET http://" + target + QString::fromStdString(r.path) + " recruiter ";
                EXPECT_TRUE(access.contains(line)) << line.toStdString();
            }
        }
        EXPECT_FALSE(access.contains(u"s3cret"));
    }
}

TEST(RealProxy, aLoginTheProxyRefusesEndsTheRunAtOnceSayingWhatToCheck) {
    Squid squid;
    ASSERT_TRUE(squid.running()) << squid.diagnostics().toStdString();
    board::Options plain;
    plain.data.vacancies = 2000;
    board::Server direct(plain);
    direct.start();
    board::Options secure = plain;
    secure.tls.enabled = true;
    board::Server tls(secure);
    tls.start();

    for (board::Server* server : {&direct, &tls}) {
        SCOPED_TRACE(server == &tls ? "https through CONNECT" : "http in absolute form");
        JobRun run(*server);
        run.settings.useProxy = true;
        run.settings.proxy = QStringLiteral("recruiter:wrong@127.0.0.1:%1").arg(squid.port());
        // A pause after the refusal would outlast the wait below.
        run.start(600000);
        ASSERT_TRUE(run.waitEnd(20000)) << run.log().join('\n').toStdString();

        EXPECT_EQ(run.outcome.end, RunEnd::Halted);
        EXPECT_EQ(run.outcome.halt, QStringLiteral("Прокси отказал во входе: проверьте логин и пароль"));
        EXPECT_EQ(run.errorPauses(), 0);
        EXPECT_EQ(run.counts.errors, 1);
        const QStringList log = run.log();
        const QStringList errors = log.filter(QStringLiteral("Ошибка"));
        ASSERT_EQ(errors.size(), 1) << log.join('\n').toStdString();
        EXPECT_TRUE(errors.front().startsWith(
            QStringLiteral("Ошибка: ERROR_Прокси отказал во входе: проверьте логин и пароль (")))
            << errors.front().toStdString();
        EXPECT_EQ(log.value(log.indexOf(errors.front()) + 1), "Повтор не поможет, работа остановлена");
        EXPECT_EQ(log.last(), "Работа завершена");
        EXPECT_TRUE(server->requests().empty());
        EXPECT_FALSE(run.logLines.join(u'\n').contains(u"wrong"));
    }
}

// Three proxies, each going out from its own address, the board banning an
// address after a few dozen requests for two seconds, and a fourth proxy
// where nothing listens: the dead one is found at the start and carries
// nothing; each of the others is set aside when banned and comes back after
// its wait; when all are out the run pauses and goes on once one is back;
// the rows are those of a run without bans and the password goes nowhere.
TEST(RealProxies, aRunSpreadOverThreeSquidsOutlastsTheBoardsBansWithTheSameRows) {
    std::vector<std::unique_ptr<Squid>> squids;
    QStringList proxies;
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        squids.push_back(std::make_unique<Squid>(QLatin1String(address)));
        ASSERT_TRUE(squids.back()->running()) << squids.back()->diagnostics().toStdString();
        proxies.append(QStringLiteral("recruiter:s3cret@127.0.0.1:%1").arg(squids.back()->port()));
    }
    const int dead = FreeLoopbackPort();
    proxies.append(QStringLiteral("recruiter:s3cret@127.0.0.1:%1").arg(dead));

    board::Options options;
    options.data.vacancies = 2000;
    board::Server server(options);
    server.start();
    const board::Company* company = nullptr;
    for (const board::Company& c : server.data().companies)
        if (c.vacancies.size() >= 40 && (!company || c.vacancies.size() > company->vacancies.size()))
            company = &c;
    ASSERT_NE(company, nullptr);
    const Collected expected = RunCompany(server, company->id, {});

    board::Behavior bans = server.behavior();
    bans.banAfter = 25;
    bans.banSeconds = 2;
    server.setBehavior(bans);
    JobRun run(server);
    run.settings.mode = Mode::Company;
    run.settings.companyId = QString::number(company->id);
    run.settings.cards = true;
    run.settings.useProxy = true;
    run.settings.proxy = proxies.join(QStringLiteral(", "));
    run.beforeStart = [](TScraper& job) { job.ProxyWait = std::chrono::milliseconds(400); };
    const auto minuteNow = [] { return QTime::currentTime().msecsSinceStartOfDay() / 60000; };
    const int startMinute = minuteNow();
    run.start();
    ASSERT_TRUE(run.waitEnd(120000)) << run.log().join('\n').toStdString();
    const int minutes = (minuteNow() - startMinute + 24 * 60) % (24 * 60);
    const QStringList log = run.log();
    const QString text = log.join('\n');

    ExpectSameRows(run.data, expected.data);
    EXPECT_FALSE(run.logLines.join(u'\n').contains(u"s3cret"));
    EXPECT_TRUE(text.contains(
        QStringLiteral("Используем прокси recruiter:***@127.0.0.1:%1, ").arg(squids.front()->port())))
        << text.toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Прокси 127.0.0.1:%1 не отвечает: ").arg(dead)).size(), 1)
        << text.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Прокси 127.0.0.1:%1: запросов 0, отказов сайта 0").arg(dead)))
        << text.toStdString();
    for (const auto& squid : squids) {
        const QString name = QStringLiteral("Прокси 127.0.0.1:%1 ").arg(squid->port());
        SCOPED_TRACE(name.toStdString());
        const qsizetype out =
            log.indexOf(QRegularExpression("^" + name + "отклонён сайтом, следующая проверка через \\d+ с$"));
        ASSERT_GE(out, 0) << text.toStdString();
        EXPECT_GT(log.indexOf(name + "снова работает", out), out) << text.toStdString();
    }
    // All three out at once: one line says so with the local time of the next
    // check (a wait of at most a few seconds here), the error pause, then on.
    const QRegularExpression allOut(
        QStringLiteral("^Все прокси отклонены сайтом, следующая проверка в (\\d\\d):(\\d\\d)$"));
    int allOutLines = 0;
    for (const QString& line : log) {
        const QRegularExpressionMatch match = allOut.match(line);
        if (!match.hasMatch())
            continue;
        ++allOutLines;
        const int check = match.captured(1).toInt() * 60 + match.captured(2).toInt();
        EXPECT_LE((check - startMinute + 24 * 60) % (24 * 60), minutes + 1) << line.toStdString();
    }
    EXPECT_GE(allOutLines, 1) << text.toStdString();
    // Once each time they all went out: a proxy came back in between.
    EXPECT_LE(allOutLines, log.filter(QStringLiteral("снова работает")).size());
    EXPECT_GE(run.errorPauses(), 1);
    EXPECT_EQ(run.counts.proxies, 4);
    EXPECT_EQ(run.outcome.end, RunEnd::Reached);
    EXPECT_EQ(log.last(), "Работа завершена");
}

// None of the list answers the check at the start: the run does not start.
TEST(RealProxies, noProxyOfTheListAnsweringRefusesTheRun) {
    board::Server server;
    server.start();
    JobRun run(server);
    run.settings.useProxy = true;
    run.settings.proxy =
        QStringLiteral("127.0.0.1:%1 127.0.0.1:%2").arg(FreeLoopbackPort()).arg(FreeLoopbackPort());
    run.start();
    ASSERT_TRUE(run.waitEnd(30000));
    EXPECT_EQ(run.outcome.end, RunEnd::Refused);
    EXPECT_EQ(run.log().filter(QStringLiteral("не отвечает: ")).size(), 2);
    EXPECT_TRUE(run.log().contains(QStringLiteral("Ошибка: ни один прокси не отвечает, работа остановлена")))
        << run.log().join('\n').toStdString();
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
