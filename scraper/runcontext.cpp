/*
 * Connects a run to its job and fetcher: settings, log lines, error counts and statuses go through
 * the job, pages through the fetcher. ReportError and Get share again_: a failure that holds up
 * one request alone leaves its URL and pause there, and the next Get uses them up. Stops and halts
 * leave as exceptions, so callers must let StopRequested and RunHalted through.
 */
#include "scraper/runcontext.h"

#include "contacts/finder.h"
#include "contacts/phones.h"
#include "scraper/scraper.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace scraper {

// asksAhead_ reads the member, since the parameter is empty once moved from; fetcher_ must
// therefore stay declared before it.
RunContext::RunContext(TScraper& job, std::shared_ptr<TFetcher> fetcher)
    : job_(job), fetcher_(std::move(fetcher)), asksAhead_(fetcher_->connections() > 1),
      contacts_(std::make_unique<contacts::ContactFinder>()) {}

RunContext::~RunContext() = default;

RunSettings RunContext::settings() const {
    return job_.Settings();
}

void RunContext::Log(const QString& text) const {
    job_.AddLogLine(text);
}

void RunContext::LogError(const QString& text) const {
    job_.Count([](RunCounts& counts) { ++counts.errors; });
    Log(QStringLiteral("Ошибка: ") + text);
}

void RunContext::ReportError(const lib::Failure& failure, const AskedFor& asked,
                             const std::optional<FailedRequest>& request) const {
    job_.Count([](RunCounts& counts) { ++counts.errors; });
    const std::optional<Halt> halt = HaltOf(failure, asked);
    // A halt takes precedence: even a failure of one request then ends the run instead of setting
    // a retry.
    if (!halt && request && ErrorWaitOf(failure.info(), fetcher_->inFlight()) == ErrorWait::Request) {
        job_.ReportStatus(JobStatus::failedAlone(failure.text(), failure.info(), request->shown));
        // Asked for at the next attempt, if one comes: the last has none.
        again_.emplace(request->url,
                       std::chrono::milliseconds(ErrorPauseMs(failure.info(), job_.ErrorPauseMs)));
        return;
    }
    // Reported before the throw below, which would otherwise skip it.
    job_.ReportStatus(JobStatus::failed(halt ? halt->report : failure.text(), failure.info(),
                                        halt ? halt->sentence : QString()));
    if (halt)
        throw RunHalted{halt->sentence};
}

void RunContext::StopCheck() const {
    if (job_.isInterruptionRequested())
        throw StopRequested{};
}

QByteArray RunContext::Get(const QString& url, AheadRequests* ahead,
                           const std::function<void()>& meanwhile) const {
    std::vector<TFetcher::Ticket> stale;
    const std::optional<TFetcher::Ticket> early = ahead ? ahead->claim(url, stale) : std::nullopt;
    // A request that waits out its own pause is asked for again at its own next turn only.
    const std::optional<std::pair<QString, std::chrono::milliseconds>> again =
        std::exchange(again_, std::nullopt);
    // The exchange has already emptied again_, so if another URL comes first, the pause is lost
    // and the failed one is later asked for normally.
    const bool retry = again && !early && again->first == url;
    for (const TFetcher::Ticket ticket : stale)
        fetcher_->drop(ticket);
    // Holds before any new request is queued here; stale tickets are already dropped by then.
    job_.HoldWhilePaused();
    if (early)
        return fetcher_->take(*early).body;
    if (!retry)
        return fetcher_->take(fetcher_->request(url, TFetcher::Place::Front)).body;
    const TFetcher::Ticket ticket = fetcher_->requestAgain(url, again->second);
    if (meanwhile) {
        quint64 answers = 0;
        // Runs meanwhile at least once, then again each time waitAnswer returns false.
        do
            meanwhile();
        while (!fetcher_->waitAnswer(ticket, answers));
    }
    return fetcher_->take(ticket).body;
}

void RunContext::FindContacts(VacancyRecord& record, const QStringList& cardPhones,
                              bool fromDescription) const {
    // Email and Descr must be filled in before this call.
    const contacts::VacancyContacts found =
        contacts_->find(cardPhones, record.Email, record.Descr, fromDescription);
    record.PhoneList = contacts::EncodePhones(found.phones);
    record.DescrEmails = found.descriptionEmails.join(QLatin1String("; "));
}

} // namespace scraper
