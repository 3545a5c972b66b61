#pragma once

#include "platform/files/KeyFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// KWin's settings of one input device: the group it reads in kcminputrc, and the devices of a frame as
// the kernel, and so libinput and KWin, name them.
namespace platform::kde {

// One input device that the kernel made for a frame (its touchscreen, its pointer).
struct InputDevice {
    QString sysName; // "event5": KWin's object for it is /org/kde/KWin/InputDevice/event5
    QString name;    // the kernel's name of the device, which libinput hands KWin as it is
    quint32 vendor = 0;
    quint32 product = 0;
};

// The input devices of the HID device behind a hidraw node ("/dev/hidraw3"), in the order of their
// numbers, found under hidrawClass ("/sys/class/hidraw"): hidraw3/device/input/inputM with its name,
// id/vendor, id/product and its eventK. Empty when the node has none (or is no hidraw node).
std::vector<InputDevice> inputDevicesOf(const QString &hidrawClass, const QString &hidrawNode);

// KWin's group for the device, as KConfig names it: Libinput, the vendor and product in decimal, the
// device's name ("[Libinput][15450][32018][Velmira Touch Frame]" in the file).
QByteArray deviceGroup(const InputDevice &device);

// kcminputrc with OutputName = output in the group of each device; every other line as it was.
QByteArray withOutputName(const QByteArray &content, const std::vector<InputDevice> &devices, const QString &output);

// What KWin reads as the device's OutputName across the files of kcminputrc (the machine's first, the
// user's last), and whether the administrator locked it.
struct OutputNameLookup {
    std::optional<QString> output;
    bool locked = false;
};
OutputNameLookup outputNameOf(const QList<QByteArray> &files, const InputDevice &device);

// Whether KWin applies a calibration matrix of its own to the device (CalibrationMatrix, not the
// identity), which would compound with the frame's own calibration.
bool hasCalibrationMatrix(const QList<QByteArray> &files, const InputDevice &device);

} // namespace platform::kde
