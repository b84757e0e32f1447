// The log file of one run, written as the run goes, and the naming of the
// files a run leaves behind.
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

// Where a file goes when its folder refuses it: the user's documents folder,
// else the home folder.
QString FallbackFolder();

// name for n = 1, else with "-n" before its extension: "log-5.txt", "log-5-2.txt".
QString NumberedName(const QString& name, int n);

// Creates the first of folder + NumberedName(name, 1, 2, …) that does not
// exist yet, empty, and returns its path: two writers in one folder, in one
// process or two, never get the same file. Raises lib::Failure when the
// folder takes no new file.
QString ClaimFreeFile(const QString& folder, const QString& name);

// The temporary a file is written under until it is whole: hidden, beside it,
// never taken for the file itself (".results-….csv.part").
QString PartPathFor(const QString& path);

// Claims the first of folder + NumberedName(name, 1, 2, …) that neither
// exists nor is being written, by creating its temporary (PartPathFor), and
// returns the final path, which CommitPart gives the file once it is whole.
// Raises lib::Failure when the folder takes no new file.
QString ClaimFreeName(const QString& folder, const QString& name);

// Gives path the whole file written under PartPathFor(path): on the disk
// first, then renamed in one step, so a kill at any moment leaves either no
// file or the whole one under path. Raises lib::Failure (the temporary
// removed) when it cannot.
void CommitPart(const QString& path);

// Writes the job's log file as the run goes: from the moment the run empties
// its log pane, every line the pane gets is appended to the file and flushed
// at once, in the system's code page, each ended by CR LF; the end of the run
// (the job's SaveRunLog) announces the file in the pane as the last line and
// closes it. The file is continued (the log of the run a resumed run goes on
// with; may be empty), else a new "log-N.txt" in folder, else, when folder
// refuses it, in the fallback folder. Returns the file's path, empty when no
// folder took it (the end of the run reports why).
QString KeepRunLog(TScraper& job, const QString& folder, const QString& continued = {});

} // namespace output
