#pragma once

#include "platform/Platform.h"

#include <QIODevice>

namespace platform {

// The real system: hidraw and XDG on Linux, the Win32 calls on Windows.
std::unique_ptr<Platform> createSystemPlatform();

// Shows a text asked for on the command line (--help, --version), before the program has any window.
// On standard output; on Windows, where a desktop program has no console of its own, there when it
// is redirected to a file or a pipe, else in the console of the program that started it, else in a
// message box.
void showCommandLineText(const char *text);

// A device for text to standard output (1) or standard error (2) where that is a Windows console, which
// shows its own code page rather than UTF-8: it takes UTF-8 and writes it with WriteConsoleW. Nothing
// when the handle is a file or a pipe, which take the UTF-8 itself, and on every other system.
std::unique_ptr<QIODevice> consoleDevice(int standardStream);

} // namespace platform
