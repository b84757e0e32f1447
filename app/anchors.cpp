/*
 * Keeps, for every added widget, the rectangle and parent size it was designed with, and
 * recomputes its place from them on each resize of the parent. add() records the pair and starts
 * watching the parent, eventFilter() applies AnchoredRect, and redesign() replaces the pair.
 * Working from the design rather than the current geometry keeps repeated resizes from adding up
 * errors.
 */
#include "app/anchors.h"

#include <QEvent>
#include <QWidget>

namespace app {

QRect AnchoredRect(const QRect& designed, const QSize& parentDesigned, const QSize& parentNow,
                   Qt::Edges anchors) {
    const int dx = parentNow.width() - parentDesigned.width();
    const int dy = parentNow.height() - parentDesigned.height();
    QRect rect = designed;
    // With left 10, width 100 and a parent grown from 200 to 260, both edges give width 160; the
    // right edge alone gives left 70.
    if (anchors.testFlag(Qt::RightEdge)) {
        if (anchors.testFlag(Qt::LeftEdge))
            rect.setWidth(designed.width() + dx);
        else
            rect.moveLeft(designed.left() + dx);
    }
    if (anchors.testFlag(Qt::BottomEdge)) {
        if (anchors.testFlag(Qt::TopEdge))
            rect.setHeight(designed.height() + dy);
        else
            rect.moveTop(designed.top() + dy);
    }
    return rect;
}

void TAnchors::add(QWidget* widget, Qt::Edges anchors) {
    // The widget must already have its parent here.
    QWidget* parent = widget->parentWidget();
    entries_.append({widget, widget->geometry(), parent->size(), anchors});
    if (!watchedParents_.contains(parent)) {
        watchedParents_.append(parent);
        parent->installEventFilter(this);
    }
}

void TAnchors::redesign(QWidget* widget) {
    for (Entry& entry : entries_) {
        if (entry.widget == widget) {
            entry.designed = widget->geometry();
            entry.parentDesigned = widget->parentWidget()->size();
        }
    }
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        for (const Entry& entry : std::as_const(entries_)) {
            if (entry.widget->parent() == watched) {
                const QSize now = entry.widget->parentWidget()->size();
                entry.widget->setGeometry(
                    AnchoredRect(entry.designed, entry.parentDesigned, now, entry.anchors));
            }
        }
    }
    // The base returns false, so the parent still handles its own resize.
    return QObject::eventFilter(watched, event);
}

} // namespace app
