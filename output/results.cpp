#include "output/results.h"

#include "lib/counted.h"
#include "lib/encoding.h"
#include "lib/failure.h"
#include "lib/textutil.h"
#include "output/desktopopen.h"
#include "output/employers.h"
#include "output/partfile.h"
#include "output/runlog.h"
#include "output/xlsx.h"
#include "scraper/columns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>
#include <optional>
#include <utility>

namespace output {

namespace {

const QString kFormulaStarts = QStringLiteral("=+-@\t\r");

void AppendCsvField(QString& line, const QString& value, bool defuse = true) {
    line += u'"';
    if (defuse && !value.isEmpty() && kFormulaStarts.contains(value.front()))
        line += u'\'';
    if (value.contains(u'"'))
        line += QString(value).replace(u'"', QLatin1String("\"\""));
    else
        line += value;
    line += u'"';
}

} // namespace

QString ResultsFileName(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("results-%.4d%.2d%.2d%.2d%.2d%.2d.csv", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

bool HasResults(const QString& folder) {
    return !QDir(folder)
                .entryList({QStringLiteral("results-*.csv"), QStringLiteral("results-*.xlsx")}, QDir::Files)
                .isEmpty();
}

QString CsvField(const QString& value, bool defuse) {
    QString field;
    AppendCsvField(field, value, defuse);
    return field;
}

QString CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u';';
        AppendCsvField(line, fields.at(i));
    }
    return line + QLatin1String("\r\n");
}

QStringList ResultsHeader() {
    QStringList header;
    for (const scraper::Column& column : scraper::kColumns)
        if (column.exported())
            header.append(column.header.toString());
    return header;
}

QString ExportedValue(const scraper::Column& column, const QString& value) {
    return column.nullToEmpty ? NullToEmpty(value) : value;
}

void AppendResultsLine(QString& line, const scraper::ColumnLists& lists, qsizetype i) {
    bool first = true;
    for (const scraper::Column& column : scraper::kColumns) {
        if (!column.exported())
            continue;
        if (!std::exchange(first, false))
            line += u';';
        AppendCsvField(line, ExportedValue(column, (lists.*column.list).at(i)));
    }
    line += QLatin1String("\r\n");
}

QString ResultsLine(const scraper::ColumnLists& lists, qsizetype i) {
    QString line;
    AppendResultsLine(line, lists, i);
    return line;
}

qsizetype WriteResultsFile(const scraper::ColumnLists& lists, const QString& path) {
    // One line and its bytes at a time, in buffers kept from row to row.
    BufferedFile file(path);
    QByteArray bytes;
    qsizetype replaced = lib::enc::appendCp1251(bytes, CsvLine(ResultsHeader()));
    file.write(bytes);
    QString line;
    for (qsizetype i = 0; i < lists.Data_VacID.size(); ++i) {
        line.resize(0);
        AppendResultsLine(line, lists, i);
        bytes.resize(0);
        replaced += lib::enc::appendCp1251(bytes, line);
        file.write(bytes);
    }
    file.close();
    return replaced;
}

} // namespace output

using namespace output;

