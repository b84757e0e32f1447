// The estimate of a run's time left that the page bar shows beside its
// numbers: the pace of the pages so far carried over the vacancies still to
// come. The error pauses count as the run's time: the board that failed so
// far will fail as often on the rest, so a pace with its pauses is the honest
// one. The user's pause does not: it says nothing of the rest, and counted it
// would stretch the estimate by however long the user was away.
#pragma once

#include <QString>

#include <optional>

namespace app {

// Pages that must be done before there is a pace to go by.
inline constexpr int kPagesBeforeEstimate = 3;

// "≈ 40 с", "≈ 3 мин", "≈ 1 ч 20 мин" for the time itemsLeft take at the pace
// of itemsDone in elapsedMs over pagesDone pages; empty before
// kPagesBeforeEstimate pages or when nothing is done or left. Under a minute
// the seconds are rounded up to tens, minutes to the nearest.
QString TimeLeftText(qint64 elapsedMs, int pagesDone, qint64 itemsDone, qint64 itemsLeft);

// A steady clock that stands still while the user holds the run.
class TWorkClock {
public:
    // The user's pause begins or ends at nowMs of the steady clock; a repeat changes nothing.
    void setPaused(bool paused, qint64 nowMs);
    // nowMs less every span of the user's pause before it.
    qint64 at(qint64 nowMs) const;

private:
    qint64 pausedMs_ = 0;
    std::optional<qint64> pausedSince_;
};

// Follows the page bar's position page by page within one run.
class TPagePace {
public:
    // The bar's position after a page, at nowMs (any steady clock). The first
    // page of a run is where the pace is measured from; a position of 0 or one
    // that falls back begins a new run.
    void pageShown(qint64 nowMs, qint64 position);
    // The estimate for a bar whose maximum is maximum, as TimeLeftText gives it.
    QString timeLeft(qint64 maximum) const;

private:
    struct Mark {
        qint64 ms;
        qint64 position;
    };
    std::optional<Mark> first_;
    Mark last_{};
    int pages_ = 0;
};

} // namespace app
