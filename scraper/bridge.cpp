// The bridge between the job's worker and whoever shows the run: log lines,
// the bars, the busy state and the status handler, each handed to the UI
// thread as a signal in the order the worker made it.
#include "scraper/scraper.h"

#include "lib/counted.h"
#include "lib/logtime.h"
#include "scraper/answers.h"
#include "scraper/uithread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

namespace scraper {

QString ProgressTip(int position, int maximum) {
    return QStringLiteral("%1 из %2, осталось %3").arg(position).arg(maximum).arg(maximum - position);
}

void ResumeAfterErrorPauses(TScraper& job) {
    QObject::connect(&job, &TScraper::errorPaused, &job, [job = &job](const lib::FailureInfo&, int pauseMs) {
        QTimer::singleShot(pauseMs, job, [job] { job->EndErrorPause(); });
    });
}

} // namespace scraper

namespace {

bool OnUiThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void TScraper::Post(std::function<void()> f, bool wait) {
    if (OnUiThread()) {
        f();
        return;
    }
    // One receiver for every call: posted and waiting calls run in the order
    // the worker made them.
    scraper::InvokeOnUiThread(std::move(f), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void TScraper::AddLogLine(const QString& text) {
    if (OnUiThread()) {
        emit logLine(lib::LogTimestamp() + QLatin1String(": ") + text);
        return;
    }
    // A held job changes nothing in the window until it is resumed.
    HoldWhilePaused();
    // The stamp shows whole seconds, and a run logs many lines within one.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampSecond_) {
        stampSecond_ = second;
        stamp_ = lib::LogTimestamp(QDateTime::fromSecsSinceEpoch(second));
    }
    Post([this, line = stamp_ + QLatin1String(": ") + text] { emit logLine(line); });
}

void TScraper::ShowProgress(qint32 position, qint32 maximum, bool wait) {
    HoldWhilePaused();
    progressMax_ = maximum;
    Post([this, position, maximum] { emit progressChanged(position, maximum); }, wait);
}

void TScraper::ShowStagesProgress(qint32 position, qint32 maximum, bool wait) {
    HoldWhilePaused();
    stagesMax_ = maximum;
    Post([this, position, maximum] { emit stagesProgressChanged(position, maximum); }, wait);
}

void TScraper::ShowPageDone() {
    HoldWhilePaused();
    Post([this] { emit pageDone(); });
}

void TScraper::ReportStatus(const scraper::JobStatus& status) {
    if (status.kind == scraper::JobStatus::Kind::Failed) {
        AddLogLine(QStringLiteral("Ошибка: ERROR_") + status.report);
        if (!status.halt.isEmpty()) {
            AddLogLine(QStringLiteral("Повтор не поможет, работа остановлена"));
            return;
        }
        const int pauseMs = scraper::ErrorPauseMs(status.failure, ErrorPauseMs);
        // The request waits its pause alone; the run goes on with the others.
        if (status.wait == scraper::ErrorWait::Request) {
            AddLogLine(QStringLiteral("Повторим запрос через %1: %2")
                           .arg(lib::SecondsSpanText(pauseMs / 1000.0), status.request));
            return;
        }
        AddLogLine(QStringLiteral("Включаем паузу на %1").arg(lib::SecondsSpanText(pauseMs / 1000.0)));
        StepPause(scraper::PauseEvent::ErrorPause);
        Post([this, failure = status.failure, pauseMs] { emit errorPaused(failure, pauseMs); });
        HoldWhilePaused();
        return;
    }
    if (!Data_VacID.isEmpty()) {
        AddLogLine(QStringLiteral("Сбор данных завершен"));
        if (SaveResults)
            SaveResults(*this);
    }
}
