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
// thread: the opening is handed to the UI thread.
SavedResults SaveResults(const scraper::ColumnLists& rows, const LogLine& log, const QString& folder,
                         bool open, bool xlsx = false, const QString& employers = {});

} // namespace output
