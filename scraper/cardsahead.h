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

} // namespace scraper
