// Which listing page gets its cards asked for next, ahead of its turn: the
// pages after the one being worked through whose answers came early open in
// the board's order while few requests are left waiting, so the connections stay
// busy across page boundaries, and never past the rows the run's limit allows.
// Pure.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <span>

namespace scraper {

// A listing page after the one being worked through, in the board's order.
struct PageAhead {
    bool read = false;   // its answer came and was read
    bool opened = false; // its cards were asked for (or it was found to want none)
    // The vacancies the run will keep from it; once opened, those its cards were asked for.
    qsizetype rows = 0;
};

// Requests not yet answered, per request allowed in flight, below which the
// next page opens: one round in flight and one more queued behind it.
inline constexpr int kWaitingPerConnection = 2;

struct CardsAheadState {
    int connections = 1;
    qsizetype waiting = 0; // requests asked for whose answers have not come
    // Rows the run's limit allows after those kept and those the page being
    // worked through will still keep; none without a limit.
    std::optional<qsizetype> room;
};

// The page to open now and how many of its first rows get their cards: all
// of them, or fewer where the limit ends the run within it (none past it).
struct CardsStep {
    std::size_t page = 0;
    qsizetype rows = 0;
    bool operator==(const CardsStep&) const = default;
};

// The first page not yet opened, once it has been read and fewer than
// kWaitingPerConnection × connections requests wait for their answers; none otherwise.
std::optional<CardsStep> NextCardsStep(std::span<const PageAhead> pages, const CardsAheadState& state);

// While a card asked for again waits out its error pause, the pages after the
// one being worked through are asked for further than the connections need,
// so that the rows behind the card are fetched by the time it comes: at most
// this many pages ahead (their cards, up to 25 each, are held until their turn).
inline constexpr int kPagesAheadWhileWaiting = 20;
// Pages asked for ahead of that wait but not yet opened, below which one more is asked.
inline constexpr int kUnopenedWhileWaiting = 2;

struct FurtherPagesState {
    qsizetype ahead = 0;    // pages after the one being worked through, asked for or read
    qsizetype unopened = 0; // of those, the ones whose cards are not asked for yet
    // Rows the limit allows after those of the pages read ahead; none without a limit.
    std::optional<qsizetype> room;
    // The answers that came last all failed, this many in a row.
    int failedInARow = 0;
};

// The answers that came last failing this many in a row stop the wait's
// look-ahead: the board may be down, and each answer asked would be one more error.
inline constexpr int kFailedInARowStopsLookingFurther = 2;

// Whether to ask for one more page during that wait: fewer than
// kUnopenedWhileWaiting wait to be opened, the horizon is not reached, the
// limit leaves rows for it, and the latest answers have not been failing.
bool AskFurtherPage(const FurtherPagesState& state);

} // namespace scraper
