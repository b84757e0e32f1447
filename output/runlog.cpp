#include "output/runlog.h"

#include "lib/encoding.h"
#include "lib/failure.h"
#include "scraper/scraper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <chrono>

namespace output {

QString RunLogFileName(qint64 tickMs) {
    // The counter is 32 bits wide and printed signed, as the system's tick count is.
    const auto ticks = static_cast<qint32>(static_cast<quint32>(tickMs));
    return QStringLiteral("log-%1.txt").arg(ticks);
}

qint64 TickCountMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString NumberedName(const QString& name, int n) {
    if (n <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral("-%1").arg(n);
    return dot <= 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

QString ClaimFreeFile(const QString& folder, const QString& name) {
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    for (int n = 1;; ++n) {
        QFile file(dir + NumberedName(name, n));
        // Created only when it does not exist, in one step: no other writer can slip in between.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (!file.exists() || n == 9999)
            throw lib::Failure(
                QStringLiteral("не удалось создать файл %1: %2").arg(file.fileName(), file.errorString()));
    }
}

QString OutputFolder(const TScraper& job) {
    const QString dir = job.OutputDir.isEmpty() ? QCoreApplication::applicationDirPath() : job.OutputDir;
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

} // namespace output

using namespace output;

void SaveRunLog(TScraper& job) {
    const QString name = RunLogFileName(TickCountMs());
    QString path = OutputFolder(job) + name;
    bool claimed = false;
    try {
        path = ClaimFreeFile(OutputFolder(job), name);
        claimed = true;
    } catch (const lib::Failure&) {
        // The write below fails the same way and is reported.
    }
    scraper::AppendLogLine(job.LogsMemo,
                           QStringLiteral(": Лог записан в файл ") + QFileInfo(path).fileName());
    if (!job.LogsMemo)
        return;
    try {
        lib::enc::writeTextFileLines(path, job.LogsMemo->toPlainText().split(u'\n'));
    } catch (const lib::Failure& failure) {
        // An empty file would pass for the run's log.
        if (claimed)
            QFile::remove(path);
        scraper::AppendLogLine(job.LogsMemo, QStringLiteral(": Ошибка: ") + failure.text());
    }
}
