// A run kept in the store as it goes: the glue between a job and the store,
// used by the window and the runner alike.
#pragma once

#include "scraper/scraper.h"
#include "store/vacancystore.h"

#include <memory>

namespace store {

// Hooks the job to the store: every page kept as soon as its last item is
// done, the run's end marked in its closing sequence. The job keeps the store
// for as long as it lives. Run 0 (the store could not begin it) and every
// failure of the store make the run go on without it, its first page saying why.
void KeepRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, qint64 run);

// Makes the job go on with an unfinished run: its rows so far, the page due
// next, its settings' known ids; the caller has set the controls to its settings.
void ContinueRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, const UnfinishedRun& run);

// Whether a run that ended so is finished rather than left to be continued:
// it reached its last page or was stopped. hasProgress: it went on from pages
// kept before, which one that could not start leaves to be continued.
bool EndsFinished(const scraper::RunOutcome& outcome, bool hasProgress);

// What the offer to continue a run adds to its count: empty for a run cut
// short, else that its store failed and its results file holds every row.
QString UnfinishedNote(const UnfinishedRun& run);

// Why a run begun through a proxy is not continued without one: from the
// user's own address it would show the board who has been collecting.
inline const QString kResumeNeedsProxyMessage =
    QStringLiteral("Прерванный сбор шёл через прокси: укажите прокси, чтобы продолжить");

// The line a resumed run's log begins with.
QString ResumeNote(const UnfinishedRun& run);

} // namespace store
