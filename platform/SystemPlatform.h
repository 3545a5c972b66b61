#pragma once

#include "platform/Platform.h"

namespace platform {

// The real system: hidraw and XDG on Linux, the Win32 calls on Windows.
std::unique_ptr<Platform> createSystemPlatform();

// Shows a text asked for on the command line (--help, --version), before the program has any window.
// On standard output; on Windows, where a desktop program has no console of its own, there when it
// is redirected to a file or a pipe, else in the console of the program that started it, else in a
// message box.
void showCommandLineText(const char *text);

} // namespace platform
