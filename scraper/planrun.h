// A search run, split into the plan's sub-queries when it finds more than one
// query reaches: one page loop per sub-query, in the plan's order, every
// vacancy kept once. Worker thread.
#pragma once

#include "scraper/queryplan.h"

#include <QSet>
#include <QString>

#include <optional>

namespace scraper {

class PageLoop;
class RunContext;

class PlanRun {
public:
    PlanRun(const RunContext& run, PageLoop& pages) : run_(run), pages_(pages) {}

    // The run from startUrl, or from the job's resumed page and plan; false
    // when it gave up on a page. Company mode, a run that does not split and
    // a query its first page finds within reach run as one query.
    bool Run(const QString& startUrl);

private:
    // The first page's numbers of the node under way: how far to go in it.
    qint64 Counted(int node, qint64 count, qint64 limit);
    QString NextStart(int node, const RunSettings& s) const;
    void Keep();
    void ShowPlanProgress() const;

    const RunContext& run_;
    PageLoop& pages_;
    std::optional<QueryPlan> plan_;
    QSet<QString> seen_;
};

} // namespace scraper
