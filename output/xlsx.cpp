/*
 * Turns the collected lists into a two-sheet workbook through libxlsxwriter, with cells typed by
 * column and value. WriteXlsxFile drives the rest: it switches the thread's number locale, opens a
 * Workbook on the temporary name, writes the vacancies row by row, derives the employers from the
 * same lists and writes them on the second sheet. A library error passed to Workbook::check
 * becomes a lib::Failure, and unwinding then discards the temporary. Only Workbook::close gives
 * the file its final name, so it has to come after the last cell.
 */
#include "output/xlsx.h"

#include "contacts/phones.h"
#include "lib/failure.h"
#include "lib/systemerror.h"
#include "output/employers.h"
#include "output/results.h"
#include "output/runlog.h"
#include "scraper/columns.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <system_error>
#include <utility>

namespace output {

namespace {

using scraper::Column;
using scraper::ColumnLists;

// Rows looked at for the widths: enough for typical values, cheap for any run.
constexpr qsizetype kWidthSample = 200;

// Columns are recognised by the list they point to, not by header text, so rewording a header does
// not change how its cells are typed.
bool IsNumberColumn(const Column& column) {
    return column.list == &ColumnLists::Data_VacID;
}

bool IsDateColumn(const Column& column) {
    return column.list == &ColumnLists::Data_Added || column.list == &ColumnLists::Data_Refreshed;
}

// Digits only, without a leading zero and few enough to be held exactly: the
// cell shows the same text.
bool IsPlainNumber(const QString& value) {
    // Fifteen digits is what a spreadsheet keeps of a number, and a double holds any such integer
    // exactly. "0" passes, "007" stays text so its zeros survive, and a sixteen-digit value stays
    // text too. An empty value has to be refused here, because all_of is true for an empty range.
    if (value.isEmpty() || value.size() > 15 || (value.size() > 1 && value.front() == u'0'))
        return false;
    // An explicit range rather than QChar::isDigit, which also accepts the digits of other
    // scripts.
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// libxlsxwriter prints its numbers (column widths, margins, cell values) with
// the C library's locale, which Qt takes from the system: a Russian one writes
// "50,7" where the file format wants "50.7". The writing thread takes the "C"
// numbers while it writes; the rest of the program keeps the user's.
class CNumbers {
public:
    // uselocale(0) only asks for the thread's locale, and the answer may be the global one, which
    // newlocale must not be given to modify; hence the copy. Only LC_NUMERIC is replaced in it, so
    // the other categories stay as they were.
    CNumbers() {
        const locale_t base = duplocale(uselocale(static_cast<locale_t>(0)));
        if (base)
            numbers_ = newlocale(LC_NUMERIC_MASK, "C", base);
        // On success newlocale takes over base, and freeing it as well would be a double free. On
        // failure base still belongs to this constructor. numbers_ then stays zero, which tells
        // the destructor that nothing was switched.
        if (!numbers_) {
            if (base)
                freelocale(base);
            return;
        }
        previous_ = uselocale(numbers_);
    }
    // Must run on the thread that constructed the object, as uselocale acts on the calling thread
    // only. The old locale goes back first, because a locale still in use must not be freed.
    ~CNumbers() {
        if (numbers_) {
            uselocale(previous_);
            freelocale(numbers_);
        }
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t numbers_ = static_cast<locale_t>(0);
    locale_t previous_ = static_cast<locale_t>(0);
};

// The workbook, written under its temporary name beside path and given path
// only once whole; closed (and so freed) whatever happens.
class Workbook {
public:
    // path is the final name, and PartPathFor puts the temporary in the same folder, so that
    // CommitPart can finish with a rename. A throw from here skips the destructor, which is fine
    // for book_, since it is null in that case.
    explicit Workbook(const QString& path) : path_(path), part_(PartPathFor(path)) {
        lxw_workbook_options options{};
        // In this mode the library keeps only the current row in memory and sends finished ones to
        // a temporary file. Rows must therefore be written from top to bottom: a cell for an
        // earlier row can no longer be added.
        options.constant_memory = LXW_TRUE;
        const QByteArray name = QFile::encodeName(part_);
        errno = 0;
        book_ = workbook_new_opt(name.constData(), &options);
        if (!book_)
            throw lib::Failure(QStringLiteral("Файл Excel не записан: %1: %2")
                                   .arg(path, errno != 0
                                                  ? lib::ErrnoText(errno)
                                                  : XlsxFailureText(LXW_ERROR_MEMORY_MALLOC_FAILED, 0)));
    }
    // book_ is still set only when close() was never reached, that is, when an exception is
    // passing through. workbook_close is what frees the library's memory, so it is called even
    // though it also writes the unfinished file, which is then removed.
    ~Workbook() {
        if (book_) {
            workbook_close(book_);
            QFile::remove(part_);
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return book_; }

    void check(lxw_error error) const {
        if (error != LXW_NO_ERROR)
            fail(error, 0);
    }

    void close() {
        // The file is made, zipped and written here: the zip's failures leave their errno.
        errno = 0;
        // book_ is emptied before the call because workbook_close frees the workbook even when it
        // fails; the destructor must not close it a second time.
        const lxw_error error = workbook_close(std::exchange(book_, nullptr));
        if (error != LXW_NO_ERROR) {
            // Saved before the removal, which makes system calls of its own and may overwrite
            // errno.
            const int systemError = errno;
            QFile::remove(part_);
            fail(error, systemError);
        }
        // From here the temporary is CommitPart's: it syncs and renames it, or removes it and
        // raises its own lib::Failure.
        CommitPart(path_);
    }

private:
    [[noreturn]] void fail(lxw_error error, int systemError) const {
        throw lib::Failure(
            QStringLiteral("Файл Excel не записан: %1: %2").arg(path_, XlsxFailureText(error, systemError)));
    }

    QString path_;
    QString part_;
    lxw_workbook* book_ = nullptr;
};

} // namespace

QString XlsxFailureText(int error, int systemError) {
    QString sentence;
    bool byErrno = false; // the library failed at a call of the system's, which left its errno
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
        sentence = lib::ErrnoSentence(ENOMEM);
        break;
    case LXW_ERROR_CREATING_XLSX_FILE:
        sentence = QStringLiteral("Файл не создаётся");
        byErrno = true;
        break;
    case LXW_ERROR_CREATING_TMPFILE:
        sentence = QStringLiteral("Временный файл не создаётся");
        byErrno = true;
        break;
    case LXW_ERROR_READING_TMPFILE:
        sentence = QStringLiteral("Временный файл не читается");
        byErrno = true;
        break;
    case LXW_ERROR_ZIP_FILE_OPERATION:
        sentence = QStringLiteral("Ошибка записи сжатого файла");
        byErrno = true;
        break;
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        sentence = QStringLiteral("Ошибка сжатия файла");
        break;
    default:
        sentence = QStringLiteral("Ошибка библиотеки Excel");
        break;
    }
    QString original = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)));
    if (original.endsWith(u'.'))
        original.chop(1);
    // Only the cases marked byErrno look at systemError, since elsewhere errno may be left from
    // something unrelated. When lib has no sentence for the number, the general one chosen above
    // stays and no system text is added.
    if (byErrno && !lib::ErrnoSentence(systemError).isEmpty()) {
        sentence = lib::ErrnoSentence(systemError);
        original +=
            QStringLiteral("; ") + QString::fromLocal8Bit(std::generic_category().message(systemError));
    }
    return lib::InRussian(sentence, original);
}

