// The results file: fourteen columns of the collected vacancies, in Windows-1251,
// one quoted field per value, opened with the desktop's program at the end.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "output/runlog.h"

namespace scraper {
struct ColumnLists;
struct Column;
} // namespace scraper

namespace output {

// "results-YYYYMMDDhhmmss.csv" from one clock reading.
QString ResultsFileName(const QDateTime& now);

// Whether folder holds a results file or workbook a run left (a temporary
// not yet whole does not count).
bool HasResults(const QString& folder);

// One field as a spreadsheet reads it back intact: in double quotes, inner
// quotes doubled, and, unless the caller knows the value harmless, a leading
// =, +, -, @, tab or CR defused with an apostrophe.
QString CsvField(const QString& value, bool defuse = true);

// Fields joined by ";" and ended by CR LF.
QString CsvLine(const QStringList& fields);

// The exported columns' headers, in file order.
QStringList ResultsHeader();

// A value as the results hold it: "null" emptied where the column says so.
QString ExportedValue(const scraper::Column& column, const QString& value);

// The row function: appends the CSV line of row i of the lists (the exported
// columns in file order, "null" emptied where the column says so), as the
// results file holds it.
void AppendResultsLine(QString& line, const scraper::ColumnLists& lists, qsizetype i);
QString ResultsLine(const scraper::ColumnLists& lists, qsizetype i);

// Writes the header and one line per entry of Data_VacID under path's
// temporary name (PartPathFor), gives it path once whole, and returns how many
// characters Windows-1251 lacked. Raises lib::Failure with the reason when
// the file cannot be written; no part of a file is left behind.
qsizetype WriteResultsFile(const scraper::ColumnLists& lists, const QString& path);

// The full paths of the files an export wrote; empty for one it did not.
struct SavedResults {
    QString csv;
    QString xlsx;
    QString employers;
};

// The export: its log lines through log, the file in folder (or, when the
// folder cannot take it, the user's documents folder), with xlsx its workbook
// beside it, with employers the employers' table as a CSV at that path, then
// the desktop's "open" of the workbook, or of the file without one. Any
// thread; the desktop is never waited for on the UI thread, and a worker
// waits for its answer a moment only: an answer that comes later (that the
// desktop has no program for the file) goes to late, empty for nowhere.
SavedResults SaveResults(const scraper::ColumnLists& rows, const LogLine& log, const QString& folder,
                         bool open, bool xlsx = false, const QString& employers = {},
                         const LogLine& late = {});

} // namespace output
