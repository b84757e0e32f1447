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

namespace {

// Lines are gathered in a buffer of this size and written whenever it fills.
constexpr qsizetype kWriteBuffer = 1024;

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
    QString field = value;
    field.replace(u'"', QLatin1String("\"\""));
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    if (!field.isEmpty() && kFormulaStarts.contains(field.front()))
        field.prepend(u'\'');
    return u'"' + field + u'"';
}

QString CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u';';
        line += CsvField(fields.at(i));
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
    return {job.Data_VacUrl.at(i),
            job.Data_VacName.at(i),
            job.Data_Company.at(i),
            job.Data_Salary.at(i),
            job.Data_VacID.at(i),
            job.Data_Added.at(i),
            job.Data_Refreshed.at(i),
            job.Data_BusyType.at(i),
            NullToEmpty(job.Data_Place.at(i)),
            job.Data_Descr.at(i),
            job.Data_PersonalTraits.at(i),
            NullToEmpty(job.Data_Contact.at(i)),
            NullToEmpty(job.Data_Email.at(i)),
            job.Data_Phones.at(i)};
}

qsizetype WriteResultsFile(const TScraper& job, const QString& path) {
    BufferedFile file(path);
    qsizetype replaced = 0;
    qsizetype lineReplaced = 0;
    file.write(enc::toCp1251(CsvLine(ResultsHeader()), &lineReplaced));
    replaced += lineReplaced;
    for (qsizetype i = 0; i < job.Data_VacID.size(); ++i) {
        file.write(enc::toCp1251(CsvLine(ResultsRow(job, i)), &lineReplaced));
        replaced += lineReplaced;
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