// A dot counts as the extension's only when it comes after the last slash. "/out/results-1.csv"
// gives "/out/results-1.xlsx", while in "/a.b/results" the dot is at 2 and the slash at 4, so the
// suffix is simply appended.
QString XlsxPathFor(const QString& csvPath) {
    const qsizetype dot = csvPath.lastIndexOf(u'.');
    const qsizetype slash = csvPath.lastIndexOf(u'/');
    return (dot > slash ? csvPath.first(dot) : csvPath) + QLatin1String(".xlsx");
}

XlsxCell XlsxCellOf(const Column& column, const QString& value) {
    // The CSV keeps "null" in most columns for the programs that read it; in a
    // sheet a person reads, an empty cell says it better.
    if (value.isEmpty() || value == QLatin1String("null"))
        return {};
    if (IsNumberColumn(column) && IsPlainNumber(value))
        return {XlsxCell::Number, value.toDouble(), {}};
    // The length check comes before the parse, and the parse rejects days that do not exist:
    // "31.02.2024" has ten characters but stays text. Years before 1900 stay text as well, because
    // a sheet's calendar starts there.
    if (IsDateColumn(column) && value.size() == 10) {
        const QDate date = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        if (date.isValid() && date.year() >= 1900)
            return {XlsxCell::Date, 0, date};
    }
    return {XlsxCell::Text, 0, {}};
}

// The order must match XlsxContactValues, and the employer's id must stay last: WriteXlsxFile
// picks it out by that position to write it as a number.
QStringList XlsxContactHeader() {
    return {QStringLiteral("Телефоны (+7)"), QStringLiteral("Телефоны E.164"),
            QStringLiteral("E-mail из описания"), QStringLiteral("Телефоны из описания"),
            QStringLiteral("ID работодателя")};
}

