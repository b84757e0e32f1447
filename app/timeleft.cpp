/*
 * Estimates the time a run still needs from the pace of its pages. TWorkClock takes the user's
 * pauses out of a steady time, TPagePace marks positions at the times it is given, and
 * TimeLeftText turns the pace into words.
 */
#include "app/timeleft.h"

#include <algorithm>
#include <utility>

namespace app {

QString TimeLeftText(qint64 elapsedMs, int pagesDone, qint64 itemsDone, qint64 itemsLeft) {
    if (pagesDone < kPagesBeforeEstimate || itemsDone <= 0 || itemsLeft <= 0 || elapsedMs < 0)
        return {};
    // Milliseconds times vacancies stays far inside 64 bits for any run a board allows.
    const qint64 ms = elapsedMs * itemsLeft / itemsDone;
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60) {
        // If 100 vacancies took 60 s and 55 are left, 33 s come out and are shown as 40; 51 to 59
        // s round up to 60 and fall through to one minute.
        const qint64 tens = std::max<qint64>(10, (seconds + 9) / 10 * 10);
        if (tens < 60)
            return QStringLiteral("≈ %1 с").arg(tens);
    }
    const qint64 minutes = std::max<qint64>(1, (seconds + 30) / 60);
    if (minutes < 60)
        return QStringLiteral("≈ %1 мин").arg(minutes);
    const qint64 hours = minutes / 60;
    return minutes % 60 == 0 ? QStringLiteral("≈ %1 ч").arg(hours)
                             : QStringLiteral("≈ %1 ч %2 мин").arg(hours).arg(minutes % 60);
}

void TWorkClock::setPaused(bool paused, qint64 nowMs) {
    if (paused && !pausedSince_)
        pausedSince_ = nowMs;
    else if (!paused && pausedSince_)
        pausedMs_ += nowMs - *std::exchange(pausedSince_, std::nullopt);
}

qint64 TWorkClock::at(qint64 nowMs) const {
    // While a pause is open the two nowMs cancel out, so the result stands still at the pause's
    // start.
    return nowMs - pausedMs_ - (pausedSince_ ? nowMs - *pausedSince_ : 0);
}

void TPagePace::pageShown(qint64 nowMs, qint64 position) {
    if (position <= 0 || (first_ && position < last_.position)) {
        first_.reset();
        pages_ = 0;
        if (position <= 0)
            return;
    }
    last_ = {nowMs, position};
    if (!first_) {
        first_ = last_;
        return;
    }
    ++pages_;
}

QString TPagePace::timeLeft(qint64 maximum) const {
    if (!first_)
        return {};
    // The first page only sets the mark: positions 50, 100, 150 and 200 count as 3 pages and 150
    // vacancies, enough for the first estimate.
    return TimeLeftText(last_.ms - first_->ms, pages_, last_.position - first_->position,
                        maximum - last_.position);
}

} // namespace app
