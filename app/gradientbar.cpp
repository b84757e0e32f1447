/*
 * Paints a progress bar by hand and words its label, with an estimate of the time left fed by
 * finished pages. Readings of clock_ pass through work_, which is also told of the user's pauses;
 * pageDone hands the result to pace_ with the bar's value, and text asks pace_ for the estimate.
 * The value must therefore be set before a page is reported, and beginRun called before a new run,
 * or stopped_ and the old pace carry over.
 */
#include "app/gradientbar.h"

#include "scraper/scraper.h"

#include <QLinearGradient>
#include <QPainter>

#include <chrono>

namespace app {

TGradientProgressBar::TGradientProgressBar(const QColor& from, const QColor& to, QWidget* parent)
    : QProgressBar(parent), from_(from), to_(to), clock_([] {
          // Steady, as a change of the system time would otherwise distort the pace.
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {
    // The bar draws its text itself, over the gradient.
    setTextVisible(false);
    setRange(0, 0);
    setValue(0);
}

int TGradientProgressBar::FilledWidth(int innerWidth, int position, int minimum, int maximum) {
    // Tested first, as an empty range would make the divisor below zero.
    if (maximum <= minimum || position <= minimum)
        return 0;
    if (position >= maximum)
        return innerWidth;
    // Multiplied in 64 bits, since width times position could overflow int. Rounds down: 815
    // pixels at 1 of 3 give 271.
    return static_cast<int>(qint64(innerWidth) * (position - minimum) / (maximum - minimum));
}

QString TGradientProgressBar::numbers() const {
    return stopped_ ? QStringLiteral("%1 из %2").arg(value()).arg(maximum())
                    : scraper::ProgressTip(value(), maximum());
}

QString TGradientProgressBar::text() const {
    // A full bar has nothing left to estimate.
    const bool running = !stopped_ && value() < maximum();
    const QString left = timeLeftShown_ && running ? pace_.timeLeft(maximum()) : QString();
    return left.isEmpty() ? numbers() : numbers() + QLatin1String(", ") + left;
}

void TGradientProgressBar::pageDone() {
    if (timeLeftShown_)
        pace_.pageShown(work_.at(clock_()), value());
}

void TGradientProgressBar::beginRun() {
    stopped_ = false;
    pace_ = {};
    work_ = {};
    update();
}

void TGradientProgressBar::setUserPaused(bool paused) {
    work_.setPaused(paused, clock_());
}

void TGradientProgressBar::showStopped() {
    stopped_ = true;
    update();
}

void TGradientProgressBar::setTimeLeftShown(bool shown) {
    timeLeftShown_ = shown;
    pace_ = {};
    update();
}

void TGradientProgressBar::setClock(std::function<qint64()> clock) {
    // Two clocks need not share a zero point, so what the former one measured is dropped.
    clock_ = std::move(clock);
    pace_ = {};
    work_ = {};
}

void TGradientProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A one-pixel pen draws the right and bottom sides just past the rectangle; shrinking it keeps
    // them inside the widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(frame);

    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int filled = FilledWidth(inner.width(), value(), minimum(), maximum());
    const QRect done(inner.left(), inner.top(), filled, inner.height());
    if (filled > 0) {
        // The gradient spans the whole bar; the filled part shows its start.
        QLinearGradient gradient(inner.topLeft(), inner.topRight());
        gradient.setColorAt(0, from_);
        gradient.setColorAt(1, to_);
        painter.fillRect(done, gradient);
    }

    // The text goes across both parts: the base's text colour on the empty
    // part, black or white on the filled one, whichever stands out more from
    // the gradient where the centred text lies.
    const QString label = text();
    painter.setClipRect(inner.adjusted(filled, 0, 0, 0));
    painter.setPen(palette().text().color());
    painter.drawText(inner, Qt::AlignCenter, label);
    if (filled > 0) {
        const QColor middle =
            QColor::fromRgbF((from_.redF() + to_.redF()) / 2, (from_.greenF() + to_.greenF()) / 2,
                             (from_.blueF() + to_.blueF()) / 2);
        painter.setClipRect(done);
        // For ends (0, 128, 0) and (192, 220, 192) the middle is (96, 174, 96), whose qGray is
        // 135, so the text is black.
        painter.setPen(qGray(middle.rgb()) >= 128 ? Qt::black : Qt::white);
        painter.drawText(inner, Qt::AlignCenter, label);
    }
}

} // namespace app
