/*
 * A path is handed to the desktop's opener and the outcome comes back through a callback. The work
 * runs on the application's thread: a call from another thread is queued there, and the callback
 * later runs there too. The waiting form puts a time limit on top, and an outcome that misses it
 * goes to a second callback instead of the return value.
 */
#include "output/desktopopen.h"

#include "scraper/uithread.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace output {

namespace {

// On the application's thread.
void StartOpener(const QString& path, std::function<void(Opened)> done) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // The platform's own services (no opener to wait for here); none without a display.
        const bool opened = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        done(opened ? Opened::Yes : Opened::NoProgram);
        return;
    }
    // It deletes itself once ended. One that outlives the application (an
    // opener running the program in its place) is left running, not killed
    // with it. Its chatter stays out of the runner's terminal: the outcome
    // says what matters.
    auto* process = new QProcess;
    // Program and arguments are set apart, with no shell between, so a path with spaces stays one
    // argument.
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Both handlers below need the callback, so they share one copy.
    const auto end = std::make_shared<std::function<void(Opened)>>(std::move(done));
    QObject::connect(
        process, &QProcess::finished, process, [process, end](int code, QProcess::ExitStatus status) {
            (*end)(status == QProcess::NormalExit && code == 0 ? Opened::Yes : Opened::NoProgram);
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, end](QProcess::ProcessError error) {
                         // The other errors end in finished.
                         if (error == QProcess::FailedToStart) {
                             (*end)(Opened::NoProgram);
                             // The process is still emitting its signal here, so its deletion
                             // waits for the event loop.
                             process->deleteLater();
                         }
                     });
    // Started only after both handlers are connected, so that an early failure is not missed.
    process->start();
}

} // namespace

QString FileNotOpenedText(const QString& path) {
    return QStringLiteral("Не удалось открыть файл: ") + QDir::toNativeSeparators(path);
}

QString FolderNotOpenedText(const QString& path) {
    return QStringLiteral("Не удалось открыть папку: ") + QDir::toNativeSeparators(path);
}

// Needs an existing application object. On its own thread done may run before this returns, when
// no opener is found; from another thread the call returns without waiting.
void OpenWithDesktop(const QString& path, std::function<void(Opened)> done) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        StartOpener(path, std::move(done));
    else
        scraper::InvokeOnUiThread(
            [path, done = std::move(done)]() mutable { StartOpener(path, std::move(done)); },
            Qt::QueuedConnection);
}

// Call it from a thread other than the application's: waiting there would hold up the event loop
// that reports the opener's end. An empty result means the time ran out, not that opening failed.
std::optional<Opened> OpenWithDesktopWaiting(const QString& path, int waitMs,
                                             std::function<void(Opened)> late) {
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<Opened> opened;
        bool waiting = true;
    };
    // Shared with the callback, which may run after this function has returned.
    const auto answer = std::make_shared<Answer>();
    OpenWithDesktop(path, [answer, late = std::move(late)](Opened opened) {
        std::unique_lock lock(answer->mutex);
        // The flag is read and cleared under the mutex, so an outcome goes either to the waiting
        // caller or to late, not to both.
        if (answer->waiting) {
            answer->opened = opened;
            answer->given.notify_all();
            return;
        }
        // Unlocked first, so late does not run with the mutex held.
        lock.unlock();
        if (late)
            late(opened);
    });
    std::unique_lock lock(answer->mutex);
    // The condition is checked before sleeping as well, so an answer given before the wait began
    // is not lost.
    answer->given.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [&] { return answer->opened.has_value(); });
    answer->waiting = false;
    return answer->opened;
}

} // namespace output
