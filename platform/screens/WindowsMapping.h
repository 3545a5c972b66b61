#pragma once

#include "platform/Platform.h"
#include "platform/screens/WindowsDigitizers.h"

#include <QString>

#include <optional>

// The Windows calls behind the mapping of a frame onto a monitor (Windows only). Handles are passed as
// void * so that this header needs no windows.h.
namespace platform {

// Every pointer device Windows lists (GetPointerDevices), each with its raw input name and the
// monitor Windows maps it onto. GetPointerDevices is looked up at run time: the program still starts
// where Windows has none.
WindowsPointerDevices windowsPointerDevices();

// The device's range (GetPointerDeviceRects' pointer device rectangle, in HIMETRIC); nothing where
// Windows has no such call (Wine) or refuses. Looked up at run time as well.
std::optional<WindowsRect> windowsPointerDeviceRange(void *device);

// The raw input device name of a pointer or raw input device handle; empty when Windows gives none.
QString windowsRawInputDeviceName(void *device);

// A monitor (HMONITOR) as GetMonitorInfoW and the display configuration name it; nothing when
// GetMonitorInfoW refuses.
std::optional<WindowsMonitor> windowsMonitor(void *monitor);

// Starts MultiDigiMon.exe -touch, Windows' assignment of touch screens to monitors, from systemFolder
// by its full path (never through PATH): started, or the system's reason.
RestartResult startTouchScreenSetupIn(const QString &systemFolder);

// The system folder (GetSystemDirectoryW), with '\' separators; empty when Windows does not say.
QString windowsSystemFolder();

} // namespace platform
