#include "scraper/planrun.h"

#include "scraper/pageloop.h"
#include "scraper/paging.h"
#include "scraper/runcontext.h"
#include "scraper/scraper.h"

namespace scraper {

namespace {

// Whether every vacancy a query goes through is kept, but for those found twice.
bool KeepsAll(const RunSettings& s) {
    return !s.onlyNew && (s.mode != Mode::Query || s.keyword.trimmed().isEmpty());
}

} // namespace

bool PlanRun::Prepare() {
    TScraper& job = run_.job();
    const RunSettings s = run_.settings();
    resumeUrl_ = job.ResumeUrl;
    resumed_ = resumeUrl_.has_value();
    if (!resumed_ || !s.split || s.mode == Mode::Company)
        return true;
    PlanDamage damage = PlanDamage::None;
    if (!job.PlanState.isEmpty()) {
        QueryPlan::Read read = QueryPlan::FromText(job.PlanState, job.Catalogue, s);
        plan_ = std::move(read.plan);
        damage = read.damage;
    } else if (!resumeUrl_->isEmpty() &&
               BaseOfPage(*resumeUrl_) != BuildStartUrl(s, job.Board.SiteRoot, job.Board.ApiRoot)) {
        // Only the whole query's pages go without a plan.
        damage = PlanDamage::Missing;
    }
    if (plan_) {
        tallyKnown_ = plan_->tally().has_value();
        tallyBefore_ = plan_->tally().value_or(PlanTally{});
    }
    if (damage == PlanDamage::None)
        return true;
    // The plan is made again along the catalogue the first was made along.
    if (job.Catalogue.isEmpty()) {
        run_.LogError(QStringLiteral("план подзапросов прерванного сбора повреждён (%1), а каталог рубрик не "
                                     "прочитан, и составить план заново нельзя: сбор не продолжен")
                          .arg(PlanDamageText(damage)));
        return false;
    }
    run_.Log(QStringLiteral("План подзапросов прерванного сбора повреждён (%1): составляем его заново, уже "
                            "собранные вакансии пропускаем")
                 .arg(PlanDamageText(damage)));
    // The walk starts over; every vacancy it kept is passed over when found again.
    resumeUrl_.reset();
    job.PlanState.clear();
    return true;
}

bool PlanRun::Run(const QString& startUrl) {
    TScraper& job = run_.job();
    const RunSettings s = run_.settings();
    // What the rows already hold, found again, is passed over.
    for (const QString& id : job.Data_VacID)
        seen_.insert(id);
    rowsAtStart_ = job.Data_VacID.size();
    const QSet<QString>* keptBefore = seen_.isEmpty() ? nullptr : &seen_;
    const auto beforeKeep = [this] {
        if (!plan_)
            return;
        if (tallyKnown_)
            plan_->SetTally(Tally());
        Keep();
    };
    if (!s.split || s.mode == Mode::Company) {
        const std::optional<QString> resumeUrl = CheckedResume(startUrl);
        pages_.Drive({nullptr, -1, nullptr, nullptr, keptBefore, nullptr});
        return pages_.Run(startUrl, resumeUrl);
    }

    std::optional<QString> resumeUrl = resumeUrl_;
    if (!plan_) {
        // The whole query first: its first page says whether it must be split.
        resumeUrl = CheckedResume(startUrl);
        pages_.Drive({[this](const ListingNumbers& n) { return Counted(0, n.count, n.limit); }, -1, nullptr,
                      [this, &s] { return NextStart(0, s); }, keptBefore, beforeKeep});
        if (!pages_.Run(startUrl, resumeUrl))
            return false;
        if (!plan_)
            return true;
        resumeUrl.reset();
        plan_->Finish(0);
        Keep();
        for (const QString& id : job.Data_VacID)
            seen_.insert(id);
    }
    for (int node = plan_->due(); node >= 0; node = plan_->due()) {
        ShowPlanProgress();
        if (resumeUrl) {
            if (node > 0)
                run_.Log(plan_->ResumeLine(node));
            resumeUrl = CheckedResume(node);
        }
        // A node resumed has begun before (an earlier version's plan did not say where).
        if (!resumeUrl)
            plan_->Begin(node, job.Data_VacID.size(), Tally().passed());
        const PlanNode& n = plan_->nodes()[static_cast<std::size_t>(node)];
        Keep();
        // A sub-query resumed past its first page goes as far as that page
        // decided: the other order its share, any other as far as the cap lets.
        const qint64 reach = resumeUrl && n.count >= 0 && n.reach > 0 ? n.reach : -1;
        pages_.Drive({[this, node](const ListingNumbers& numbers) {
                          return Counted(node, numbers.count, numbers.limit);
                      },
                      reach, &seen_, [this, node, &s] { return NextStart(node, s); }, nullptr, beforeKeep,
                      plan_->nodes().front().count});
        if (!pages_.Run(plan_->StartUrl(node, s, job.Board.SiteRoot, job.Board.ApiRoot), resumeUrl))
            return false;
        resumeUrl.reset();
        plan_->Finish(node);
        Keep();
    }
    ShowPlanProgress();
    // The distinct vacancies the whole run went through, a resumed one's
    // earlier pages too, when the plan kept how many it passed over.
    std::optional<qint64> goneThrough;
    if (tallyKnown_)
        goneThrough = job.Data_VacID.size() + Tally().dropped;
    for (const QString& line : plan_->ClosingLines(job.Data_VacID.size(), goneThrough))
        run_.Log(line);
    return true;
}

std::optional<QString> PlanRun::CheckedResume(const QString& startUrl) {
    if (!resumeUrl_)
        return std::nullopt;
    const RunSettings s = run_.settings();
    ResumeFacts facts{*resumeUrl_, startUrl, s.mode != Mode::Company,
                      static_cast<qint64>(run_.job().Data_VacID.size()), std::nullopt};
    if (KeepsAll(s))
        facts.passed = 0;
    return Checked(facts, {});
}

std::optional<QString> PlanRun::CheckedResume(int node) {
    const TScraper& job = run_.job();
    const PlanNode& n = plan_->nodes()[static_cast<std::size_t>(node)];
    ResumeFacts facts{*resumeUrl_,
                      plan_->StartUrl(node, run_.settings(), job.Board.SiteRoot, job.Board.ApiRoot), true, 0,
                      std::nullopt};
    if (n.first >= 0) {
        facts.kept = job.Data_VacID.size() - n.first;
        if (tallyKnown_ && n.passed >= 0)
            facts.passed = tallyBefore_.passed() - n.passed;
    }
    const std::optional<QString> url = Checked(facts, n.name);
    // From here on the node's tally counts from the page it goes on from: the
    // rows kept past it are found again, and counted so.
    if (facts.passed && url && !url->isEmpty())
        tallyBefore_.twice += OffsetOfPage(url.value_or(QString())) - (facts.kept + *facts.passed);
    // A node never counted begins at its first page, which counts it.
    if (url && *url == facts.start && n.count < 0)
        return std::nullopt;
    return url;
}

std::optional<QString> PlanRun::Checked(const ResumeFacts& facts, const QString& subquery) {
    const ResumePoint point = CheckResumePoint(facts);
    if (point.fault != ResumeFault::None)
        run_.Log(ResumeFaultLine(facts, point) +
                 (subquery.isEmpty() ? QString() : QStringLiteral(" (подзапрос %1)").arg(subquery)));
    return point.url;
}

PlanTally PlanRun::Tally() const {
    const RunCounts counts = run_.job().Counts();
    return {tallyBefore_.dropped + counts.filteredOut + counts.known, tallyBefore_.twice + counts.duplicates};
}

qint64 PlanRun::Counted(int node, qint64 count, qint64 limit) {
    TScraper& job = run_.job();
    if (node == 0) {
        // Within reach of one query: today's run, without a plan.
        if (!OffsetCapNotice(count, limit, job.OffsetCap))
            return -1;
        plan_.emplace(run_.settings(), job.Catalogue, ReachableCount(limit, job.OffsetCap));
        plan_->Begin(0, rowsAtStart_, 0);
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
