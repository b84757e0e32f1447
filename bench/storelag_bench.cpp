// The store on an idle and on a busy machine: card runs of 300 vacancies by
// trudomir-collect (four requests in flight) on the local board, started
// in-process and answering after LATENCY_MS (default 10; a real board takes
// tens to hundreds), first alone, then beside `stress-ng --cpu LOAD_CPUS`
// (default 4).
// A page's lag runs from the board's answer to its last card to the first
// look at the store that finds the page committed; the store is looked at every
// millisecond from a connection of this process. The run's wall time is taken
// in runs of their own (the looking would add to it), with the store and with
// --no-store. RUNS (default 5) runs of each kind.
#include "tests/support/cpuload.h"
#include "tools/board/board.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::system_clock; // the board stamps its answers with it

constexpr int kVacancies = 300;
constexpr int kPageSize = 25;

int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The rows the store has committed, each time their number changed.
struct Commit {
    Clock::time_point at;
    qint64 rows = 0;
};

// Looks at the store every millisecond until stopped, once its log exists:
// opened earlier, a reader could hold up the store's making.
class StoreWatch {
public:
    explicit StoreWatch(QString path) : path_(std::move(path)), thread_([this] { watch(); }) {}
    std::vector<Commit> stop() {
        stop_ = true;
        thread_.join();
        return commits_;
    }

private:
    void watch() {
        sqlite3* db = nullptr;
        sqlite3_stmt* last = nullptr;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!last) {
                if (!QFile::exists(path_ + QStringLiteral("-wal")))
                    continue;
                if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READWRITE,
                                    nullptr) != SQLITE_OK ||
                    sqlite3_prepare_v2(db, "SELECT position FROM vacancies ORDER BY rowid DESC LIMIT 1", -1,
                                       &last, nullptr) != SQLITE_OK) {
                    sqlite3_close(db);
                    db = nullptr;
                    continue;
                }
            }
            const int step = sqlite3_step(last);
            const auto now = Clock::now();
            const qint64 rows = step == SQLITE_ROW ? sqlite3_column_int64(last, 0) + 1 : 0;
            sqlite3_reset(last);
            if (rows > (commits_.empty() ? 0 : commits_.back().rows))
                commits_.push_back({now, rows});
        }
        sqlite3_finalize(last);
        sqlite3_close(db);
    }

    const QString path_;
    std::atomic<bool> stop_ = false;
    std::vector<Commit> commits_;
    std::thread thread_;
};

// The vacancy ids of the store's last run, in their order.
std::vector<QString> StoredIds(const QString& path) {
    std::vector<QString> ids;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT vacancy_id FROM vacancies WHERE run_id = (SELECT max(id) FROM runs) "
                           "ORDER BY position",
                           -1, &select, nullptr) == SQLITE_OK)
        while (sqlite3_step(select) == SQLITE_ROW)
            ids.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))));
    sqlite3_finalize(select);
    sqlite3_close(db);
    return ids;
}

class Bench {
public:
    explicit Bench(int latencyMs) {
        board::Options options;
        options.data.vacancies = kVacancies;
        options.behavior.latencyMs = latencyMs;
        board_ = std::make_unique<board::Server>(std::move(options));
        board_->start();
    }

