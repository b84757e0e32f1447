// Whether a file the user names for one more output of a run (--employers)
// would overwrite something the run or the program keeps: the store, the
// run's results, workbook or log, another output, a folder, the program.
#pragma once

#include <QList>
#include <QString>

namespace output {

// A path as the check compares it: absolute, with "." and ".." and every
// symbolic link resolved as far as the path exists.
struct ResolvedPath {
    QString path;
    bool folder = false; // an existing folder, or written as one ("…/")

    bool operator==(const ResolvedPath&) const = default;
};

// Reads the file system; a path that does not exist yet resolves through its
// nearest existing folder.
ResolvedPath ResolvePath(const QString& path);

// What a run writes or keeps, resolved.
struct RunOutputs {
    QString folder;       // of the results, the workbook and the log
    QList<QString> store; // the store's files (its journal and lock beside it); empty: none
    QString program;      // the program's own file
    struct Given {
        QString flag; // "--employers"
        QString path;
    };
    QList<Given> outputs; // the outputs given before the one checked
};

enum class OutputClash { None, Store, Results, Workbook, Log, OtherOutput, Folder, Program };

struct OutputCheck {
    OutputClash clash = OutputClash::None;
    QString otherFlag; // with OtherOutput: the output it names too

    bool operator==(const OutputCheck&) const = default;
};

// Whether path may take an output: a file that is none of the run's. The
// results and logs are named by the time of the run, so any name of theirs
// in the folder is refused ("results-*.csv", "results-*.xlsx", "log-*.txt").
OutputCheck CheckOutputPath(const ResolvedPath& path, const RunOutputs& outputs);

// The refusal in Russian: "--employers \"…\": это файл базы вакансий — укажите другой файл".
QString OutputClashMessage(const QString& flag, const QString& given, const OutputCheck& check);

} // namespace output
