// Runs one job against a local board the way the window does: gives it the
// settings, plays the resume timer and the stop button, and keeps what the job
// exported, logged, showed and reported as failures.
#pragma once

#include "lib/failure.h"
#include "scraper/columns.h"
#include "scraper/runsettings.h"
#include "scraper/scraper.h"
#include "tests/support/wait.h"
#include "tools/board/board.h"

#include <functional>
#include <ostream>
#include <utility>

namespace scraper {

inline void PrintTo(RunEnd end, std::ostream* os) {
    static const char* const kNames[] = {"Reached", "Stopped", "Refused", "GaveUp", "Halted", "Failed"};
    *os << kNames[static_cast<int>(end)];
}

} // namespace scraper

class JobRun {
public:
    explicit JobRun(const board::Server& server)
        : JobRun(QString::fromStdString(server.baseUrl()), QString::fromStdString(server.caFile())) {}

    // Both roots at base; caFile trusted besides the system's roots.
    JobRun(const QString& base, const QString& caFile) {
        boardConfig.SiteRoot = boardConfig.ApiRoot = base;
        boardConfig.CaFile = caFile;
    }

    void start(int errorPauseMs = 30) {
        job = TScraper::Create();
        if (!cityId.isEmpty())
            settings.cityId = cityId;
        job->UpdateSettings(settings);
        job->Board = boardConfig;
        job->Http.caFile = boardConfig.CaFile;
        job->Http.readTimeoutMs = readTimeoutMs;
        job->ErrorPauseMs = errorPauseMs;
        // On the worker, while the UI thread may still read the job's lists:
        // the rows are copied here and read once the job has ended.
        job->SaveResults = [this](const scraper::ColumnLists& rows) {
            exported = true;
            data = rows;
            listSizes.clear();
            for (const scraper::Column& column : scraper::kColumns)
                listSizes.append((rows.*column.list).size());
        };
        scraper::ResumeAfterErrorPauses(*job);
        QObject::connect(job.data(), &TScraper::logLine,
                         [this](const QString& line) { logLines.append(line); });
        QObject::connect(job.data(), &TScraper::progressChanged, [this](int position, int maximum) {
            progress = {position, maximum};
        });
        QObject::connect(job.data(), &TScraper::stagesProgressChanged, [this](int position, int maximum) {
            stagesProgress = {position, maximum};
            bars.append({progress.first, position, maximum});
        });
        QObject::connect(job.data(), &TScraper::progressStopped, [this] { progressStopped = true; });
        // The job has just paused itself for the failure; the worker waits for it.
        QObject::connect(job.data(), &TScraper::errorPaused,
                         [this](const lib::FailureInfo& failure, int) { failures.append(failure); });
        QObject::connect(job.data(), &TScraper::busyChanged, [this](bool busy) {
            busyChanges.append(busy);
            // The closing sequence's last step: the window has its controls back.
            if (!busy)
                logSaved = true;
        });
        // Queued behind the closing sequence's own calls, ahead of the job's release.
        QObject::connect(
            job.data(), &TScraper::jobEnded, job.data(),
            [this] {
                outcome = job->Outcome();
                counts = job->Counts();
            },
            Qt::QueuedConnection);
        if (beforeStart)
            beforeStart(*job);
        job->Resume();
    }

    // The stop button: a held job is resumed first.
    void stop() {
        if (job)
            job->StopRun();
    }

    // Waits for the closing sequence and for the job to release itself.
    bool waitEnd(int timeoutMs = 60000) {
        return WaitUntil([this] { return job.isNull(); }, timeoutMs);
    }

    int errorPauses() const { return static_cast<int>(failures.size()); }

    // Log lines without their date and time.
    QStringList log() const {
        QStringList lines;
        for (const QString& line : logLines) {
            const qsizetype at = line.indexOf(QLatin1String(": "));
            lines.append(at < 0 ? line : line.mid(at + 2));
        }
        return lines;
    }

    scraper::RunSettings settings;
    scraper::BoardConfig boardConfig;
    QString cityId;
    int readTimeoutMs = 30000;
    // Last settings of the job before its thread starts.
    std::function<void(TScraper&)> beforeStart;
    QPointer<TScraper> job;
    bool exported = false;
    // The run has ended and given the controls back.
    bool logSaved = false;
    // Every busy state the job went through, in order.
    QList<bool> busyChanges;
    // The log's lines as the job gave them, stamped.
    QStringList logLines;
    // The bars' last position and maximum.
    std::pair<int, int> progress{-1, -1};
    std::pair<int, int> stagesProgress{-1, -1};
    // Both bars' positions at every step of the page's bar, with its maximum.
    struct Bars {
        int pages, page, pageMax;
    };
    QList<Bars> bars;
    // The job said the run ended before its end.
    bool progressStopped = false;
    // What every error report was, in order.
    QList<lib::FailureInfo> failures;
    // How the run ended and what it did, as the job said at its end.
    scraper::RunOutcome outcome;
    scraper::RunCounts counts;
    // The seventeen lists as the export found them.
    scraper::ColumnLists data;
    QList<qsizetype> listSizes;
};