    // One run; its wall time in seconds.
    double run(bool store, std::vector<double>* lagsMs = nullptr) {
        QTemporaryDir dir;
        const QString base = QString::fromStdString(board_->baseUrl());
        QStringList args{"--site-root", base,      "--api-root", base,      "--period",
                         "all",         "--cards", "--dir",      dir.path()};
        if (!store)
            args << "--no-store";
        board_->clearRequests();
        const QString storePath = dir.filePath(QStringLiteral("vacancies.sqlite"));
        std::optional<StoreWatch> watch;
        if (lagsMs)
            watch.emplace(storePath);
        QProcess runner;
        runner.setStandardOutputFile(QProcess::nullDevice());
        runner.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer elapsed;
        elapsed.start();
        runner.start(QStringLiteral(TRUDOMIR_COLLECT_PATH), args);
        if (!runner.waitForFinished(120000) || runner.exitCode() != 0)
            throw std::runtime_error("the run failed");
        const double seconds = elapsed.nsecsElapsed() / 1e9;
        if (lagsMs)
            addLags(watch->stop(), StoredIds(storePath), *lagsMs);
        return seconds;
    }

private:
    void addLags(const std::vector<Commit>& commits, const std::vector<QString>& ids,
                 std::vector<double>& lagsMs) const {
        QHash<QString, Clock::time_point> answered; // a card's last answer
        for (const board::RequestRecord& r : board_->requests())
            if (r.status == 200 && r.path.starts_with("/api/v1/vacancies/"))
                answered[QString::fromStdString(r.path.substr(18))] = r.time;
        for (std::size_t first = 0; first < ids.size(); first += kPageSize) {
            const std::size_t end = std::min(ids.size(), first + kPageSize);
            Clock::time_point lastCard{};
            for (std::size_t i = first; i < end; ++i)
                lastCard = std::max(lastCard, answered.value(ids[i]));
            const auto committed = std::ranges::find_if(
                commits, [&](const Commit& c) { return c.rows >= static_cast<qint64>(end); });
            if (committed == commits.end())
                throw std::runtime_error("a page was not seen committed");
            lagsMs.push_back(std::chrono::duration<double, std::milli>(committed->at - lastCard).count());
        }
    }

    std::unique_ptr<board::Server> board_;
};

struct Figures {
    std::vector<double> lagsMs, withStore, withoutStore;
};

double Median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figures Measure(Bench& bench, int runs) {
    Figures figures;
    for (int i = 0; i < runs; ++i)
        bench.run(true, &figures.lagsMs);
    for (int i = 0; i < runs; ++i) {
        figures.withStore.push_back(bench.run(true));
        figures.withoutStore.push_back(bench.run(false));
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = EnvInt("RUNS", 5);
    const int loadCpus = EnvInt("LOAD_CPUS", 4);
    if (!CpuLoad::Available()) {
        std::fprintf(stderr, "bench_storelag: stress-ng is not installed (scripts/install-deps)\n");
        return 1;
    }
    const int latencyMs =
        qEnvironmentVariableIsSet("LATENCY_MS") ? qEnvironmentVariableIntValue("LATENCY_MS") : 10;
    Bench bench(latencyMs);
    const Figures idle = Measure(bench, runs);
    Figures busy;
    {
        // Long enough for the runs, should this process die before it ends them.
        const CpuLoad load(loadCpus, std::chrono::seconds(60 + 30 * runs));
        busy = Measure(bench, runs);
    }
    const QByteArray loaded = QStringLiteral("stress-ng --cpu %1").arg(loadCpus).toUtf8();
    std::printf("The store beside a card run of %d vacancies, 4 in flight, the board answering after %d ms; "
                "%d runs of each kind\n",
                kVacancies, latencyMs, runs);
    std::printf("  %-44s %14s %18s\n", "", "no load", loaded.constData());
    const auto row = [](const char* name, double a, double b, const char* format) {
        char left[32], right[32];
        std::snprintf(left, sizeof left, format, a);
        std::snprintf(right, sizeof right, format, b);
        std::printf("  %-44s %14s %18s\n", name, left, right);
    };
    std::printf("  lag, last card answered to page committed:\n");
    row("  median ms", Median(idle.lagsMs), Median(busy.lagsMs), "%.1f");
    row("  maximum ms", std::ranges::max(idle.lagsMs), std::ranges::max(busy.lagsMs), "%.1f");
    row("  pages", static_cast<double>(idle.lagsMs.size()), static_cast<double>(busy.lagsMs.size()), "%.0f");
    row("run with the store, median s", Median(idle.withStore), Median(busy.withStore), "%.3f");
    row("run with --no-store, median s", Median(idle.withoutStore), Median(busy.withoutStore), "%.3f");
    row("with the store / --no-store", Median(idle.withStore) / Median(idle.withoutStore),
        Median(busy.withStore) / Median(busy.withoutStore), "%.2f");
    std::printf("  goals: lag median <= 100 ms under load; with the store / --no-store <= 1.15 under load\n");
    return 0;
}
