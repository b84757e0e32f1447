// What a run reports besides its rows: how it ended, its status at an error
// or at its end, and what it has done so far.
#pragma once

#include "lib/failure.h"

#include <QString>

#include <utility>

namespace scraper {

// How a run ended.
enum class RunEnd {
    Reached, // its last page, or the limit it was given
    Stopped, // the stop button, or what plays it
    Refused, // it could not start (a proxy it must not go without)
    GaveUp,  // a page kept failing for all the rounds allowed
    // A failure no retry mends (a proxy refusing the login, no such company):
    // the run ended at once.
    Halted,
    Failed, // a failure the run did not expect escaped it; its error line names it
};

// How a run ended, beside what it collected.
struct RunOutcome {
    RunEnd end = RunEnd::Reached;
    // With Halted: what the user must change, in Russian.
    QString halt;
};

// How a failed request waits out its error pause before it is asked again.
enum class ErrorWait {
    Run,     // the whole run pauses: the status handler's pause
    Request, // the request waits alone while the others in flight go on
};

// What the status handler is told: an error of the run, or that the run has
// reached its end.
struct JobStatus {
    enum class Kind { Failed, Done };
    Kind kind = Kind::Done;
    // With Failed: the error report's text (the log shows it after "ERROR_"),
    // what the failure was, and for a failure no retry mends what the user
    // must change; the status handler then pauses nothing, and the run ends.
    QString report;
    lib::FailureInfo failure;
    QString halt;
    // With Failed and no halt: how the run waits, and with ErrorWait::Request
    // the request that waits, as the log names it.
    ErrorWait wait = ErrorWait::Run;
    QString request;

    static JobStatus done() { return {}; }
    static JobStatus failed(QString report, lib::FailureInfo failure, QString halt) {
        return {Kind::Failed, std::move(report), std::move(failure), std::move(halt), ErrorWait::Run, {}};
    }
    // A failed request that waits its pause alone.
    static JobStatus failedAlone(QString report, lib::FailureInfo failure, QString request) {
        return {Kind::Failed, std::move(report),  std::move(failure),
                {},           ErrorWait::Request, std::move(request)};
    }
};

// What a run has done so far, for a summary or a progress line.
struct RunCounts {
    int pages = 0;        // listing pages read
    qint64 pagesLeft = 0; // pages the board's numbers promise after the last one read
    int cards = 0;        // vacancy cards loaded
    int cardsMissing = 0; // cards that failed every attempt: the row has the listing's contacts
    int kept = 0;         // vacancies kept
    int filteredOut = 0;  // vacancies the keyword filter dropped
    int known = 0;        // vacancies skipped as kept by an earlier run
    int duplicates = 0;  // vacancies found again (by a sub-query, or kept before a resumed page), passed over
    int errors = 0;      // errors the log reports
    qint64 requests = 0; // requests sent to the board
    int proxies = 0;     // proxies of a list (none with one proxy or none)
    int proxiesWorking = 0;   // of them, not set aside at the end
    qint64 vacanciesLeft = 0; // vacancies the board's numbers promise that the run has not gone through
    bool operator==(const RunCounts&) const = default;
};

} // namespace scraper
