#include "results.h"

#include "encoding.h"
#include "extract.h"
#include "failure.h"
#include "runlog.h"
#include "scraper.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <array>
#include <utility>

namespace {

// Lines are gathered in a buffer of this size and written whenever it fills.
constexpr qsizetype kWriteBuffer = 1024;

// The fourteen columns in file order; true where "null" is written as an empty field.
constexpr std::array<std::pair<QStringList TScraper::*, bool>, 14> kColumns = {{
    {&TScraper::Data_VacUrl, false},
    {&TScraper::Data_VacName, false},
    {&TScraper::Data_Company, false},
    {&TScraper::Data_Salary, false},
    {&TScraper::Data_VacID, false},
    {&TScraper::Data_Added, false},
    {&TScraper::Data_Refreshed, false},
    {&TScraper::Data_BusyType, false},
    {&TScraper::Data_Place, true},
    {&TScraper::Data_Descr, false},
    {&TScraper::Data_PersonalTraits, false},
    {&TScraper::Data_Contact, true},
    {&TScraper::Data_Email, true},
    {&TScraper::Data_Phones, false},
}};

const QString kFormulaStarts = QStringLiteral("=+-@\t\r");

void AppendCsvField(QString& line, const QString& value) {
    line += u'"';
    if (!value.isEmpty() && kFormulaStarts.contains(value.front()))
        line += u'\'';
    if (value.contains(u'"'))
        line += QString(value).replace(u'"', QLatin1String("\"\""));
    else
        line += value;
    line += u'"';
}

// Windows-1251 through a table of every UTF-16 code unit, filled once from
// the system's conversion: the same bytes and the same count of replaced
// characters as enc::toCp1251, without opening a converter for every line.
class Cp1251Table {
public:
    static const Cp1251Table& instance() {
        static const Cp1251Table table;
        return table;
    }

    // Appends text's bytes to out; a character the code page lacks (a
    // surrogate pair is one) becomes '?'. Returns how many were replaced.
    qsizetype append(QByteArray& out, QStringView text) const {
        qsizetype replaced = 0;
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* to = out.data() + start;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const qint16 byte = byte_[c];
            if (byte >= 0) {
                *to++ = static_cast<char>(byte);
                continue;
            }
            *to++ = '?';
            ++replaced;
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        }
        out.resize(to - out.data());
        return replaced;
    }

private:
    Cp1251Table() {
        // A single-byte code page maps one to one: its 256 bytes decoded give
        // every character it has (U+FFFD where a byte stands for none).
        byte_.fill(-1);
        QByteArray bytes(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            bytes[b] = static_cast<char>(b);
        const QString chars = enc::fromCp1251(bytes);
        for (qsizetype b = 0; b < chars.size() && b < 256; ++b)
            if (chars[b] != QChar::ReplacementCharacter)
                byte_[chars[b].unicode()] = static_cast<qint16>(b);
    }

    std::array<qint16, 0x10000> byte_;
};

class BufferedFile {
public:
    explicit BufferedFile(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Failure(QStringLiteral("не удалось создать файл %1: %2").arg(path, file_.errorString()));
        buffer_.reserve(kWriteBuffer);
    }

    void write(const QByteArray& bytes) {
        qsizetype from = 0;
        while (from < bytes.size()) {
            const qsizetype n = std::min(kWriteBuffer - buffer_.size(), bytes.size() - from);
            buffer_.append(bytes.constData() + from, n);
            from += n;
            if (buffer_.size() == kWriteBuffer)
                flush();
        }
    }

    void close() {
        flush();
        if (!file_.flush())
            fail();
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            fail();
    }

private:
    void flush() {
        if (!buffer_.isEmpty() && file_.write(buffer_) != buffer_.size())
            fail();
        buffer_.clear();
    }
    [[noreturn]] void fail() {
        const QString reason = file_.errorString();
        file_.close();
        // A cut file would pass for the whole export.
        file_.remove();
        throw Failure(QStringLiteral("не удалось записать файл %1: %2").arg(file_.fileName(), reason));
    }

