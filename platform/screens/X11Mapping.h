#pragma once

#include "platform/Platform.h"

// Maps a frame onto one screen through X's input device properties (the Coordinate Transformation Matrix of each of the frame's devices).
namespace platform::x11 {

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &screens);

} // namespace platform::x11
