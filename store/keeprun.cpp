#include "store/keeprun.h"

#include "lib/failure.h"
#include "scraper/scraper.h"

namespace store {

void KeepRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, qint64 run) {
    job.KeepPage = [store, run](const TScraper& kept, qsizetype firstRow, const QString& nextUrl) {
        try {
            store->commitPage(run, kept, firstRow, nextUrl);
            return QString();
        } catch (const lib::Failure& failure) {
            return failure.text();
        }
    };
    job.RunClosed = [store, run](TScraper&) { store->finishRun(run, QDateTime::currentDateTime()); };
    job.KnownIds = store->knownIds(run);
}

void ContinueRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, const UnfinishedRun& run) {
    store->loadRows(run.id, job);
    job.ResumeUrl = run.nextUrl;
    KeepRunIn(job, store, run.id);
}

QString ResumeNote(const UnfinishedRun& run) {
    return QStringLiteral("Продолжаем прерванный сбор от %1: в нём уже %2 вакансий")
        .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
        .arg(run.vacancies);
}

} // namespace store
