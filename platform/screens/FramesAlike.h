#pragma once

#include "platform/Platform.h"

namespace platform {

// How many frames with this frame's vendor and product ID are present, it included: desktops that
// key their mapping by those IDs alone (GNOME) cannot map two of them onto different screens. A frame
// is counted by its controller collection (vendor page 0xFF00, usage 0), as the program finds it.
int presentFramesAlike(HidBackend &hid, const FrameDevice &frame);

} // namespace platform
