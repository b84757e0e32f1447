/*
 * Computes window sizes and positions from plain numbers, touching no real window.
 * MinimumClientSize gives a lower limit of the kind the two placing functions take as their
 * minimum; both fit the client area first, then add the frame and position the whole.
 */
#include "app/windowsize.h"

#include <algorithm>

namespace app {

QSize MinimumClientSize(QSize designed, const QList<StretchingPane>& panes) {
    if (panes.isEmpty())
        return designed;
    // Starting from the full height keeps the result from going below zero. Designed 600 with
    // panes 200/120 and 150/100 gives slack 50, so the minimum is 550.
    int slack = designed.height();
    for (const StretchingPane& pane : panes)
        slack = std::min(slack, pane.designedHeight - pane.neededHeight);
    // A pane that needs more than its designed height makes slack negative; the zero keeps the
    // designed height then.
    return {designed.width(), designed.height() - std::max(0, slack)};
}

WindowPlace PlaceWindow(QSize designed, QSize minimum, const QRect& available, const QMargins& frame) {
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // The minimum is applied last, so it wins even when the result no longer fits the screen.
    const QSize client = designed.boundedTo(available.size() - frameExtra).expandedTo(minimum);
    const QSize outer = client + frameExtra;
    const QPoint centred = available.topLeft() + QPoint((available.width() - outer.width()) / 2,
                                                        (available.height() - outer.height()) / 2);
    const QPoint topLeft(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
    return {QRect(topLeft, outer), client};
}

WindowPlace KeepFrameInside(const QRect& frame, const QMargins& margins, QSize minimum,
                            const QRect& available) {
    const QSize frameExtra(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize client =
        (frame.size() - frameExtra).boundedTo(available.size() - frameExtra).expandedTo(minimum);
    const QSize outer = client + frameExtra;
    // The start edge wins when the length does not fit: in a free span 0 to 1000, start 700 with
    // length 400 moves to 600, while length 1200 gives -200 and is raised to 0.
    const auto inside = [](int start, int length, int freeStart, int freeLength) {
        return std::max(freeStart, std::min(start, freeStart + freeLength - length));
    };
    const QPoint topLeft(inside(frame.left(), outer.width(), available.left(), available.width()),
                         inside(frame.top(), outer.height(), available.top(), available.height()));
    return {QRect(topLeft, outer), client};
}

} // namespace app
