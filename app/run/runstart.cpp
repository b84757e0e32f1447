/*
 * Turns a request into a scraper job that is wired but not started. The order of the steps
 * matters: the log is made first because the store records its path, and the store's hooks follow,
 * as they give the job its starting point and its page keeper. The callbacks set here work later,
 * during the run, and share one RunFiles: SaveResults fills it, RunClosed reads rowsLost from it,
 * and the caller holds it too.
 */
#include "app/run/runstart.h"

#include "output/results.h"
#include "output/runlog.h"
#include "scraper/runoptions.h"
#include "store/keeprun.h"

#include <QDateTime>
#include <QDir>

namespace runstart {

scraper::RunSettings ResumedRunSettings(const store::UnfinishedRun& run, const scraper::RunSettings& now,
                                        const QSet<QString>& givenAnew) {
    return scraper::ResumedSettings(run.settings, now, givenAnew);
}

QList<scraper::CatalogueCategory> SplitCatalogue(const QString& programDir) {
    try {
        return scraper::ReadCatalogueFile(QDir(programDir).filePath(scraper::kCatalogueFileName));
    } catch (const lib::Failure&) {
        return {};
    }
}

StartedRun PrepareRun(RunRequest request) {
    StartedRun started{TScraper::Create(), std::make_shared<RunFiles>()};
    TScraper& job = *started.job;
    job.UpdateSettings(request.settings);
    job.Board = request.board;
    job.Http = request.http;
    job.ErrorPauseMs = request.errorPauseMs;
    job.ProxyWait = std::chrono::milliseconds(request.proxyWaitMs);
    job.MaxRounds = request.maxRounds;
    job.Catalogue = std::move(request.catalogue);
    if (const QString site = scraper::BoardNote(request.board); !site.isEmpty())
        job.OpeningNotes.append(site);

    // The log file takes each line ahead of whatever shows it: a line shown is in the file.
    const auto log = std::make_shared<output::TRunLogFile>(
        request.folder, request.continued ? request.continued->logFile : QString());
    started.files->log = log->path();
    // Both connections share ownership of the log through their captures, so it lives on with them
    // after the local pointer ends with this function.
    QObject::connect(&job, &TScraper::logLine, &job, [log](const QString& line) { log->add(line); });
    QObject::connect(&job, &TScraper::busyChanged, &job, [log, job = &job](bool busy) {
        if (!busy)
            log->finish([job](const QString& text) { job->AddLogLine(text); });
    });

    if (const std::shared_ptr<store::TVacancyStore>& vacancyStore = request.store) {
        store::RunHooks hooks;
        if (request.continued) {
            // A resumed run keeps its id, so the path the log has now is written to its existing
            // record instead of beginning another.
            vacancyStore->setLogFile(request.continued->id, log->path());
            hooks = store::ContinueRun(vacancyStore, *request.continued, job);
            job.OpeningNotes.append(store::ResumeNote(*request.continued));
        } else {
            hooks = store::KeepRun(
                vacancyStore,
                vacancyStore->beginRun(request.settings, QDateTime::currentDateTime(), log->path()));
        }
        // After the results are saved: rows no file took are kept to be saved later.
        job.RunClosed = [closed = std::move(hooks.runClosed),
                         files = started.files](const scraper::RunOutcome& outcome) {
            if (closed)
                closed(outcome, files->rowsLost);
        };
        job.KnownIds = std::move(hooks.knownIds);
        job.ResumeUrl = std::move(hooks.resumeUrl);
        // Has to come before KeepPage is made: the capture there copies PlanState as the plan last
        // noted, so a restored plan is not noted again unchanged.
        job.PlanState = std::move(hooks.resumePlan);
        // The plan goes with each page the store keeps.
        job.KeepPage = [keep = std::move(hooks.keepPage), notePlan = std::move(hooks.notePlan), job = &job,
                        kept = job.PlanState](const scraper::ColumnLists& rows, qsizetype firstRow,
                                              const QString& nextUrl) mutable {
            // The plan is noted ahead of the page and only on a change: if it is the same for
            // pages 1 to 4 and differs at page 5, notePlan runs once, just before page 5 is kept.
            if (job->PlanState != kept)
                notePlan(kept = job->PlanState);
            return keep(rows, firstRow, nextUrl);
        };
    }
    if (!request.openingNote.isEmpty())
        job.OpeningNotes.append(request.openingNote);

    // On the worker, after the run's last page.
    job.SaveResults = [files = started.files, folder = request.folder, open = request.open,
                       xlsx = request.xlsx, employers = request.employersFile, late = request.lateLine,
                       job = &job](const scraper::ColumnLists& rows) {
        const output::SavedResults saved = output::SaveResults(
            rows, [job](const QString& text) { job->AddLogLine(text); }, folder, open, xlsx->load(),
            employers, late);
        files->results = saved.csv;
        files->workbook = saved.xlsx;
        files->rowsLost = saved.csv.isEmpty();
        // Can be true only when the results file itself was written. With no CSV it stays false,
        // and rowsLost alone tells of the failure.
        files->employersFailed = !employers.isEmpty() && !saved.csv.isEmpty() && saved.employers.isEmpty();
    };
    return started;
}

} // namespace runstart
