// The employers of a run, one row each: who they are, how many vacancies
// they posted, how to reach them and when. The store's `employers` view
// gives the same rows over every run it kept, in the same order.
#pragma once

#include "scraper/columns.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <array>
#include <string_view>
#include <vector>

namespace output {

// Between the items of a list in one cell.
inline constexpr QStringView kEmployerListSeparator = u"; ";
// The titles an employer's row names at most.
inline constexpr qsizetype kEmployerTitles = 5;

// Lists keep their items in the order first met: rows in order, then, within
// a vacancy, the card's before the description's.
struct EmployerRow {
    QString name{};          // as of the employer's last vacancy
    QString companyId{};     // the board's id; empty when it gave none
    QString page{};          // the employer's page on the board, as of its last vacancy
    qsizetype vacancies = 0; // distinct vacancy ids; a vacancy without one counts by itself
    QStringList contacts{};  // contact persons, trimmed, once each
    // Once each ignoring the case of Latin letters, as first written.
    QStringList emails{};
    // Once each (by E.164 when checked, else as written), each as
    // contacts::Phone::shown() with " (type)" after it when the type is known.
    QStringList phones{};
    QStringList phonesE164{};                // the E.164 forms of the checked ones among phones
    QDate firstPublished{}, lastPublished{}; // null when no vacancy gave a date
    QStringList titles{};                    // up to kEmployerTitles distinct ones

    bool operator==(const EmployerRow&) const = default;
};

// The employers of the rows, most vacancies first, then by name (its UTF-8
// bytes, as the view's sort compares them), then by id. Vacancies are grouped
// by the board's company id, or by the company's name when there is none.
std::vector<EmployerRow> EmployersOf(const scraper::ColumnLists& rows);

struct EmployerColumn {
    // Id: a number in a sheet when it is one written plainly; Link: an
    // address a sheet makes a link; both text otherwise.
    enum class Kind { Text, Id, Link, Number, Date };

    QStringView header;       // the sheet's and the CSV's
    std::string_view sqlName; // the column of the store's `employers` view
    Kind kind;
    // The cell's value: a QString (a list joined by kEmployerListSeparator),
    // a qint64 or a QDate (null when there is none). The view holds a date as
    // ISO text, "yyyy-MM-dd", or NULL.
    QVariant (*value)(const EmployerRow&);
};

// The columns in the order the sheet, the CSV and the view have them.
extern const std::array<EmployerColumn, 11> kEmployerColumns;

// The columns' headers, in order.
QStringList EmployerHeader();

// The employers as a CSV the common CRMs import: UTF-8 with a byte-order
// mark, "," between fields, every field quoted (a leading =, +, -, @ defused
// as in the results file), dates dd.MM.yyyy, lines ended by CR LF.
QByteArray EmployersCsv(const std::vector<EmployerRow>& employers);

// Writes EmployersCsv of the rows' employers under path's temporary name and
// gives it path once whole. Returns the number of employers. Raises
// lib::Failure with the reason when the file cannot be written; no part of a
// file is left behind.
qsizetype WriteEmployersFile(const scraper::ColumnLists& rows, const QString& path);

} // namespace output
