// The results file: fourteen columns of the collected vacancies, in Windows-1251,
// one quoted field per value, opened with the desktop's program at the end.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TScraper;

// "results-YYYYMMDDhhmmss.csv" from one clock reading.
QString ResultsFileName(const QDateTime& now);

// One field as a spreadsheet reads it back intact: in double quotes, inner
// quotes doubled, and a leading =, +, -, @, tab or CR defused with an apostrophe.
QString CsvField(const QString& value);

// Fields joined by ";" and ended by CR LF.
QString CsvLine(const QStringList& fields);

// The header and one line per entry of Data_VacID.
QStringList ResultsHeader();
QStringList ResultsRow(const TScraper& job, qsizetype index);

// Writes the job's rows into dir/name and returns how many characters
// Windows-1251 lacked. Raises Failure with the reason when the file cannot be written.
qsizetype WriteResultsFile(const TScraper& job, const QString& path);

// The export at the end of a run: log lines, the file (or, when the program's
// folder cannot take it, the user's documents folder), then the desktop's
// "open". Returns the full path written, or empty when nothing could be.
QString SaveResultsCsv(TScraper& job);
