// Where a resumed run goes on: the page the store has as due, checked against
// the rows it kept. Pure functions.
#pragma once

#include <QString>

#include <optional>

namespace scraper {

// What the store says of a query (the run's, or a sub-query's) a run is resumed in.
struct ResumeFacts {
    QString url;   // the page due, as the store has it
    QString start; // the query's first page
    // Whether every page of the query shares the first page's base (not a
    // company's: its own page, then the board's interface).
    bool oneBase = true;
    qint64 kept = 0; // rows of the query kept
    // Vacancies of the query gone through without a row (dropped, found
    // twice); none when the store cannot tell (then the kept rows bound the
    // page due from below only).
    std::optional<qint64> passed;
};

enum class ResumeFault {
    None,
    Ahead,      // the page lies beyond the vacancies gone through: some were never kept
    Behind,     // the page lies before vacancies already kept
    OtherQuery, // the page is not one of the query's
};

// Where the run goes on: the page the store has when it follows from the
// kept rows (at most a page cut short by a stop behind them); else the last
// page the rows prove, with the fault. Going back is safe: a vacancy already
// kept is passed over when found again.
struct ResumePoint {
    QString url;
    qint64 offset = 0; // of url
    ResumeFault fault = ResumeFault::None;
    bool operator==(const ResumePoint&) const = default;
};
ResumePoint CheckResumePoint(const ResumeFacts& facts);

// The one log line that says the run went back: "Страница продолжения не
// сходится с базой (смещение 50, а сохранено 25 вакансий): продолжаем со смещения 25".
QString ResumeFaultLine(const ResumeFacts& facts, const ResumePoint& point);

// The offset a page's URL asks for (0 without one).
qint64 OffsetOfPage(const QString& pageUrl);

} // namespace scraper