    QFile file_;
    QByteArray buffer_;
};

} // namespace

QString ResultsFileName(const QDateTime& now) {
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("results-%.4d%.2d%.2d%.2d%.2d%.2d.csv", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

QString CsvField(const QString& value) {
    QString field;
    AppendCsvField(field, value);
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
    return {QStringLiteral("URL"),       QStringLiteral("Вакансия"),        QStringLiteral("Компания"),
            QStringLiteral("Зарплата"),  QStringLiteral("Вакансия №"),      QStringLiteral("Добавлена"),
            QStringLiteral("Обновлена"), QStringLiteral("Занятость"),       QStringLiteral("Место работы"),
            QStringLiteral("Описание"),  QStringLiteral("Личные качества"), QStringLiteral("Контакт"),
            QStringLiteral("Email"),     QStringLiteral("Телефоны")};
}

QStringList ResultsRow(const TScraper& job, qsizetype i) {
    QStringList row;
    row.reserve(qsizetype(kColumns.size()));
    for (const auto& [column, nullToEmpty] : kColumns) {
        const QString& value = (job.*column).at(i);
        row.append(nullToEmpty ? NullToEmpty(value) : value);
    }
    return row;
}

qsizetype WriteResultsFile(const TScraper& job, const QString& path) {
    // One line and its bytes at a time, in buffers kept from row to row.
    const Cp1251Table& cp1251 = Cp1251Table::instance();
    BufferedFile file(path);
    QByteArray bytes;
    qsizetype replaced = cp1251.append(bytes, CsvLine(ResultsHeader()));
    file.write(bytes);
    QString line;
    for (qsizetype i = 0; i < job.Data_VacID.size(); ++i) {
        line.resize(0);
        for (const auto& [column, nullToEmpty] : kColumns) {
            if (!line.isEmpty())
                line += u';';
            const QString& value = (job.*column).at(i);
            AppendCsvField(line, nullToEmpty ? NullToEmpty(value) : value);
        }
        line += QLatin1String("\r\n");
        bytes.resize(0);
        replaced += cp1251.append(bytes, line);
        file.write(bytes);
    }
    file.close();
    return replaced;
}

QString SaveResultsCsv(TScraper& job) {
    const QString name = ResultsFileName(QDateTime::currentDateTime());
    AppendLogLine(
        job,
        QStringLiteral(": Сохраняем вакансии (%1) в файл Excel: %2").arg(job.Data_VacID.size()).arg(name));

    QString path = OutputFolder(job) + name;
    qsizetype replaced = 0;
    try {
        replaced = WriteResultsFile(job, path);
    } catch (const Failure& failure) {
        // Nothing collected may be lost silently: try the user's own folder.
        AppendLogLine(job, QStringLiteral(": Ошибка: ") + failure.text());
        QString fallback = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (fallback.isEmpty() || !QDir().mkpath(fallback))
            fallback = QDir::homePath();
        path = QDir(fallback).filePath(name);
        try {
            replaced = WriteResultsFile(job, path);
            AppendLogLine(job, QStringLiteral(": Вакансии сохранены в другую папку: ") +
                                   QDir::toNativeSeparators(path));
        } catch (const Failure& second) {
            AppendLogLine(job, QStringLiteral(": Ошибка: ") + second.text() +
                                   QStringLiteral(". Вакансии не сохранены"));
            return {};
        }
    }
    AppendLogLine(job, QStringLiteral(": файл сохранен успешно"));
    if (replaced > 0)
        AppendLogLine(
            job, QStringLiteral(": Символов, которых нет в кодировке Windows-1251, заменено на \"?\": %1")
                     .arg(replaced));
    AppendLogLine(job, QStringLiteral(": открываем файл с результатами"));
    if (job.OpenResults)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return path;
}
