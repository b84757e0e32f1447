// One way to start, resume and finish a run, for the window and the runner
// alike: the job with its settings, the store's part, the results file and
// workbook, the run log. Qt Core only (and Qt Gui for the desktop's "open").
#pragma once

#include "output/runlog.h"
#include "scraper/catalogue.h"
#include "scraper/httpclient.h"
#include "scraper/runsettings.h"
#include "scraper/scraper.h"
#include "store/vacancystore.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

namespace runstart {

struct RunRequest {
    scraper::RunSettings settings;
    scraper::BoardConfig board;
    scraper::HttpOptions http;
    int errorPauseMs = 15000;
    int proxyWaitMs = 30 * 1000; // the first wait of a proxy of a list set aside
    int maxRounds = 0;           // rounds of failed attempts of one page before the run gives up; 0: never
    QString folder;              // of the results and the log
    bool open = true;            // the results opened with the desktop's program at the end
    // Where the desktop's answer to that "open" goes when it comes after the
    // run's log has ended (that it has no program for the file); empty: nowhere.
    output::LogLine lateLine;
    // Whether a workbook is written beside the results: read when they are saved.
    std::shared_ptr<std::atomic<bool>> xlsx = std::make_shared<std::atomic<bool>>(false);
    // Where the employers' table goes as a CSV too; empty: nowhere.
    QString employersFile;
    // The store the run is kept in; none: the run goes without.
    std::shared_ptr<store::TVacancyStore> store;
    // The unfinished run this one continues; none: a new run.
    std::optional<store::UnfinishedRun> continued;
    // The line the log begins with, before a resumed run's own; empty: none.
    QString openingNote;
    // The categories and roles a search over the board's cap is split along.
    QList<scraper::CatalogueCategory> catalogue;
};

// The catalogue next to the program for splitting a search; empty when it
// cannot be read (a search then splits by employer type and order alone).
QList<scraper::CatalogueCategory> SplitCatalogue(const QString& programDir);

// What the run's end saved; complete once the job has emitted jobEnded.
struct RunFiles {
    QString results;              // the results file, empty when none was written
    QString workbook;             // the workbook, empty when none was
    bool rowsLost = false;        // rows were collected and no results file took them
    bool employersFailed = false; // the employers' table was asked for and not written
    QString log;                  // the run log's file, empty when no folder took it
};

struct StartedRun {
    QPointer<TScraper> job;
    std::shared_ptr<RunFiles> files;
};

// The settings a resumed run goes with: what to collect as the run stored
// it; how, as stored unless given anew (keys of the options table); the proxy
// as set now.
scraper::RunSettings ResumedRunSettings(const store::UnfinishedRun& run, const scraper::RunSettings& now,
                                        const QSet<QString>& givenAnew);

// Makes the job of the request, with the store, the results and the log
// wired to it (the log file first among the receivers of its lines); the
// caller connects what shows the run and then calls Resume().
StartedRun PrepareRun(RunRequest request);

} // namespace runstart
