// What every step of a run shares on the job's worker thread: the job it
// reports to, the settings it reads and the fetcher it asks; its log lines,
// error reports and stop checks; and the two ways a run ends early.
#pragma once

#include "lib/failure.h"
#include "scraper/answers.h"
#include "scraper/extract.h"
#include "scraper/fetcher.h"
#include "scraper/runsettings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class TScraper;

namespace contacts {
class ContactFinder;
}

namespace scraper {

// Thrown at a stop check that finds a stop request: unwinds to the closing
// sequence. Not a std::exception, and rethrown by name in every retry loop.
struct StopRequested {};

// Thrown by an error report whose failure no retry mends: unwinds to the
// closing sequence. Not a std::exception either.
struct RunHalted {
    QString sentence;
};

// Thrown once the run has kept as many vacancies as its settings' limit, its
// last page kept: the run is complete and unwinds to the closing sequence.
struct LimitReached {};

class RunContext {
public:
    RunContext(TScraper& job, std::shared_ptr<TFetcher> fetcher);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    TScraper& job() const { return job_; }
    TFetcher& fetcher() const { return *fetcher_; }
    // The settings as they are now: the mode and the filter field may change during a run.
    RunSettings settings() const;
    // Whether answers are asked for ahead of their turn (more than one request in flight).
    bool asksAhead() const { return asksAhead_; }

    // Posted, not waited for: a line per page and per card would otherwise
    // cost a round trip to the UI thread each.
    void Log(const QString& text) const;
    // An error line of the run's own; a failed request goes to ReportError.
    void LogError(const QString& text) const;
    // A request whose failure is reported: its URL, and what the log calls it.
    struct FailedRequest {
        QString url;
        QString shown;
    };
    // Paused for and tried again, unless the failure is one no retry mends:
    // then the run ends (RunHalted) with what the user must change. The pause
    // of a failed request (none: the failure was not a request's) is its own
    // while others in flight go on (ErrorWaitOf), and its next Get() asks
    // for it once the pause has passed.
    void ReportError(const lib::Failure& failure, const AskedFor& asked = {},
                     const std::optional<FailedRequest>& request = std::nullopt) const;
    // Throws StopRequested when the run was asked to stop.
    void StopCheck() const;
    // The answer for url at its turn: the one asked for ahead (none for a
    // retry), or asked for now before anything else waiting. While a request
    // asked for again waits out its own pause, meanwhile (when given) runs
    // first and then each time another answer comes.
    QByteArray Get(const QString& url, AheadRequests* ahead,
                   const std::function<void()>& meanwhile = {}) const;

    // A kept vacancy's phones as the phone library reads them and, with
    // fromDescription, the contacts its description gives besides the card's.
    void FindContacts(VacancyRecord& record, const QStringList& cardPhones, bool fromDescription) const;

private:
    TScraper& job_;
    std::shared_ptr<TFetcher> fetcher_;
    const bool asksAhead_;
    // A failed request that waits out its own pause, for its next Get(): its URL and the pause.
    mutable std::optional<std::pair<QString, std::chrono::milliseconds>> again_;
    // The library's answers, kept for the whole run: an employer's numbers come again and again.
    std::unique_ptr<contacts::ContactFinder> contacts_;
};

} // namespace scraper
