#pragma once

#include "controller/Frames.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <utility>
#include <vector>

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

    // With several frames: the frame each calibration of this start was written to, by the geometry of
    // the screen it was run on, the latest last. Remove Calibration and the touch mode act on the
    // window's screen's frame when it is known here.
    std::vector<std::pair<QRect, controller::FrameIdentity>> calibratedFrames;
};
