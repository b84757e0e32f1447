// The results as a workbook beside the CSV: the same fourteen columns and
// values, but typed cells, so a spreadsheet opens it as it is, whatever its
// import settings, and nothing in it can run as a formula; then what the
// contacts gave: the phones in one form, the description's contacts, and a
// sheet with one row per employer.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace scraper {
struct ColumnLists;
struct Column;
} // namespace scraper

namespace output {

struct EmployerRow;

// The longest text a cell holds; longer ones are cut.
inline constexpr qsizetype kXlsxMaxText = 32767;

// Why libxlsxwriter failed (an lxw_error), in Russian, with its own text in
// brackets; with the errno its failed file call left (0: none) when that says more:
// "Диск заполнен (Zip generic error ZIP_ERRNO while creating the xlsx file; No space left on device)".
QString XlsxFailureText(int error, int systemError);

// "results-….xlsx" for "results-….csv" (any path).
QString XlsxPathFor(const QString& csvPath);

// What a value of a column becomes in its cell: nothing for an empty value or
// "null" (the board's JSON null, in any column); the vacancy number a number when it is one written plainly;
// the two dates a date when they are a day of the calendar written dd.MM.yyyy; text otherwise, exactly the
// value.
struct XlsxCell {
    enum Kind { Empty, Text, Number, Date } kind = Empty;
    double number = 0;
    QDate date;
    bool operator==(const XlsxCell&) const = default;
};
XlsxCell XlsxCellOf(const scraper::Column& column, const QString& value);

// The sheet's columns after the results file's: every phone in the
// international form (or as written, marked as not checked), the checked ones
// in E.164, what the description gave, and the employer's id.
QStringList XlsxContactHeader();
QStringList XlsxContactValues(const scraper::ColumnLists& rows, qsizetype i);

// Column widths, in characters, of the results' columns and the contact
// columns, that fit the header and the values of the first rows, at most
// `cap` (a description would take the screen).
QList<int> XlsxColumnWidths(const scraper::ColumnLists& rows, int cap = 60);

// The sheet "Работодатели": its column widths, as above.
QList<int> EmployerColumnWidths(const std::vector<EmployerRow>& employers, int cap = 60);

// Writes the sheet "Вакансии" (the header and one row per entry of
// Data_VacID, each value as the rows hold it, then the contact columns) and
// the sheet "Работодатели" (one row per employer) into path. Returns how many
// texts were cut at kXlsxMaxText. Raises lib::Failure with the reason when
// the file cannot be written; no part of a file is left behind.
qsizetype WriteXlsxFile(const scraper::ColumnLists& rows, const QString& path);

} // namespace output