// One phone may land in up to three of the cells: always in the first, in the second when checked,
// in the fourth when it came from the description.
QStringList XlsxContactValues(const ColumnLists& rows, qsizetype i) {
    QStringList shown, e164, fromDescription;
    for (const contacts::Phone& phone : contacts::DecodePhones(rows.Data_PhoneList.at(i))) {
        shown.append(phone.shown());
        if (phone.checked())
            e164.append(phone.e164);
        if (phone.source == contacts::PhoneSource::Description)
            fromDescription.append(phone.shown());
    }
    const QString separator = QStringLiteral("; ");
    return {shown.join(separator), e164.join(separator), rows.Data_DescrEmails.at(i),
            fromDescription.join(separator), rows.Data_CompanyId.at(i)};
}

// widest follows the order in which WriteXlsxFile writes: exported columns, then contact columns.
// The index c below relies on it, so a column added to one place must be added to the other.
QList<int> XlsxColumnWidths(const ColumnLists& rows, int cap) {
    QList<qsizetype> widest;
    for (const Column& column : scraper::kColumns)
        if (column.exported())
            widest.append(column.header.size());
    for (const QString& header : XlsxContactHeader())
        widest.append(header.size());
    // A longer value after the sampled rows does not widen its column. The cap includes the two
    // spare characters: 20 gives 22, while 300 gives 60 with the default cap.
    const qsizetype sample = std::min(rows.Data_VacID.size(), kWidthSample);
    for (qsizetype i = 0; i < sample; ++i) {
        qsizetype c = 0;
        for (const Column& column : scraper::kColumns) {
            if (!column.exported())
                continue;
            widest[c] = std::max(widest[c], (rows.*column.list).at(i).size());
            ++c;
        }
        for (const QString& value : XlsxContactValues(rows, i)) {
            widest[c] = std::max(widest[c], value.size());
            ++c;
        }
    }
    QList<int> widths;
    // A little room for the filter's button and the cell's margins.
    for (const qsizetype w : widest)
        widths.append(static_cast<int>(std::min<qsizetype>(w + 2, cap)));
    return widths;
}

QList<int> EmployerColumnWidths(const std::vector<EmployerRow>& employers, int cap) {
    QList<int> widths;
    const std::size_t sample = std::min<std::size_t>(employers.size(), kWidthSample);
    for (const EmployerColumn& column : kEmployerColumns) {
        qsizetype widest = column.header.size();
        // A date counts as the ten characters of dd.mm.yyyy that its cell shows, whatever text the
        // variant would give.
        for (std::size_t i = 0; i < sample; ++i)
            widest = std::max(widest, column.kind == EmployerColumn::Kind::Date
                                          ? qsizetype{10}
                                          : column.value(employers[i]).toString().size());
        widths.append(static_cast<int>(std::min<qsizetype>(widest + 2, cap)));
    }
    return widths;
}

