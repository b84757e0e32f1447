// A run kept in the store as it goes: the glue between a job and the store,
// used by the window and the runner alike.
#pragma once

#include "store/vacancystore.h"

#include <memory>

class TScraper;

namespace store {

// Hooks the job to the store: every page kept as soon as its last item is
// done, the run marked finished when it reaches its closing sequence. The job
// keeps the store for as long as it lives.
void KeepRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, qint64 run);

// Makes the job go on with an unfinished run: its rows so far, the page due
// next, its settings' known ids; the caller has set the controls to its settings.
void ContinueRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, const UnfinishedRun& run);

// The line a resumed run's log begins with.
QString ResumeNote(const UnfinishedRun& run);

} // namespace store
