#pragma once

#include "platform/Platform.h"

// Maps a frame onto one screen through GNOME's touchscreen settings (mutter).
namespace platform::gnome {

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &screens);

} // namespace platform::gnome
