#include "output/runlog.h"

#include "lib/encoding.h"
#include "lib/failure.h"
#include "scraper/scraper.h"

#include <QCoreApplication>
#include <QDir>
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

QString OutputFolder(const TScraper& job) {
    const QString dir = job.OutputDir.isEmpty() ? QCoreApplication::applicationDirPath() : job.OutputDir;
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

} // namespace output

using namespace output;

void SaveRunLog(TScraper& job) {
    const QString name = RunLogFileName(TickCountMs());
    scraper::AppendLogLine(job.LogsMemo, QStringLiteral(": Лог записан в файл ") + name);
    if (!job.LogsMemo)
        return;
    try {
        lib::enc::writeTextFileLines(OutputFolder(job) + name, job.LogsMemo->toPlainText().split(u'\n'));
    } catch (const lib::Failure& failure) {
        scraper::AppendLogLine(job.LogsMemo, QStringLiteral(": Ошибка: ") + failure.text());
    }
}
