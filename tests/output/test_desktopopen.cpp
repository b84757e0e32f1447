// The desktop's "open" through a stand-in opener: its end is the outcome, a
// late answer goes where the caller said, and the event loop never waits.
#include "output/desktopopen.h"
#include "tests/support/fakeopener.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

using namespace output;

namespace {

// OpenWithDesktopWaiting from a worker while this thread runs the event loop.
std::optional<Opened> OpenFromWorker(const QString& path, int waitMs, std::function<void(Opened)> late = {}) {
    std::optional<Opened> outcome;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        outcome = OpenWithDesktopWaiting(path, waitMs, std::move(late));
        done = true;
    });
    WaitUntil([&] { return done.load(); }, waitMs + 10000);
    worker.join();
    return outcome;
}

TEST(OpenWithDesktop, theOpenersEndIsTheOutcome) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("папка с результатами/results-1.xlsx"));
    const struct {
        const char* name;
        QByteArray body;
        Opened expected;
    } cases[] = {
        {"opened", "exit 0", Opened::Yes},
        {"noProgramForTheFile", "echo 'xdg-open: no method available' >&2; exit 3", Opened::NoProgram},
        {"openerFailed", "exit 4", Opened::NoProgram},
        {"openerKilled", "kill -9 $$", Opened::NoProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeOpener opener(c.body);
        EXPECT_EQ(OpenFromWorker(path, 10000), c.expected);
        EXPECT_EQ(opener.asked(), QStringList{path});

        // From the event loop's own thread: the outcome comes through the loop.
        std::optional<Opened> later;
        OpenWithDesktop(path, [&](Opened opened) { later = opened; });
        EXPECT_FALSE(later.has_value());
        ASSERT_TRUE(WaitUntil([&] { return later.has_value(); }));
        EXPECT_EQ(later, c.expected);
    }
}

// An opener slower than the caller waits: the caller goes on with no
// outcome, the outcome reaches late on the event loop's thread, and the loop
// runs all the while.
TEST(OpenWithDesktop, anAnswerAfterTheWaitGoesToLateAndTheEventLoopNeverWaits) {
    const FakeOpener opener("sleep 1; exit 3");
    std::optional<Opened> late;
    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(
        OpenFromWorker(QStringLiteral("/tmp/results-1.xlsx"), 100, [&](Opened opened) { late = opened; }),
        std::nullopt);
    EXPECT_LT(asked.elapsed(), 900);

    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start(10);
    ASSERT_TRUE(WaitUntil([&] { return late.has_value(); }));
    EXPECT_EQ(late, Opened::NoProgram);
    EXPECT_LT(longestGap, 300);
}

// The runner without a display, on a system without xdg-open: nothing opens, and it says so.
TEST(OpenWithDesktop, withoutAnOpenerOrADisplayNothingOpens) {
    const QTemporaryDir empty;
    const QByteArray former = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));
    EXPECT_EQ(OpenFromWorker(QStringLiteral("/tmp/results-1.xlsx"), 10000), Opened::NoProgram);
    qputenv("PATH", former);
}

} // namespace
