#include "app/gradientbar.h"

#include <QLinearGradient>
#include <QPainter>

namespace app {

TGradientProgressBar::TGradientProgressBar(const QColor& from, const QColor& to, QWidget* parent)
    : QProgressBar(parent), from_(from), to_(to) {
    setTextVisible(false);
    setValue(0);
}

int TGradientProgressBar::FilledWidth(int innerWidth, int position, int minimum, int maximum) {
    if (maximum <= minimum || position <= minimum)
        return 0;
    if (position >= maximum)
        return innerWidth;
    return static_cast<int>(qint64(innerWidth) * (position - minimum) / (maximum - minimum));
}

void TGradientProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(frame);

    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int filled = FilledWidth(inner.width(), value(), minimum(), maximum());
    if (filled <= 0)
        return;
    // The gradient spans the whole bar; the filled part shows its start.
    QLinearGradient gradient(inner.topLeft(), inner.topRight());
    gradient.setColorAt(0, from_);
    gradient.setColorAt(1, to_);
    painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), gradient);
}

} // namespace app
