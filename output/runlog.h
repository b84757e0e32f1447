// The log file of one run, written as the run goes, and the naming of the
// files a run leaves behind.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace output {

// "log-%d.txt" from a millisecond tick count reduced to a signed 32-bit number.
QString RunLogFileName(qint64 tickMs);

// Milliseconds since the system started.
qint64 TickCountMs();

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

// A line of a run's log for whoever shows it, without its date and time.
using LogLine = std::function<void(const QString& text)>;

// The log file of one run, written as the run goes: every line it is given
// is appended and flushed at once, in the system's code page, each ended by
// CR LF. The file is continued (the log of the run a resumed run goes on
// with; may be empty), else a new "log-N.txt" in folder, else, when folder
// refuses it, in the fallback folder; should the folder take the file but
// not its lines (a full disk), the lines so far go to the fallback folder.
class TRunLogFile {
public:
    TRunLogFile(const QString& folder, const QString& continued = {});
    ~TRunLogFile();
    TRunLogFile(const TRunLogFile&) = delete;
    TRunLogFile& operator=(const TRunLogFile&) = delete;

    // The file's path, empty when no folder took it (finish() reports why).
    QString path() const;
    // A line of the log as shown, with its date and time.
    void add(const QString& line);
    // The end of the run: the file announced through say (or why it could not
    // be written), those lines still written, and the file closed.
    void finish(const LogLine& say);

private:
    struct File;
    std::unique_ptr<File> file_;
};

} // namespace output
