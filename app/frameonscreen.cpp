#include "app/frameonscreen.h"

#include "app/windowsize.h"

#include <QDeadlineTimer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace app {

namespace {

// How long the window manager is given to frame the window once it is on the
// screen: the frame's arrival is no event of the window's, so it is looked for
// meanwhile. Generous, as a loaded machine's window manager can take seconds.
constexpr int kSettleMs = 15000;
constexpr int kLookEveryMs = 50;

class FrameKeeper final : public QObject {
public:
    explicit FrameKeeper(QWidget& window) : QObject(&window), window_(window) {
        look_.setInterval(kLookEveryMs);
        connect(&look_, &QTimer::timeout, this, &FrameKeeper::Check);
        look_.start();
    }

private:
    void Check() {
        // Maximised or minimised, the window is the window manager's (or the
        // user's) to place.
        const bool normal =
            !(window_.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        if ((!until_.isForever() && until_.hasExpired()) || !normal) {
            look_.stop();
            return;
        }
        QWindow* handle = window_.windowHandle();
        const QScreen* screen = window_.screen();
        if (!handle || !screen || !window_.isVisible() || !handle->isExposed())
            return;
        // Counted from the first time the window is on the screen, not from
        // its creation, which a slow start can take most of.
        if (until_.isForever())
            until_.setRemainingTime(kSettleMs);
        // Null until the window manager has framed the window, and for good without one.
        const QMargins margins = handle->frameMargins();
        if (margins.isNull())
            return;
        const QRect frame = handle->frameGeometry();
        const WindowPlace place =
            KeepFrameInside(frame, margins, window_.minimumSize(), screen->availableGeometry());
        // Inside: done; else corrected and looked at again until the window manager has carried it out.
        if (place.frame == frame) {
            look_.stop();
            return;
        }
        if (place.client != window_.size())
            window_.resize(place.client);
        if (place.frame.topLeft() != frame.topLeft())
            handle->setFramePosition(place.frame.topLeft());
    }

    QWidget& window_;
    QTimer look_;
    QDeadlineTimer until_{QDeadlineTimer::Forever};
};

} // namespace

void KeepFrameOnScreen(QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle && handle->frameMargins().isNull())
        new FrameKeeper(window);
}

} // namespace app
