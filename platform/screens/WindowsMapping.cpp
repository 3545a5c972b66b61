#include "platform/WindowsPlatform.h"

namespace platform {

// Windows assigns digitizers to monitors itself; the program only reads the assignment.
FrameMappingResult WindowsPlatform::mapFrameToScreen(const FrameDevice &, const DesktopScreen &, const std::vector<DesktopScreen> &)
{
    return {};
}

RestartResult WindowsPlatform::startTouchScreenSetup() { return Platform::startTouchScreenSetup(); }

} // namespace platform
