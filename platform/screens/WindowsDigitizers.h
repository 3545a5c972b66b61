#pragma once

#include "platform/Platform.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What the Windows program decides from what Windows says about its touch digitizers: which of them is
// the frame's, which of the desktop's screens its monitor is, and where a touch lies in the frame's
// range. Plain values in, plain values out, so that every system runs the rules; the calls that fill
// them are in WindowsMapping.cpp and hid/WindowsTouchSources.cpp.
namespace platform {

// A rectangle as Windows gives it: right and bottom are one past the last unit.
struct WindowsRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A monitor as Windows names it.
struct WindowsMonitor {
    QString deviceName;   // GetMonitorInfoW's szDevice: "\\.\DISPLAY2"
    QString friendlyName; // the monitor's own name from the display configuration ("DELL U2415"); may be empty
    WindowsRect rect;     // on the desktop, in physical pixels
};

// The kinds of pointer device Windows lists (POINTER_DEVICE_TYPE).
enum class WindowsPointerType : quint32 { IntegratedPen = 1, ExternalPen = 2, Touch = 3, TouchPad = 4 };

// One device of GetPointerDevices.
struct WindowsPointerDevice {
    QString name; // its raw input device name: the interface of the digitizer collection
    quint32 type = 0;
    QString product;
    std::optional<WindowsMonitor> monitor; // where Windows maps its touches; nothing when it cannot say
};

// What GetPointerDevices gave: the devices, or why it gave none (the call missing, as under older
// Windows, or refused).
struct WindowsPointerDevices {
    bool listed = false;
    QString why;
    std::vector<WindowsPointerDevice> devices;
};

// The indexes, among devices, of the frame's digitizers: of the same device instance as the frame's
// controller collection (framePath), touch pads left out, which are no screen.
std::vector<int> windowsFrameDigitizers(const QString &framePath, const std::vector<WindowsPointerDevice> &devices);

// The index, among screens, of the screen Qt made of this monitor; nothing when none or several fit.
// Qt names a Windows screen by the monitor's friendly name, "NAME (2)" when several monitors share it,
// and by its device name when it has none; it keeps the monitor's top-left corner in physical pixels
// and scales only the size.
std::optional<int> windowsScreenOfMonitor(const WindowsMonitor &monitor, const std::vector<DesktopScreen> &screens);

// Whether Windows maps the frame onto screen, from the pointer devices it listed. Windows owns the
// assignment, so the answer is Mapped, Elsewhere (with what the user can do), or Unsupported.
FrameMappingResult windowsMappingDecision(const FrameDevice &frame, const DesktopScreen &screen,
                                          const std::vector<DesktopScreen> &screens,
                                          const WindowsPointerDevices &pointerDevices);

// Where a raw position lies in the device's range (GetPointerDeviceRects' pointer device rectangle),
// as fractions 0 to 1 of its width and height; nothing for an empty range or a position outside it.
std::optional<std::pair<double, double>> windowsFramePosition(int rawX, int rawY, const WindowsRect &range);

} // namespace platform
