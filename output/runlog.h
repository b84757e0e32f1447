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

} // namespace output

// Announces the file in the pane, then saves the pane's lines into it. A file
// that cannot be written is reported in the pane.
void SaveRunLog(TScraper& job);