namespace output {

namespace {

struct Saved {
    QString path;
    qsizetype count; // what the writer reports: characters replaced, texts cut
};

// One file of the export: claimed under name in folder and written there, or,
// when the folder cannot take it, in the user's documents folder, with the
// log lines of each step. Nothing when neither could be written.
std::optional<Saved> SaveWithFallback(const LogLine& log, const QString& folder, const QString& name,
                                      qsizetype rows, const std::function<qsizetype(const QString&)>& write,
                                      const QString& lost) {
    // A file of an earlier run in the same second keeps its rows: this one takes the next free name.
    QString path;
    std::optional<lib::Failure> failure;
    try {
        path = ClaimFreeName(folder, name);
    } catch (const lib::Failure& claim) {
        failure = claim;
    }
    // The whole path: the user finds the file without knowing the folder.
    log(QStringLiteral("Сохраняем вакансии (%1) в файл Excel: %2")
            .arg(rows)
            .arg(QDir::toNativeSeparators(
                QFileInfo(path.isEmpty() ? QDir(folder).filePath(name) : path).absoluteFilePath())));

    qsizetype count = 0;
    if (!failure) {
        try {
            count = write(path);
        } catch (const lib::Failure& error) {
            failure = error;
        }
    }
    if (failure) {
        // Nothing collected may be lost silently: try the user's own folder.
        log(QStringLiteral("Ошибка: ") + failure->text());
        try {
            path = ClaimFreeName(FallbackFolder(), name);
            count = write(path);
            log(QStringLiteral("Вакансии сохранены в другую папку: ") + QDir::toNativeSeparators(path));
        } catch (const lib::Failure& second) {
            log(QStringLiteral("Ошибка: ") + second.text() + lost);
            return std::nullopt;
        }
    }
    log(QStringLiteral("файл сохранен успешно"));
    return Saved{path, count};
}

// The results file in folder; its full path, empty when it could not be written.
QString SaveCsv(const scraper::ColumnLists& rows, const LogLine& log, const QString& folder) {
    const std::optional<Saved> csv = SaveWithFallback(
        log, folder, ResultsFileName(QDateTime::currentDateTime()), rows.Data_VacID.size(),
        [&](const QString& path) { return WriteResultsFile(rows, path); },
        QStringLiteral(". Вакансии не сохранены"));
    if (!csv)
        return {};
    if (csv->count > 0)
        log(QStringLiteral("Символов, которых нет в кодировке Windows-1251, заменено на \"?\": %1")
                .arg(csv->count));
    return csv->path;
}

// The workbook beside the results file; its full path, empty when it could not be written.
QString SaveXlsx(const scraper::ColumnLists& rows, const LogLine& log, const QString& csvPath) {
    const QFileInfo csvFile(csvPath);
    const std::optional<Saved> book = SaveWithFallback(
        log, csvFile.absolutePath(), XlsxPathFor(csvFile.fileName()), rows.Data_VacID.size(),
        [&](const QString& path) { return WriteXlsxFile(rows, path); },
        QStringLiteral(". Файл Excel не сохранен"));
    if (!book)
        return {};
    if (book->count > 0)
        log(QStringLiteral("Текстов длиннее %1 (больше не вмещает ячейка Excel) обрезано: %2")
                .arg(lib::CountedText(kXlsxMaxText, "знака", "знаков", "знаков"))
                .arg(book->count));
    return book->path;
}

// The employers' table at the path the user gave; the path, empty when it could not be written.
QString SaveEmployers(const scraper::ColumnLists& rows, const LogLine& log, const QString& path) {
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    try {
        const qsizetype written = WriteEmployersFile(rows, path);
        log(QStringLiteral("Работодатели (%1) сохранены в файл: %2").arg(written).arg(shown));
        return path;
    } catch (const lib::Failure& failure) {
        log(QStringLiteral("Ошибка: ") + failure.text() +
            QStringLiteral(". Таблица работодателей не сохранена"));
        // Written under another name until whole, the file of an earlier run is still there as it was.
        if (QFileInfo(path).isFile())
            log(QStringLiteral("В файле %1 осталась прежняя таблица работодателей").arg(shown));
        return {};
    }
}

// How long the export waits for the desktop's answer before it goes on.
constexpr int kOpenAnswerMs = 2000;

// Logs the opening and hands the file to the desktop. A desktop without a
// program for it is said in the log, in its place among the run's lines when
// the desktop answers while the export waits (on a worker; the window never
// waits), else through late once it answers.
void OpenResultsFile(const LogLine& log, const LogLine& late, const QString& path) {
    log(QStringLiteral("открываем файл с результатами"));
    const auto said = [late, path](Opened opened) {
        if (opened == Opened::NoProgram && late)
            late(FileNotOpenedText(path));
    };
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return OpenWithDesktop(path, said);
    if (OpenWithDesktopWaiting(path, kOpenAnswerMs, said) == Opened::NoProgram)
        log(FileNotOpenedText(path));
}

// The workbook opens as it is in any spreadsheet, the CSV only with the right
// import settings: the workbook is the one opened when there is one.
QString ShownFile(const SavedResults& saved) {
    return saved.xlsx.isEmpty() ? saved.csv : saved.xlsx;
}

} // namespace

SavedResults SaveResults(const scraper::ColumnLists& rows, const LogLine& line, const QString& folder,
                         bool open, bool xlsx, const QString& employers, const LogLine& late) {
    SavedResults saved{SaveCsv(rows, line, folder), {}, {}};
    if (saved.csv.isEmpty())
        return saved;
    if (xlsx)
        saved.xlsx = SaveXlsx(rows, line, saved.csv);
    if (!employers.isEmpty())
        saved.employers = SaveEmployers(rows, line, employers);
    if (open)
        OpenResultsFile(line, late, ShownFile(saved));
    return saved;
}

} // namespace output
