// Runs one job against a local board the way the window does: hands over a
// set of controls, plays the resume timer and the stop button, and keeps what
// the job exported, logged and reported as failures.
#pragma once

#include "lib/failure.h"
#include "scraper/columns.h"
#include "scraper/jobcontrols.h"
#include "scraper/scraper.h"
#include "tests/support/wait.h"
#include "tools/board/board.h"

#include <functional>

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
        controls.handOver(*job, cityId);
        job->Board = boardConfig;
        job->Http.caFile = boardConfig.CaFile;
        job->Http.readTimeoutMs = readTimeoutMs;
        job->ErrorPauseMs = errorPauseMs;
        job->OpenResults = false;
        job->SaveResultsCsv = [this](TScraper& j) {
            exported = true;
            data = j;
            listSizes.clear();
            for (const scraper::Column& column : scraper::kColumns)
                listSizes.append((j.*column.list).size());
        };
        job->SaveRunLog = [this](TScraper&) { logSaved = true; };
        // The status handler has just paused the job; the worker waits for it.
        QObject::connect(job.data(), &TScraper::errorPaused,
                         [this] { failures.append(job->Status.failure); });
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
    void stop() { controls.stop(); }

    // Waits for the closing sequence and for the job to release itself.
    bool waitEnd(int timeoutMs = 60000) {
        return WaitUntil([this] { return job.isNull(); }, timeoutMs);
    }

    int errorPauses() const { return static_cast<int>(failures.size()); }

    // Log lines without their date and time.
    QStringList log() const {
        QStringList lines;
        for (const QString& line : controls.logLines()) {
            const qsizetype at = line.indexOf(QLatin1String(": "));
            lines.append(at < 0 ? line : line.mid(at + 2));
        }
        return lines;
    }

    scraper::JobControls controls;
    scraper::BoardConfig boardConfig;
    QString cityId;
    int readTimeoutMs = 30000;
    // Last settings of the job before its thread starts.
    std::function<void(TScraper&)> beforeStart;
    QPointer<TScraper> job;
    bool exported = false;
    bool logSaved = false;
    // What every error report was, in order.
    QList<lib::FailureInfo> failures;
    // How the run ended and what it did, as the job said at its end.
    scraper::RunOutcome outcome;
    scraper::RunCounts counts;
    // The seventeen lists as the export found them.
    scraper::ColumnLists data;
    QList<qsizetype> listSizes;
};