qsizetype WriteXlsxFile(const ColumnLists& rows, const QString& path) {
    // Declared before book so that it is destroyed after it: on a failure the Workbook destructor
    // still writes numbers through the library and needs the "C" locale then too.
    const CNumbers numbers;
    Workbook book(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), "Вакансии");
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    lxw_format* dateFormat = workbook_add_format(book.get());
    // A sheet stores a date as a day number; without this format the cell would show that number.
    format_set_num_format(dateFormat, "dd.mm.yyyy");

    qsizetype cut = 0;
    QByteArray text;
    // Written as a string, never as a formula or a number guessed from it.
    const auto writeText = [&](lxw_worksheet* to, lxw_row_t row, lxw_col_t col, QStringView value,
                               lxw_format* format = nullptr) {
        // Lengths are in UTF-16 units. Of 40000 units the first 32767 are kept, or 32766 when the
        // last one kept would be a high surrogate. Without the cut the library would refuse the
        // string and check would end the export.
        if (value.size() > kXlsxMaxText) {
            // Not between the halves of a surrogate pair.
            value =
                value.first(value.at(kXlsxMaxText - 1).isHighSurrogate() ? kXlsxMaxText - 1 : kXlsxMaxText);
            ++cut;
        }
        text = value.toUtf8();
        book.check(worksheet_write_string(to, row, col, text.constData(), format));
    };
    const auto writeDate = [&](lxw_worksheet* to, lxw_row_t row, lxw_col_t col, QDate date) {
        lxw_datetime when{date.year(), date.month(), date.day(), 0, 0, 0};
        book.check(worksheet_write_datetime(to, row, col, &when, dateFormat));
    };
    // The header bold and kept in view, a filter on every column.
    const auto begin = [&](lxw_worksheet* to, const QStringList& header, const QList<int>& widths,
                           qsizetype n) {
        for (qsizetype c = 0; c < widths.size(); ++c)
            book.check(worksheet_set_column(to, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                            widths.at(c), nullptr));
        worksheet_freeze_panes(to, 1, 0);
        // Row 0 is the header and the data fills rows 1 to n, so n is the filter's last row; with
        // no data the filter covers the header alone.
        book.check(worksheet_autofilter(to, 0, 0, static_cast<lxw_row_t>(n),
                                        static_cast<lxw_col_t>(header.size() - 1)));
        for (qsizetype c = 0; c < header.size(); ++c)
            writeText(to, 0, static_cast<lxw_col_t>(c), header.at(c), bold);
    };

    // Data_VacID sets the number of rows; the other lists are read at the same index and must be
    // at least as long.
    const qsizetype n = rows.Data_VacID.size();
    begin(sheet, ResultsHeader() + XlsxContactHeader(), XlsxColumnWidths(rows), n);
    for (qsizetype i = 0; i < n; ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        lxw_col_t col = 0;
        for (const Column& column : scraper::kColumns) {
            if (!column.exported())
                continue;
            const QString& value = (rows.*column.list).at(i);
            const XlsxCell cell = XlsxCellOf(column, value);
            switch (cell.kind) {
            case XlsxCell::Empty:
                break;
            case XlsxCell::Number:
                book.check(worksheet_write_number(sheet, row, col, cell.number, nullptr));
                break;
            case XlsxCell::Date:
                writeDate(sheet, row, col, cell.date);
                break;
            case XlsxCell::Text:
                writeText(sheet, row, col, value);
                break;
            }
            // Advanced for an empty cell too, so that later values stay under their own headers.
            ++col;
        }
        const QStringList contactValues = XlsxContactValues(rows, i);
        for (qsizetype c = 0; c < contactValues.size(); ++c, ++col) {
            const QString& value = contactValues.at(c);
            if (value.isEmpty())
                continue;
            // The employer's id, last, is a number as the vacancy's is.
            if (c == contactValues.size() - 1 && IsPlainNumber(value))
                book.check(worksheet_write_number(sheet, row, col, value.toDouble(), nullptr));
            else
                writeText(sheet, row, col, value);
        }
    }

    const std::vector<EmployerRow> employers = EmployersOf(rows);
    lxw_worksheet* employerSheet = workbook_add_worksheet(book.get(), "Работодатели");
    begin(employerSheet, EmployerHeader(), EmployerColumnWidths(employers),
          static_cast<qsizetype>(employers.size()));
    for (std::size_t i = 0; i < employers.size(); ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        lxw_col_t col = 0;
        for (const EmployerColumn& column : kEmployerColumns) {
            // The column's kind decides the cell's type here, where the first sheet goes by
            // XlsxCellOf.
            const QVariant value = column.value(employers[i]);
            switch (column.kind) {
            case EmployerColumn::Kind::Number:
                book.check(worksheet_write_number(employerSheet, row, col, value.toDouble(), nullptr));
                break;
            case EmployerColumn::Kind::Date:
                if (value.toDate().isValid())
                    writeDate(employerSheet, row, col, value.toDate());
                break;
            case EmployerColumn::Kind::Id:
                if (IsPlainNumber(value.toString()))
                    book.check(worksheet_write_number(employerSheet, row, col, value.toDouble(), nullptr));
                else if (!value.toString().isEmpty())
                    writeText(employerSheet, row, col, value.toString());
                break;
            // The result is not given to check: a refused link falls back to text instead of
            // ending the export.
            case EmployerColumn::Kind::Link:
                // A sheet holds a limited number of links, each of a limited
                // length: past them the address is written as text.
                if (!value.toString().isEmpty() &&
                    worksheet_write_url(employerSheet, row, col, value.toString().toUtf8().constData(),
                                        nullptr) != LXW_NO_ERROR)
                    writeText(employerSheet, row, col, value.toString());
                break;
            case EmployerColumn::Kind::Text:
                if (!value.toString().isEmpty())
                    writeText(employerSheet, row, col, value.toString());
                break;
            }
            ++col;
        }
    }
    // Has to be called explicitly, as the destructor alone would throw the workbook away. The
    // count of cut texts is returned only once the file has its final name.
    book.close();
    return cut;
}

} // namespace output
