// A busy machine beside a test or a benchmark: stress-ng's processor workers
// for as long as the object lives. They run in a process group of their own,
// which the destructor kills whatever ends the scope (a failed assertion, an
// exception); stress-ng's own time-out ends them should this process be killed.
#pragma once

#include <QStandardPaths>
#include <QString>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class CpuLoad {
public:
    // Whether stress-ng is installed (Debian's package of that name).
    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("stress-ng")).isEmpty(); }

    // workers busy loops, started and given a moment to take the processors;
    // ended after longest at the latest.
    CpuLoad(int workers, std::chrono::seconds longest) {
        const std::string program = QStandardPaths::findExecutable(QStringLiteral("stress-ng")).toStdString();
        std::vector<std::string> args{
            program,  "--cpu", std::to_string(workers), "--timeout", std::to_string(longest.count()) + "s",
            "--quiet"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned = posix_spawn(&pid_, program.c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (program.empty() || spawned != 0)
            throw std::runtime_error("cannot start stress-ng");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~CpuLoad() {
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    pid_t pid_ = 0;
};
