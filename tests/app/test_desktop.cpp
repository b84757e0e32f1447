// The window on an X screen of its own under a window manager (Xvfb and
// openbox, started here before the application): the manager frames the
// window only once it is mapped, and the whole frame, title bar included,
// must end up inside the screen's free area.
//
//   test_app_desktop [--screen WxH]   1366x768 unless told
#include "app/mainform.h"
#include "app/messagebox.h"
#include "tests/app/apptest.h"
#include "tests/support/fakeopener.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

using namespace app;

namespace {

constexpr int kStartMs = 15000;
// Longer than the window gives the window manager to frame it, as a loaded
// machine (a sanitizer's build) can take seconds to map and frame a window.
constexpr int kFrameMs = 20000;

const QByteArray kCatalogue = R"({"categories": [{"id": 5, "name": "Продажи", "roles": []}]})";

// How a frame stands against the free area, for the failure messages.
std::string Describe(const QRect& frame, const QRect& free) {
    return QStringLiteral("frame %1x%2 at %3,%4, free area %5x%6 at %7,%8")
        .arg(frame.width())
        .arg(frame.height())
        .arg(frame.x())
        .arg(frame.y())
        .arg(free.width())
        .arg(free.height())
        .arg(free.x())
        .arg(free.y())
        .toStdString();
}

class WindowUnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        AppMessageBox::setRecording(true);
        ASSERT_TRUE(dir.isValid());
        WriteFile(dir.path() + QStringLiteral("/cats.html"), kCatalogue);
    }
    void TearDown() override { AppMessageBox::setRecording(false); }

    QRect Frame() const { return form->windowHandle()->frameGeometry(); }
    QRect Free() const { return form->screen()->availableGeometry(); }
    bool Framed() const { return !form->windowHandle()->frameMargins().isNull(); }
    bool FrameInside() const { return Free().contains(Frame()); }

    // The frame inside the free area, and still there once the window manager
    // has had time to change its mind.
    void ExpectFrameInsideAndStaying(const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(WaitUntil([&] { return FrameInside(); }, kFrameMs)) << Describe(Frame(), Free());
        ProcessEventsFor(1000);
        EXPECT_GE(Frame().top(), Free().top()) << Describe(Frame(), Free());
        EXPECT_TRUE(FrameInside()) << Describe(Frame(), Free());
        // The title bar: the frame's top stands above the window's own area.
        EXPECT_LT(Frame().top(), form->geometry().top());
    }

    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
};

TEST_F(WindowUnderWindowManager, keepsItsWholeFrameInsideTheFreeAreaWhenOpenedMaximisedAndRestored) {
    form = std::make_unique<TMainForm>(dir.path() + u'/');
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return Framed(); }, kFrameMs))
        << "the window manager put no frame around the window";
    ExpectFrameInsideAndStaying("opened");
    const QSize opened = form->size();

    form->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return form->isMaximized() && form->height() > opened.height(); }, kFrameMs));
    ExpectFrameInsideAndStaying("maximised");

    form->showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !form->isMaximized() && form->size() == opened; }, kFrameMs))
        << Describe(Frame(), Free());
    ExpectFrameInsideAndStaying("restored");
}

// A desktop with no program for the results folder, slow to say so: the
// window answers all the while, and its log says that the folder did not open.
TEST_F(WindowUnderWindowManager, openingTheResultsFolderWithNoProgramForItNeverHoldsTheWindow) {
    WriteFile(dir.path() + QStringLiteral("/results-20261218100000.csv"), "\"ID\"\r\n");
    const FakeOpener opener(FakeOpener::slowNoProgram());
    form = std::make_unique<TMainForm>(dir.path() + u'/');
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return Framed(); }, kFrameMs));
    ASSERT_TRUE(form->OpenFolderButton->isEnabled());

    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    tick.start(20);
    form->OpenFolderButton->click();
    ProcessEventsFor(500);
    opener.release();
    const QString said = QStringLiteral(": Не удалось открыть папку: ") + dir.path();
    ASSERT_TRUE(WaitUntil([&] { return form->LogsMemo->toPlainText().contains(said); }, 15000))
        << form->LogsMemo->toPlainText().toStdString();
    EXPECT_EQ(opener.asked(), QStringList{dir.path()});
    // A window that waited for the desktop would stand still for seconds.
    EXPECT_LT(longestGap, 1500);
}

// Starts a program the test needs on the screen; nothing when it cannot.
std::unique_ptr<QProcess> Start(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    if (!process->waitForStarted(kStartMs))
        return nullptr;
    return process;
}

void Stop(QProcess* process) {
    if (process) {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
}

int Fail(const char* what) {
    std::fprintf(stderr, "test_app_desktop: %s: scripts/install-deps installs Xvfb and openbox\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QString screen = QStringLiteral("1366x768");
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--screen") == 0)
            screen = QString::fromLocal8Bit(argv[i + 1]);
    if (!QRegularExpression(QStringLiteral("^\\d+x\\d+$")).match(screen).hasMatch())
        return Fail("--screen wants WxH");

    // An X server on a display nobody uses: Xvfb picks it and writes its number to -displayfd.
    const std::unique_ptr<QProcess> xvfb = Start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
         screen + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb)
        return Fail("Xvfb did not start");
    while (!xvfb->canReadLine() && xvfb->waitForReadyRead(kStartMs)) {
    }
    const QByteArray display = xvfb->readLine().trimmed();
    if (display.isEmpty()) {
        Stop(xvfb.get());
        return Fail("Xvfb gave no display");
    }
    qputenv("DISPLAY", ':' + display);

    // openbox runs its start-up command once it manages the screen.
    QTemporaryDir ready;
    const QString readyFile = ready.path() + QStringLiteral("/ready");
    const std::unique_ptr<QProcess> openbox =
        Start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                          QStringLiteral("touch ") + readyFile});
    bool managing = false;
    for (int waited = 0; openbox && !managing && waited < kStartMs; waited += 50) {
        managing = QFileInfo::exists(readyFile);
        if (!managing && openbox->waitForFinished(50))
            break;
    }
    if (!managing) {
        Stop(openbox.get());
        Stop(xvfb.get());
        return Fail("openbox did not start on the X screen");
    }

    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    Stop(openbox.get());
    Stop(xvfb.get());
    return result;
}
