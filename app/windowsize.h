// Where the window opens and how small it may get: plain arithmetic over
// sizes, so a test gives it any screen.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

namespace app {

// A pane that stretches with the window's height: its height at the designed
// window size and the least height it must keep.
struct StretchingPane {
    int designedHeight;
    int neededHeight;
};

// The smallest client size: the panes that stretch downwards shrink together
// with the window, so the height may fall until the first of them reaches what
// it needs; everything else keeps its place. The width stays the designed one:
// the buttons anchored bottom right already stand next to the controls left of
// them.
QSize MinimumClientSize(QSize designed, const QList<StretchingPane>& panes);

struct WindowPlace {
    QRect frame;  // the window with its frame, on the desktop
    QSize client; // the window's own area inside the frame
};

// The designed client size when it fits the free area of the screen with the
// frame around it, else the free area less the frame, never below minimum;
// the frame centred on the free area, its top left corner kept inside it so
// the title bar stays in reach.
WindowPlace PlaceWindow(QSize designed, QSize minimum, const QRect& available, const QMargins& frame);

// Where the window goes once the window manager has put its real frame around
// it: left as it is when the whole frame lies inside the free area; else moved
// in as little as it takes, made smaller where the real frame is larger than
// the free area allows (never below minimum), and its top left kept inside so
// the title bar stays in reach.
WindowPlace KeepFrameInside(const QRect& frame, const QMargins& margins, QSize minimum,
                            const QRect& available);

} // namespace app
