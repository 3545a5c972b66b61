#pragma once

#include "platform/Platform.h"

// Maps a frame onto one screen through KDE Plasma's touchscreen settings (KWin).
namespace platform::kde {

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &screens);

} // namespace platform::kde
