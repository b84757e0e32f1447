#include "scraper/planrun.h"

#include "scraper/pageloop.h"
#include "scraper/paging.h"
#include "scraper/runcontext.h"
#include "scraper/scraper.h"

namespace scraper {

bool PlanRun::Run(const QString& startUrl) {
    TScraper& job = run_.job();
    const RunSettings s = run_.settings();
    if (!s.split || s.mode == Mode::Company)
        return pages_.Run(startUrl, job.ResumeUrl);

    std::optional<QString> resumeUrl = job.ResumeUrl;
    const bool resumed = job.ResumeUrl.has_value();
    if (job.ResumeUrl && !job.PlanState.isEmpty())
        plan_ = QueryPlan::FromText(job.PlanState, job.Catalogue);
    if (!plan_) {
        // The whole query first: its first page says whether it must be split.
        pages_.Drive({[this](const ListingNumbers& n) { return Counted(0, n.count, n.limit); }, -1, nullptr,
                      [this, &s] { return NextStart(0, s); }});
        if (!pages_.Run(startUrl, resumeUrl))
            return false;
        if (!plan_)
            return true;
        resumeUrl.reset();
        plan_->Finish(0);
        Keep();
    }
    // What the rows already hold, found again, is passed over.
    for (const QString& id : job.Data_VacID)
        seen_.insert(id);
    for (int node = plan_->due(); node >= 0; node = plan_->due()) {
        ShowPlanProgress();
        const PlanNode& n = plan_->nodes()[static_cast<std::size_t>(node)];
        // A sub-query resumed past its first page goes as far as that page
        // decided: the other order its share, any other as far as the cap lets.
        const qint64 reach = resumeUrl && n.count >= 0 && n.reach > 0 ? n.reach : -1;
        pages_.Drive({[this, node](const ListingNumbers& numbers) {
                          return Counted(node, numbers.count, numbers.limit);
                      },
                      reach, &seen_, [this, node, &s] { return NextStart(node, s); },
                      plan_->nodes().front().count});
        if (!pages_.Run(plan_->StartUrl(node, s, job.Board.SiteRoot, job.Board.ApiRoot), resumeUrl))
            return false;
        resumeUrl.reset();
        plan_->Finish(node);
        Keep();
    }
    ShowPlanProgress();
    // The rows of the whole run, a resumed one's earlier pages too.
    std::optional<qint64> goneThrough;
    if (!resumed) {
        const RunCounts counts = job.Counts();
        goneThrough = qint64{counts.kept} + counts.filteredOut + counts.known;
    }
    for (const QString& line : plan_->ClosingLines(job.Data_VacID.size(), goneThrough))
        run_.Log(line);
    return true;
}

qint64 PlanRun::Counted(int node, qint64 count, qint64 limit) {
    TScraper& job = run_.job();
    if (node == 0) {
        // Within reach of one query: today's run, without a plan.
        if (!OffsetCapNotice(count, limit, job.OffsetCap))
            return -1;
        plan_.emplace(run_.settings(), job.Catalogue, ReachableCount(limit, job.OffsetCap));
    }
    const NodeDecision decision = plan_->Counted(node, count);
    for (const QString& line : decision.lines)
        run_.Log(line);
    Keep();
    if (node > 0)
        ShowPlanProgress();
    return decision.reach;
}

// The first page of the node due after this one: the next in the plan, as
// every node before this one is done and its own parts follow it.
QString PlanRun::NextStart(int node, const RunSettings& s) const {
    if (!plan_ || node + 1 >= static_cast<int>(plan_->nodes().size()))
        return {};
    const TScraper& job = run_.job();
    return plan_->StartUrl(node + 1, s, job.Board.SiteRoot, job.Board.ApiRoot);
}

// The plan goes to the store with the next page.
void PlanRun::Keep() {
    run_.job().PlanState = plan_->ToText();
}

void PlanRun::ShowPlanProgress() const {
    run_.job().ShowStagesProgress(plan_->done(), plan_->planned());
}

} // namespace scraper
