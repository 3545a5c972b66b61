#include "platform/screens/X11Mapping.h"

namespace platform::x11 {

FrameMappingResult mapFrame(const FrameDevice &, const DesktopScreen &, const std::vector<DesktopScreen> &)
{
    return {};
}

} // namespace platform::x11
