#include "platform/screens/GnomeMapping.h"

namespace platform::gnome {

FrameMappingResult mapFrame(const FrameDevice &, const DesktopScreen &, const std::vector<DesktopScreen> &)
{
    return {};
}

} // namespace platform::gnome
