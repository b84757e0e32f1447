// The workbook beside the results file: typed cells holding the CSV's values.
#include "lib/failure.h"
#include "output/employers.h"
#include "output/results.h"
#include "output/xlsx.h"
#include "scraper/columns.h"
#include "tests/support/employer_rows.h"
#include "tests/support/qt_printers.h"
#include "tests/support/xlsx_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <xlsxwriter.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <string>

using namespace scraper;
using namespace output;
using testing_xlsx::CellRef;
using testing_xlsx::ReadSheet;

namespace {

const Column& ColumnOf(QStringList ColumnLists::*list) {
    for (const Column& column : kColumns)
        if (column.list == list)
            return column;
    throw std::logic_error("no such column");
}

TEST(XlsxCell, aNumberOrADateOnlyWhenTheCellShowsTheSameValue) {
    const Column& id = ColumnOf(&ColumnLists::Data_VacID);
    const Column& added = ColumnOf(&ColumnLists::Data_Added);
    const Column& title = ColumnOf(&ColumnLists::Data_VacName);
    using K = XlsxCell::Kind;
    const struct {
        const Column* column;
        const char* value;
        XlsxCell cell;
    } cases[] = {
        {&id, "48151623", {K::Number, 48151623, {}}},
        {&id, "0", {K::Number, 0, {}}},
        {&id, "0042", {K::Text, 0, {}}},             // the zeros would go
        {&id, "1234567890123456", {K::Text, 0, {}}}, // more digits than a number holds exactly
        {&id, "12a", {K::Text, 0, {}}},
        {&id, "-5", {K::Text, 0, {}}},
        {&id, "null", {K::Empty, 0, {}}}, // the board's JSON null
        {&id, "", {K::Empty, 0, {}}},
        {&added, "15.12.2026", {K::Date, 0, QDate(2026, 12, 15)}},
        {&added, "29.02.2024", {K::Date, 0, QDate(2024, 2, 29)}},
        {&added, "29.02.2026", {K::Text, 0, {}}}, // no such day
        {&added, "5.12.2026", {K::Text, 0, {}}},
        {&added, "15.12.1800", {K::Text, 0, {}}}, // before a spreadsheet's calendar
        {&added, "null", {K::Empty, 0, {}}},
        {&title, "null", {K::Empty, 0, {}}},
        {&title, "Null", {K::Text, 0, {}}},
        {&added, "2026-12-1", {K::Text, 0, {}}},
        {&title, "123", {K::Text, 0, {}}},
        {&title, "01.02.2026", {K::Text, 0, {}}},
        {&title, "=1+2", {K::Text, 0, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XlsxCellOf(*c.column, QString::fromUtf8(c.value)), c.cell) << c.value;
}

TEST(XlsxPath, theCsvsBaseNameBesideIt) {
    EXPECT_EQ(XlsxPathFor("/a/b/results-20261215102030.csv"), "/a/b/results-20261215102030.xlsx");
    EXPECT_EQ(XlsxPathFor("results-20261215102030-2.csv"), "results-20261215102030-2.xlsx");
    EXPECT_EQ(XlsxPathFor("/a.b/results"), "/a.b/results.xlsx");
}

// Values in the order of the results' seventeen lists; the columns kept
// beside them (the employer's, the phones as read) empty.
void AddRow(ColumnLists& rows, const QStringList& values17) {
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        (rows.*kColumns[i].list).append(values17.value(qsizetype(i)));
}

QStringList Row(const QString& id, const QString& added, const QString& title, const QString& phones,
                const QString& email = QStringLiteral("hr@example.ru")) {
    return {QStringLiteral("https://trudomir.example/vacancy/") + id,
            QString(),
            title,
            QStringLiteral("ООО «Ромашка»"),
            QStringLiteral("от 50 000 руб."),
            id,
            added,
            QStringLiteral("null"),
            QStringLiteral("17"),
            QStringLiteral("Полная занятость"),
            QStringLiteral("null"),
            QStringLiteral("Описание &quot;в кавычках&quot;<br>вторая строка"),
            QString(),
            QStringLiteral("Ирина"),
            email,
            QStringLiteral("https://example.ru"),
            phones};
}

TEST(XlsxFile, theCsvsFourteenTypedColumnsHoldingItsValuesThenTheContactColumns) {
    QTemporaryDir dir;
    ColumnLists rows;
    AddRow(rows, Row("48151623", "15.12.2026", QStringLiteral("Кассир"), QStringLiteral("+7 900 123-45-67")));
    AddRow(rows, Row("0042", "null", QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("-1"),
                     QStringLiteral("@mail")));
    const QString path = dir.filePath("results.xlsx");
    EXPECT_EQ(WriteXlsxFile(rows, path), 0);

    const testing_xlsx::Sheet sheet = ReadSheet(path);
    ASSERT_TRUE(sheet.wellFormed);
    EXPECT_EQ(sheet.name, "Вакансии");
    const QStringList header = ResultsHeader() + XlsxContactHeader();
    ASSERT_EQ(ResultsHeader().size(), 14);
    ASSERT_EQ(header.size(), 19);
    for (int c = 0; c < 19; ++c) {
        const testing_xlsx::Cell cell = sheet.cells.value(CellRef(c, 1));
        EXPECT_EQ(cell.value, header.at(c));
        EXPECT_EQ(cell.type, "inlineStr");
        EXPECT_TRUE(cell.bold) << c;
    }
    EXPECT_FALSE(sheet.cells.contains(CellRef(19, 1)));
    EXPECT_EQ(sheet.pane, "ySplit=1 state=frozen");
    EXPECT_EQ(sheet.autoFilter, "A1:S3");
    ASSERT_EQ(sheet.widths.size(), 19);

    // Every text cell is the row's value: no apostrophe, no formula.
    for (int row = 0; row < 2; ++row) {
        int c = 0;
        for (const Column& column : kColumns) {
            if (!column.exported())
                continue;
            const QString& value = (rows.*column.list).at(row);
            const testing_xlsx::Cell cell = sheet.cells.value(CellRef(c, row + 2));
            EXPECT_FALSE(cell.formula);
            if (XlsxCellOf(column, value).kind == XlsxCell::Text) {
                EXPECT_EQ(cell.type, "inlineStr") << value.toStdString();
                EXPECT_EQ(cell.value, value);
            }
            ++c;
        }
    }
    // The number and the date are typed; "null" is no cell in any column.
    const testing_xlsx::Cell number = sheet.cells.value("E2");
    EXPECT_EQ(number.type, "");
    EXPECT_EQ(number.value, "48151623");
    const testing_xlsx::Cell date = sheet.cells.value("F2");
    EXPECT_EQ(date.type, "");
    EXPECT_EQ(date.format, "dd.mm.yyyy");
    EXPECT_EQ(date.value.toDouble(), QDate(1899, 12, 30).daysTo(QDate(2026, 12, 15)));
    EXPECT_EQ(sheet.cells.value("E3").type, "inlineStr");
    EXPECT_FALSE(sheet.cells.contains("F3")); // the dates, whose "null" the CSV keeps,
    EXPECT_FALSE(sheet.cells.contains("G2"));
    EXPECT_FALSE(sheet.cells.contains("I2")); // and the place, whose "null" it empties too
}

// The phones as the phone library read them and what the description gave,
// after the fourteen; one row per employer on the second sheet, typed as the
// first sheet's cells are, its header bold and frozen, a filter over it.
TEST(XlsxFile, contactColumnsAndASheetOfEmployers) {
    QTemporaryDir dir;
    const ColumnLists rows = testing_rows::EmployersFixture();
    const QString path = dir.filePath("results.xlsx");
    EXPECT_EQ(WriteXlsxFile(rows, path), 0);

    const testing_xlsx::Sheet vacancies = ReadSheet(path, 1);
    ASSERT_TRUE(vacancies.wellFormed);
    for (int row = 0; row < rows.Data_VacID.size(); ++row) {
        const QStringList values = XlsxContactValues(rows, row);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(vacancies.cells.value(CellRef(14 + c, row + 2)).value, values.at(c)) << row << ' ' << c;
        const testing_xlsx::Cell id = vacancies.cells.value(CellRef(18, row + 2));
        EXPECT_EQ(id.value, rows.Data_CompanyId.at(row));
        EXPECT_EQ(id.type, "") << "a number, or no cell";
    }
    // The first vacancy's card gave a mobile and a number the library did not take.
    EXPECT_EQ(XlsxContactValues(rows, 0),
              QStringList({"+7 916 123-45-67; 12-34 (не проверен)", "+79161234567",
                           "hr@romashka.ru; job@romashka.ru", "", "10"}));

    const testing_xlsx::Sheet employers = ReadSheet(path, 2);
    ASSERT_TRUE(employers.wellFormed);
    EXPECT_EQ(employers.name, "Работодатели");
    EXPECT_EQ(employers.pane, "ySplit=1 state=frozen");
    const std::vector<EmployerRow> expected = EmployersOf(rows);
    EXPECT_EQ(employers.autoFilter, QStringLiteral("A1:K%1").arg(expected.size() + 1));
    ASSERT_EQ(employers.widths.size(), qsizetype(kEmployerColumns.size()));
    for (int c = 0; c < int(kEmployerColumns.size()); ++c) {
        const testing_xlsx::Cell cell = employers.cells.value(CellRef(c, 1));
        EXPECT_EQ(cell.value, kEmployerColumns[c].header.toString());
        EXPECT_TRUE(cell.bold);
    }
    for (int row = 0; row < int(expected.size()); ++row) {
        for (int c = 0; c < int(kEmployerColumns.size()); ++c) {
            const EmployerColumn& column = kEmployerColumns[c];
            const QVariant value = column.value(expected[row]);
            const QString ref = CellRef(c, row + 2);
            const testing_xlsx::Cell cell = employers.cells.value(ref);
            SCOPED_TRACE(ref.toStdString());
            switch (column.kind) {
            case EmployerColumn::Kind::Date:
                if (value.toDate().isValid()) {
                    EXPECT_EQ(cell.format, "dd.mm.yyyy");
                    EXPECT_EQ(cell.value.toDouble(), QDate(1899, 12, 30).daysTo(value.toDate()));
                } else {
                    EXPECT_FALSE(employers.cells.contains(ref));
                }
                break;
            case EmployerColumn::Kind::Number:
                EXPECT_EQ(cell.type, "");
                EXPECT_EQ(cell.value, value.toString());
                break;
            case EmployerColumn::Kind::Id:
            case EmployerColumn::Kind::Link:
            case EmployerColumn::Kind::Text:
                EXPECT_EQ(cell.value, value.toString());
                EXPECT_FALSE(cell.formula);
                break;
            }
        }
    }
}

TEST(XlsxFile, aTextLongerThanACellHoldsIsCutAndCounted) {
    QTemporaryDir dir;
    ColumnLists rows;
    AddRow(rows, Row("1", "15.12.2026", QString(40000, u'ж'), QString()));
    const QString path = dir.filePath("results.xlsx");
    // The title, and the employer's titles that name it on the second sheet.
    EXPECT_EQ(WriteXlsxFile(rows, path), 2);
    const testing_xlsx::Sheet sheet = ReadSheet(path);
    ASSERT_TRUE(sheet.wellFormed);
    EXPECT_EQ(sheet.cells.value("B2").value, QString(kXlsxMaxText, u'ж'));
}

TEST(XlsxFile, aFolderThatCannotTakeItIsReportedAndLeavesNoFile) {
    QTemporaryDir dir;
    ColumnLists rows;
    AddRow(rows, Row("1", "15.12.2026", QStringLiteral("Кассир"), QString()));
    const QString path = dir.filePath("missing/results.xlsx");
    try {
        WriteXlsxFile(rows, path);
        ADD_FAILURE() << "no failure";
    } catch (const lib::Failure& failure) {
        EXPECT_TRUE(failure.text().contains(path)) << failure.text().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Why the workbook was not written, in Russian first: the errno the zip's or
// the file's call left when it has a sentence, else the library's failure.
TEST(XlsxFailureText, russianFirstTheLibrarysTextInBrackets) {
    const struct {
        const char* name;
        lxw_error error;
        int systemError;
        const char* text;
    } cases[] = {
        {"fullDiskWhileZipping", LXW_ERROR_ZIP_FILE_OPERATION, ENOSPC,
         "Диск заполнен (Zip generic error ZIP_ERRNO while creating the xlsx file; No space left on device)"},
        {"zipFailedWithoutErrno", LXW_ERROR_ZIP_FILE_OPERATION, 0,
         "Ошибка записи сжатого файла (Zip generic error ZIP_ERRNO while creating the xlsx file)"},
        {"fileNotMade", LXW_ERROR_CREATING_XLSX_FILE, EISDIR,
         "На месте файла папка (Error creating output xlsx file. Usually a permissions error; Is a "
         "directory)"},
        {"fileNotMadeWithoutErrno", LXW_ERROR_CREATING_XLSX_FILE, 0,
         "Файл не создаётся (Error creating output xlsx file. Usually a permissions error)"},
        {"temporaryNotMade", LXW_ERROR_CREATING_TMPFILE, ENOSPC,
         "Диск заполнен (Error encountered when creating a tmpfile during file assembly; No space left on "
         "device)"},
        {"temporaryNotRead", LXW_ERROR_READING_TMPFILE, 0,
         "Временный файл не читается (Error reading a tmpfile)"},
        {"noMemory", LXW_ERROR_MEMORY_MALLOC_FAILED, 0,
         "Не хватает памяти (Memory error, failed to malloc() required memory)"},
        {"zipInternal", LXW_ERROR_ZIP_INTERNAL_ERROR, ENOSPC,
         "Ошибка сжатия файла (Zip error ZIP_INTERNALERROR while creating the xlsx file)"},
        {"notAFileFailureErrnoIgnored", LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED, ENOSPC,
         "Ошибка библиотеки Excel (String exceeds Excel's limit of 32,767 characters)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XlsxFailureText(c.error, c.systemError), QString::fromUtf8(c.text));
    }
}

// The system's locale for the C library, as Qt sets it on a Russian system,
// for as long as it lives.
class SystemLocale {
public:
    explicit SystemLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        set_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~SystemLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    SystemLocale(const SystemLocale&) = delete;
    SystemLocale& operator=(const SystemLocale&) = delete;
    bool set() const { return set_; }

private:
    std::string previous_;
    bool set_ = false;
};

// A number as the C library prints it in its locale.
std::string Printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Every part of the package that is XML, by name.
QStringList XmlParts(const QString& path) {
    QProcess list;
    list.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, zipfile; print('\\n'.join(n for n in "
                               "zipfile.ZipFile(sys.argv[1]).namelist() if n.endswith('.xml') or "
                               "n.endswith('.rels')))"),
                path});
    list.waitForFinished(30000);
    return QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The attributes and element texts of the package that are numbers in any
// locale's writing ("50,7109375" too) and are not numbers as the file format
// writes them (xsd:double), each with where it is.
QStringList NumbersNotXsdDouble(const QString& path) {
    static const QRegularExpression anyNumber(QStringLiteral("^[-+]?\\d+([.,]\\d+)?([eE][-+]?\\d+)?$"));
    static const QRegularExpression xsdDouble(
        QStringLiteral("^[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?$|^-?INF$|^NaN$"));
    QStringList wrong;
    const auto check = [&](const QString& part, const QString& where, const QString& value) {
        if (anyNumber.match(value).hasMatch() && !xsdDouble.match(value).hasMatch())
            wrong.append(part + u' ' + where + u'=' + value);
    };
    for (const QString& part : XmlParts(path)) {
        QXmlStreamReader xml(testing_xlsx::ZipEntry(path, part));
        QString element;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                element = xml.name().toString();
                for (const QXmlStreamAttribute& a : xml.attributes())
                    check(part, element + u'@' + a.name().toString(), a.value().toString());
            } else if (xml.isCharacters() && !xml.isWhitespace()) {
                check(part, element, xml.text().toString());
            }
        }
        if (xml.hasError())
            wrong.append(part + QStringLiteral(" is not XML: ") + xml.errorString());
    }
    return wrong;
}

// Qt sets the C library's locale from the system, and a Russian one writes
// a decimal comma: the workbook's numbers are the file format's all the same,
// and a strict reader opens it.
TEST(XlsxFile, aRussianSystemLocaleLeavesEveryNumberAsTheFileFormatWritesIt) {
    QTemporaryDir dir;
    ColumnLists rows;
    AddRow(rows, Row("48151623", "15.12.2026", QStringLiteral("Кассир"), QStringLiteral("+7 900 123-45-67")));
    AddRow(rows, Row("0042", "29.02.2024", QString(70, u'ж'), QString()));
    const QString path = dir.filePath("results.xlsx");
    {
        const SystemLocale russian("ru_RU.UTF-8");
        ASSERT_TRUE(russian.set()) << "no ru_RU.UTF-8 locale: scripts/install-deps generates it";
        ASSERT_EQ(Printed(50.5), "50,5"); // the comma the fault came from
        WriteXlsxFile(rows, path);
        // The writing thread's own numbers go back to the system's.
        EXPECT_EQ(Printed(50.5), "50,5");
    }

    EXPECT_EQ(NumbersNotXsdDouble(path), QStringList());
    const testing_xlsx::Sheet sheet = ReadSheet(path);
    ASSERT_EQ(sheet.widths.size(), 19);
    EXPECT_EQ(sheet.widths.at(1), 60.7109375); // the title's, cut at the cap

    // Debian's own python3, which python3-openpyxl is for (a python3 earlier in PATH may lack it).
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "sheet = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print(sheet['E2'].value, sheet['F3'].value.date(), "
                                 "sheet.column_dimensions['B'].width)"),
                  path});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(reader.readAllStandardOutput().trimmed(), "48151623 2024-02-29 60.7109375");
}

// The export with a workbook: both files under one base name, logged like the
// CSV; a folder that takes neither sends both to the documents folder.
TEST(XlsxExport, besideTheCsvAndInTheFallbackFolder) {
    ColumnLists rows;
    AddRow(rows, Row("7", "15.12.2026", QStringLiteral("Кассир"), QString()));
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "fallback");
        QTemporaryDir dir, home;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        QString text;
        const LogLine log = [&text](const QString& line) { text += QStringLiteral(": ") + line + u'\n'; };
        const QString folder = writable ? dir.path() : dir.filePath("missing");
        const SavedResults saved = SaveResults(rows, log, folder, false, true);
        const QString& csv = saved.csv;
        ASSERT_FALSE(csv.isEmpty());
        EXPECT_TRUE(csv.startsWith(writable ? dir.path() : home.path())) << csv.toStdString();
        const QString& book = saved.xlsx;
        EXPECT_EQ(QFileInfo(book).completeBaseName(), QFileInfo(csv).completeBaseName());
        EXPECT_TRUE(ReadSheet(book).wellFormed);
        EXPECT_TRUE(text.contains(": Сохраняем вакансии (1) в файл Excel: " + QDir::toNativeSeparators(book)))
            << text.toStdString();
        EXPECT_EQ(text.count(": файл сохранен успешно"), 2);
        // The workbook follows the CSV into the documents folder.
        EXPECT_TRUE(book.startsWith(QFileInfo(csv).absolutePath()));
        EXPECT_EQ(text.count(": Вакансии сохранены в другую папку: "), writable ? 0 : 1);
    }
}

} // namespace

