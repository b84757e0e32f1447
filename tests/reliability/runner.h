// Runs trudomir-collect as its own process and keeps what a user would see of
// it: exit code, output, the files it wrote, and its peak memory (from wait4,
// so one run's figure is its own).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

struct RunnerOutcome {
    int exitCode = -1; // -1 when the process did not exit by itself
    bool timedOut = false;
    QString out, err;
    long peakMiB = 0;
    qint64 elapsedMs = 0;
};

// Starts the runner with stdout and stderr in files of workDir and waits at
// most timeoutMs (then kills it). interruptWhen is asked about the output so
// far; once it says yes the runner gets SIGINT, its stop button.
inline RunnerOutcome RunCollect(const QStringList& args, const QString& workDir, int timeoutMs,
                                const std::function<bool(const QString& err)>& interruptWhen = {}) {
    const std::string outPath = (workDir + QStringLiteral("/runner.out")).toStdString();
    const std::string errPath = (workDir + QStringLiteral("/runner.err")).toStdString();
    std::vector<std::string> argStrings{TRUDOMIR_COLLECT_PATH};
    for (const QString& a : args)
        argStrings.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argStrings[0]);

    const auto readAll = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    RunnerOutcome outcome;
    QElapsedTimer elapsed;
    elapsed.start();
    bool interrupted = false;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (elapsed.elapsed() > timeoutMs) {
            outcome.timedOut = true;
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        if (interruptWhen && !interrupted && interruptWhen(readAll(errPath))) {
            interrupted = true;
            kill(pid, SIGINT);
        }
        QThread::msleep(20);
    }
    outcome.elapsedMs = elapsed.elapsed();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.peakMiB = usage.ru_maxrss / 1024;
    outcome.out = readAll(outPath);
    outcome.err = readAll(errPath);
    return outcome;
}
