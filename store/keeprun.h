// A run kept in the store as it goes: what the store does with a run's
// pages and its end, used by the window and the runner alike.
#pragma once

#include "scraper/columns.h"
#include "scraper/runresult.h"
#include "store/vacancystore.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace store {

// What the store does in one run: keep every page as soon as its last item
// is done (returns why it could not, empty when it did), mark the run's end in
// its closing sequence; the ids earlier runs kept, for a run of new ones
// only; and for a continued run, the page due next.
struct RunHooks {
    std::function<QString(const scraper::ColumnLists& rows, qsizetype firstRow, const QString& nextUrl)>
        keepPage;
    // rowsLost: the run's rows were collected and no file took them.
    std::function<void(const scraper::RunOutcome& outcome, bool rowsLost)> runClosed;
    // The plan of sub-queries changed: kept with the next page.
    std::function<void(const QString& plan)> notePlan;
    QSet<QString> knownIds;
    std::optional<QString> resumeUrl;
    // A continued run's plan of sub-queries as its last page kept it; empty: none.
    QString resumePlan;
};

// A new run kept in the store, which the hooks keep for as long as they live.
// Run 0 (the store could not begin it) and every failure of the store make
// the run go on without it, its first page saying why.
RunHooks KeepRun(const std::shared_ptr<TVacancyStore>& store, qint64 run);
// An unfinished run going on: its rows so far appended to rows, the page due
// next, its settings' known ids.
RunHooks ContinueRun(const std::shared_ptr<TVacancyStore>& store, const UnfinishedRun& run,
                     scraper::ColumnLists& rows);
// The state a run that ended so takes. before: the state of the run it
// continued (none: a new run), which one that could not start keeps;
// keptPage: it handed a page to the store; rowsLost: its rows were collected
// and no file took them.
RunState EndState(const scraper::RunOutcome& outcome, std::optional<RunState> before, bool keptPage,
                  bool rowsLost);

// What the offer to continue a run adds to its count: empty for a run cut
// short or stopped, else that its store failed and its results file holds
// every row, or that its rows were saved nowhere.
QString UnfinishedNote(const UnfinishedRun& run);

// Why a run begun through a proxy is not continued without one: from the
// user's own address it would show the board who has been collecting.
inline const QString kResumeNeedsProxyMessage =
    QStringLiteral("Прерванный сбор шёл через прокси: укажите прокси, чтобы продолжить");

// What a run collects, in a few words for the user: the categories' names
// (or the company), the keyword, the period, the employer type when not any,
// cards and only-new when on: "Продажи, Кассир; неделя; с карточками".
QString RunDescription(const scraper::RunSettings& settings);

// The question that offers to continue a run, naming it by its start and its settings.
QString ContinueQuestion(const UnfinishedRun& run);

// The line a resumed run's log begins with.
QString ResumeNote(const UnfinishedRun& run);

} // namespace store
