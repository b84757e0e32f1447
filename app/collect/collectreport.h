// What trudomir-collect prints besides the run's log: the catalogue listing,
// the progress line of a quiet run and the summary at the end. Pure functions.
#pragma once

#include "scraper/catalogue.h"
#include "scraper/scraper.h"

#include <QString>
#include <QStringList>

namespace collect {

// The catalogue as --list-roles prints it: each category's code and name,
// its roles below it indented, the codes in a column. With a filter, only the
// lines whose name holds it (any letter case, ё as е); a role found keeps its
// category's line above it, so its place in the tree shows.
QStringList CatalogueLines(const QList<scraper::CatalogueCategory>& catalogue, const QString& filter);

// A span of time as the runner shows it: tenths of a second below 10 s,
// seconds below a minute, minutes and seconds below an hour, else hours and minutes.
QString DurationText(qint64 ms);

// The one line a quiet run keeps up to date on a terminal: pages read of
// those the board's numbers promise, cards, vacancies kept and, once there is
// a pace, the time left at that pace.
QString ProgressLine(const scraper::RunCounts& counts, qint64 elapsedMs);

struct RunSummary {
    scraper::RunCounts counts; // the runner's own requests added
    qint64 elapsedMs = 0;      // the runner's whole time
    bool onlyNew = false;      // the vacancies skipped as known are shown
    qint64 earlierRows = 0;    // rows a resumed run took over from its interrupted part
    QString resultsPath;       // empty when no file was written
    QString xlsxPath;          // the workbook beside it, empty when none
    bool rowsLost = false;     // rows were kept but no file took them
};

// The line the runner ends with.
QString SummaryLine(const RunSummary& summary);

// The runner's exit code, the worst that happened: 3 rows kept but not saved;
// 1 the run could not start, gave a page up, was ended by a failure no retry
// mends or by one it did not expect, or an output asked for (the employers'
// table) was not written; 4 stopped; else 0.
int RunExitCode(const scraper::RunOutcome& outcome, bool rowsLost, bool outputFailed);

// Whether a line of the run's log (date and time, then ": " and the text) reports an error.
bool IsErrorLogLine(const QString& line);

} // namespace collect
