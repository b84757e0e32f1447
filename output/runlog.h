// The log file of one run: the log pane's lines, saved at the end of the run.
#pragma once

#include <QString>

class TScraper;

namespace output {

// "log-%d.txt" from a millisecond tick count reduced to a signed 32-bit number.
QString RunLogFileName(qint64 tickMs);

// Milliseconds since the system started.
qint64 TickCountMs();

// The folder a job writes into: its OutputDir, else the program's folder; ends with "/".
QString OutputFolder(const TScraper& job);

// name for n = 1, else with "-n" before its extension: "log-5.txt", "log-5-2.txt".
QString NumberedName(const QString& name, int n);

// Creates the first of folder + NumberedName(name, 1, 2, …) that does not
// exist yet, empty, and returns its path: two writers in one folder, in one
// process or two, never get the same file. Raises lib::Failure when the
// folder takes no new file.
QString ClaimFreeFile(const QString& folder, const QString& name);

} // namespace output

// Announces the file in the pane, then saves the pane's lines into it. A file
// that cannot be written is reported in the pane.
void SaveRunLog(TScraper& job);
