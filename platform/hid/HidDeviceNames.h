#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// Windows names each top-level collection of a HID device as an interface of its own:
// "\\?\hid#vid_3c5a&pid_7d12&mi_00&col02#7&1a2b3c4d&0&0001#{4d1e55b2-...}". Its device instance is the
// name without the collection: the hardware part without "&colNN", the instance part without its last
// field (the collection's number), case folded: "hid#vid_3c5a&pid_7d12&mi_00#7&1a2b3c4d&0". Empty when
// the name is not of that form.
QString windowsHidDeviceInstance(const QString &interfaceName);

// The index of the path, among paths, whose device instance is the one of touchedDevice (the
// collection a touch came from), when exactly one is.
std::optional<int> windowsSameDevice(const QString &touchedDevice, const QStringList &paths);

} // namespace platform
