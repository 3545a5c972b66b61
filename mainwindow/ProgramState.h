#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

// What the program remembers for as long as its process runs, whichever window is open: made once at
// start-up and handed to the main window, so each test starts from a fresh one.
struct ProgramState {
    // The controller's mode is never read back: every start assumes multi-touch, and each successful
    // switch flips it.
    bool multiTouchMode = true;

    // The desktop size last seen by the resolution watch: the first timer event takes the reference,
    // whichever window receives it.
    std::optional<QSize> lastDesktopSize;

    // The last touch any calibration dialog accepted, in dialog pixels, off every screen before the
    // first: the first touch of a new run is still compared with the last one of the previous run.
    QPoint lastTouch = QPoint(-200, -200);
};
