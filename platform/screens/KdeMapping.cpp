#include "platform/screens/KdeMapping.h"

namespace platform::kde {

FrameMappingResult mapFrame(const FrameDevice &, const DesktopScreen &, const std::vector<DesktopScreen> &)
{
    return {};
}

} // namespace platform::kde
