// The bridge between the job's worker and the window: the calls the worker
// makes onto the UI thread, and the six methods that run there.
#include "scraper/scraper.h"

#include "lib/logtime.h"
#include "scraper/answers.h"
#include "scraper/jobsettings.h"
#include "scraper/uithread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace scraper {

void AppendLogLine(QPlainTextEdit* pane, const QString& text) {
    if (pane)
        pane->appendPlainText(lib::LogTimestamp() + text);
}

QString ProgressTip(int position, int maximum) {
    return QStringLiteral("%1 из %2, осталось %3").arg(position).arg(maximum).arg(maximum - position);
}

} // namespace scraper

void TScraper::Synchronize(void (TScraper::*method)()) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        (this->*method)();
        return;
    }
    // A held job changes nothing in the window until it is resumed.
    HoldWhilePaused();
    std::exception_ptr error;
    scraper::InvokeOnUiThread(
        [this, method, &error] {
            try {
                (this->*method)();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
    // The status handler may have paused the job for an error.
    HoldWhilePaused();
}

void TScraper::PostAddLogLine() {
    HoldWhilePaused();
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        SyncAddLogLine();
        return;
    }
    // The stamp shows whole seconds, and a run logs many lines within one.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampSecond_) {
        stampSecond_ = second;
        stamp_ = lib::LogTimestamp(QDateTime::fromSecsSinceEpoch(second));
    }
    // The same receiver as Synchronize: one queue, so posted and waiting calls
    // run in the order the worker made them.
    scraper::InvokeOnUiThread(
        [this, line = stamp_ + QLatin1String(": ") + LogMessageText] {
            if (LogsMemo)
                LogsMemo->appendPlainText(line);
        },
        Qt::QueuedConnection);
}

// ---- the six methods that run on the UI thread ----

void TScraper::SyncAddLogLine() {
    scraper::AppendLogLine(LogsMemo, QLatin1String(": ") + LogMessageText);
}

namespace {

void ShowProgress(QProgressBar* bar, qint32 position, qint32 maximum) {
    if (!bar)
        return;
    const int max = std::max(0, maximum);
    const int pos = std::clamp(position, 0, max);
    bar->setMaximum(max);
    bar->setValue(pos);
    bar->setToolTip(scraper::ProgressTip(pos, max));
}

} // namespace

void TScraper::SyncShowProgress() {
    // The UI thread's event loop runs between calls, so the window repaints
    // and answers its buttons without a nested message loop here.
    ShowProgress(ProgressBar, ProgressBarPosition, ProgressBarMax);
}

void TScraper::SyncShowStagesProgress() {
    ShowProgress(StagesProgressBar, StagesProgressBarPosition, StagesProgressBarMax);
}

void TScraper::SyncArmResumeTimer() {
    if (!ResumeTimer)
        return;
    ResumeTimer->setInterval(pauseMs_);
    ResumeTimer->start();
}

void TScraper::SyncSetBusy() {
    if (CursorHourGlass) {
        if (LogsMemo)
            LogsMemo->clear();
        if (!OpeningNote.isEmpty())
            scraper::AppendLogLine(LogsMemo, QLatin1String(": ") + OpeningNote);
        scraper::AppendLogLine(LogsMemo, QStringLiteral(": Начинаем работу."));
        scraper::SetRunControlsEnabled(*this, false);
        return;
    }
    scraper::AppendLogLine(LogsMemo, QStringLiteral(": Работа завершена"));
    // The controls come back even when the log file cannot be written.
    std::exception_ptr error;
    if (SaveRunLog) {
        try {
            SaveRunLog(*this);
        } catch (...) {
            error = std::current_exception();
        }
    }
    // The mode buttons as they are now, not as they were at the start.
    scraper::SetRunControlsEnabled(*this, true);
    if (error)
        std::rethrow_exception(error);
}

void TScraper::SyncReportStatus() {
    if (Status.kind == scraper::JobStatus::Kind::Failed) {
        scraper::AppendLogLine(LogsMemo, QStringLiteral(": Ошибка: ERROR_") + Status.report);
        if (!Status.halt.isEmpty()) {
            scraper::AppendLogLine(LogsMemo, QStringLiteral(": Повтор не поможет, работа остановлена"));
            return;
        }
        pauseMs_ = scraper::ErrorPauseMs(Status.failure, ErrorPauseMs);
        scraper::AppendLogLine(
            LogsMemo,
            QStringLiteral(": Включаем паузу на %1 секунд").arg(QString::number(pauseMs_ / 1000.0)));
        SyncArmResumeTimer();
        Suspend();
        emit errorPaused();
        return;
    }
    if (!Data_VacID.isEmpty()) {
        scraper::AppendLogLine(LogsMemo, QStringLiteral(": Сбор данных завершен"));
        if (SaveResultsCsv)
            SaveResultsCsv(*this);
    }
}
