// Runs one job against a local board the way the window does: hands over a
// set of controls, plays the resume timer and the stop button, and keeps what
// the job exported and logged.
#pragma once

#include "board.h"
#include "jobcontrols.h"
#include "logtime.h"
#include "scraper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

struct Collected {
    QStringList VacUrl, Cats, VacName, Company, Salary, VacID, Added, Refreshed, Views, BusyType, Place,
        Descr, PersonalTraits, Contact, Email, Site, Phones;
};

class JobRun {
public:
    explicit JobRun(const board::Server& server)
        : JobRun(QString::fromStdString(server.baseUrl()), QString::fromStdString(server.caFile())) {}

    // Both roots at base; caFile trusted besides the system's roots.
    JobRun(const QString& base, const QString& caFile) {
        boardConfig.SiteRoot = boardConfig.ApiRoot = base;
        boardConfig.CaFile = caFile;
        QObject::connect(&controls.ResumeTimer, &QTimer::timeout, [this] {
            controls.ResumeTimer.stop();
            if (job && !job->Finished() && job->Suspended()) {
                job->Resume();
                controls.LogsMemo.appendPlainText(LogTimestamp() + ": Отключаем паузу, продолжаем работу");
            }
        });
    }

    void start(int errorPauseMs = 30) {
        job = TScraper::Create();
        controls.handOver(*job);
        job->CityID = cityId;
        job->Board = boardConfig;
        job->Http.caFile = boardConfig.CaFile;
        job->Http.readTimeoutMs = readTimeoutMs;
        job->ErrorPauseMs = errorPauseMs;
        job->OpenResults = false;
        job->SaveResultsCsv = [this](TScraper& j) {
            exported = true;
            data = {j.Data_VacUrl, j.Data_Cats,  j.Data_VacName,        j.Data_Company, j.Data_Salary,
                    j.Data_VacID,  j.Data_Added, j.Data_Refreshed,      j.Data_Views,   j.Data_BusyType,
                    j.Data_Place,  j.Data_Descr, j.Data_PersonalTraits, j.Data_Contact, j.Data_Email,
                    j.Data_Site,   j.Data_Phones};
            listSizes.clear();
            for (const QStringList* l :
                 {&j.Data_VacUrl, &j.Data_Cats, &j.Data_VacName, &j.Data_Company, &j.Data_Salary,
                  &j.Data_VacID, &j.Data_Added, &j.Data_Refreshed, &j.Data_Views, &j.Data_BusyType,
                  &j.Data_Place, &j.Data_Descr, &j.Data_PersonalTraits, &j.Data_Contact, &j.Data_Email,
                  &j.Data_Site, &j.Data_Phones})
                listSizes.append(l->size());
        };
        job->SaveRunLog = [this](TScraper&) { logSaved = true; };
        QObject::connect(job.data(), &TScraper::errorPaused, [this] { ++errorPauses; });
        if (beforeStart)
            beforeStart(*job);
        job->Resume();
    }

    // The stop button: a held job is resumed first.
    void stop() {
        if (!job || job->Finished())
            return;
        if (job->Suspended())
            job->Resume();
        job->Terminate();
    }

    // Waits for the closing sequence and for the job to release itself.
    bool waitEnd(int timeoutMs = 60000) {
        return WaitFor([this] { return job.isNull(); }, timeoutMs);
    }

    // Log lines without their date and time.
    QStringList log() const {
        QStringList lines;
        for (const QString& line : controls.logLines()) {
            const qsizetype at = line.indexOf(QLatin1String(": "));
            lines.append(at < 0 ? line : line.mid(at + 2));
        }
        return lines;
    }

    JobControls controls;
    BoardConfig boardConfig;
    QString cityId;
    int readTimeoutMs = 30000;
    // Last settings of the job before its thread starts.
    std::function<void(TScraper&)> beforeStart;
    QPointer<TScraper> job;
    bool exported = false;
    bool logSaved = false;
    int errorPauses = 0;
    Collected data;
    QList<qsizetype> listSizes;
};
