#pragma once

#include "platform/Platform.h"
#include "platform/screens/X11Matrix.h"

#include <QSize>

#include <memory>
#include <optional>
#include <vector>

// Maps a frame onto one screen through X's input device properties (the Coordinate Transformation Matrix of each of the frame's devices).
namespace platform::x11 {

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &screens);

// An XI2 slave device as the mapping needs to know it.
struct InputDevice {
    int id = 0;
    QString name;
    QString deviceNode; // its "Device Node" property (/dev/input/eventN); empty without one
    std::optional<Matrix> transformation; // "Coordinate Transformation Matrix"; none where the device has no valuators
    std::optional<Matrix> libinputCalibration; // "libinput Calibration Matrix", where the libinput driver drives it
    std::vector<int> evdevCalibration; // "Evdev Axis Calibration": empty, or min x, max x, min y, max y
};

// What the mapping asks of an X server; the real one talks to the display (openX11Input), tests give
// their own.
class X11Input {
public:
    virtual ~X11Input() = default;
    // The root window's size in X pixels.
    virtual QSize rootSize() = 0;
    // The CRTC of the connected RandR output of that name; nothing when there is none or it is off.
    virtual std::optional<OutputArea> outputArea(const QString &name) = 0;
    // The area of the RandR monitor of that name (`xrandr --setmonitor`), where the server has monitors.
    virtual std::optional<OutputArea> monitorArea(const QString &name) = 0;
    // Every slave and floating device.
    virtual std::vector<InputDevice> slaveDevices() = 0;
    // Sets the device's Coordinate Transformation Matrix and reads it back; an empty string when the
    // server took it, otherwise why not.
    virtual QString setTransformation(int deviceId, const Matrix &matrix) = 0;
};

// The display of $DISPLAY through libX11, libXi and libXrandr, opened at run time; nullptr with the
// reason when any of them or the display is missing.
std::unique_ptr<X11Input> openX11Input(QString *whyNot);

// Whether the evdev node of an X device (/dev/input/eventN) is an input device of the same HID device as
// the hidraw node (/dev/hidrawM), as sysfs under sysRoot ("/sys") says.
bool sameHidDevice(const QString &sysRoot, const QString &eventNode, const QString &hidrawNode);

// The area of the root window that the screen is: its RandR output's CRTC, else the RandR monitor of
// that name, else its own rectangle. Nothing when none of them is a usable area.
std::optional<OutputArea> screenArea(X11Input &x, const DesktopScreen &screen);

// mapFrame on the given server and sysfs.
FrameMappingResult mapFrameOn(X11Input &x, const QString &sysRoot, const FrameDevice &frame, const DesktopScreen &screen);

} // namespace platform::x11
