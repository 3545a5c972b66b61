#pragma once

#include "platform/Platform.h"

namespace platform {

// The real system: hidraw and XDG on Linux, the Win32 calls on Windows.
std::unique_ptr<Platform> createSystemPlatform();

} // namespace platform
