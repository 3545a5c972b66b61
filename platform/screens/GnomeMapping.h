#pragma once

#include "platform/Platform.h"

// Maps a frame onto one screen through GNOME's touchscreen settings (mutter).
namespace platform::gnome {

// Writes the "output" key of org.gnome.desktop.peripherals.touchscreen for the frame's vendor and
// product ID with the identity mutter's DisplayConfig gives the screen's monitor; a key that holds it
// already is left alone. mutter keys the setting by those IDs alone: framesAlike, the number of such
// frames present (this one included), above one is said in the reason.
FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &screens,
                            int framesAlike);

} // namespace platform::gnome
