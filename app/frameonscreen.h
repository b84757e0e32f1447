// Keeps the window's frame, title bar included, on the screen under a window
// manager, which makes the frame known only once the window is mapped.
#pragma once

class QWidget;

namespace app {

// Called as the window is first shown, placed for a frame it could only
// guess: once the window manager has framed it, moves the window in when the
// real frame lies outside the free area of its screen. Where the frame was
// known already (no window manager, or a system that tells it early) the
// window stays where it was placed.
void KeepFrameOnScreen(QWidget& window);

} // namespace app