namespace {

// A run's export: the results file first, then, when asked for, the workbook
// beside it, its lines after the file's.
TEST(XlsxExport, theWorkbookAfterTheResultsFileOnlyWhenAskedFor) {
    ColumnLists rows;
    AddRow(rows, Row("7", "15.12.2026", QStringLiteral("Кассир"), QString()));
    QStringList lines;
    const LogLine log = [&lines](const QString& line) { lines.append(line); };

    QTemporaryDir alone;
    const SavedResults csvOnly = SaveResults(rows, log, alone.path(), false);
    ASSERT_FALSE(csvOnly.csv.isEmpty());
    EXPECT_TRUE(csvOnly.xlsx.isEmpty()); // not asked for
    EXPECT_EQ(QDir(alone.path()).entryList({"*.xlsx"}).size(), 0);

    QTemporaryDir dir;
    lines.clear();
    const SavedResults saved = SaveResults(rows, log, dir.path(), false, true);
    const QString& csv = saved.csv;
    ASSERT_FALSE(csv.isEmpty());
    const QString& book = saved.xlsx;
    EXPECT_EQ(book, XlsxPathFor(csv));
    EXPECT_TRUE(ReadSheet(book).wellFormed);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QFileInfo(csv).fileName()));
    EXPECT_TRUE(lines[2].endsWith(QFileInfo(book).fileName()));
    EXPECT_EQ(lines[3], QStringLiteral("файл сохранен успешно"));
}

} // namespace
