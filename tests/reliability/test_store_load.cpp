// The store on a busy machine: beside stress-ng's processor workers, a card
// run killed at a page boundary and resumed asks the board again for no more
// than the page under way and one round of requests in flight. A store whose
// pages wait for the processor lags whole pages behind the run, and a kill
// loses them all.
#include "tests/support/cpuload.h"
#include "tools/board/board.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <csignal>
#include <string>

namespace {

constexpr int kPageSize = 25;
constexpr int kConnections = 4;
constexpr std::string_view kCardPath = "/api/v1/vacancies/";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StoreUnderLoad : public testing::Test {
protected:
    void SetUp() override {
        if (!CpuLoad::Available())
            GTEST_SKIP() << "stress-ng is not installed (scripts/install-deps installs it): the store under "
                            "processor load is not tested";
        board::Options options;
        options.data.vacancies = 3 * kPageSize;
        // A page's cards take some 150 ms: longer than a busy machine keeps a
        // thread of normal priority waiting, far shorter than it keeps one of
        // the idle class.
        options.behavior.latencyMs = 20;
        // The kill comes as the board answers: the run has not yet read the card.
        options.onRequest = [this](const board::RequestRecord& r) {
            if (r.status == 200 && r.path.starts_with(kCardPath) && cardsBeforeKill_.fetch_sub(1) == 1)
                if (const pid_t pid = runner_; pid > 0)
                    ::kill(pid, SIGKILL);
        };
        server_ = std::make_unique<board::Server>(std::move(options));
        server_->start();
        const QString base = QString::fromStdString(server_->baseUrl());
        network_ = {"--site-root", base, "--api-root", base, "--connections", QString::number(kConnections)};
    }

    struct Ran {
        bool exited = false;
        int exitCode = -1;
        QString out, err;
    };

    // Runs the runner to its end, or until the board has answered killAfter cards.
    Ran run(const QStringList& args, int killAfter = INT_MAX) {
        cardsBeforeKill_ = killAfter;
        QProcess process;
        process.start(QStringLiteral(TRUDOMIR_COLLECT_PATH), network_ + args);
        EXPECT_TRUE(process.waitForStarted());
        runner_ = static_cast<pid_t>(process.processId());
        EXPECT_TRUE(process.waitForFinished(60000));
        runner_ = 0;
        return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // The cards the board answered since it was last asked.
    QStringList answeredCards() {
        QStringList ids;
        for (const board::RequestRecord& r : server_->requests())
            if (r.status == 200 && r.path.starts_with(kCardPath))
                ids.append(QString::fromStdString(r.path.substr(kCardPath.size())));
        server_->clearRequests();
        return ids;
    }

    // Read by the board's threads until it stops.
    std::atomic<int> cardsBeforeKill_ = INT_MAX;
    std::atomic<pid_t> runner_ = 0;
    std::unique_ptr<board::Server> server_;
    QStringList network_;
};

TEST_F(StoreUnderLoad, aRunKilledAtAPageBoundaryAsksAgainForAtMostThePageUnderWay) {
    const QStringList what = {"--period", "all", "--cards"};
    QTemporaryDir whole;
    ASSERT_TRUE(whole.isValid());
    const Ran uninterrupted = run(what + QStringList{"--dir", whole.path(), "--no-store"});
    ASSERT_TRUE(uninterrupted.exited && uninterrupted.exitCode == 0) << uninterrupted.err.toStdString();
    const QByteArray expected = ReadAll(uninterrupted.out.trimmed());
    ASSERT_EQ(expected.count("\r\n"), 3 * kPageSize + 1);
    answeredCards();

    const CpuLoad load(4, std::chrono::seconds(180));
    constexpr int kTrials = 20;
    int kept = 0;
    QStringList trials;
    for (int trial = 0; trial < kTrials; ++trial) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QStringList where = {"--dir", dir.path()};
        // Killed as the board answers the last card of the second page (of three).
        const Ran killed = run(what + where, 2 * kPageSize);
        const QStringList before = answeredCards();
        const QSet<QString> answered(before.begin(), before.end());
        const Ran resumed = run(where + QStringList{"--resume"});
        qsizetype again = 0;
        for (const QString& id : answeredCards())
            again += answered.contains(id);
        const bool same = resumed.exitCode == 0 && ReadAll(resumed.out.trimmed()) == expected;
        const bool ok = !killed.exited && same && again <= kPageSize + kConnections;
        kept += ok;
        trials.append(
            QStringLiteral("%1killed after %2 cards%3: %4 of them asked again, the resume's exit %5%6")
                .arg(ok ? QStringLiteral("   ") : QStringLiteral("-> "))
                .arg(answered.size())
                .arg(killed.exited ? QStringLiteral(" (it ran to its end)") : QString())
                .arg(again)
                .arg(resumed.exitCode)
                .arg(same ? QString() : QStringLiteral(", not the file of a run never killed")));
    }
    EXPECT_EQ(kept, kTrials) << trials.join(u'\n').toStdString();
}

} // namespace
