#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace platform {
class HidBackend;
}

namespace controller {

// Which frame a controller collection belongs to, in every form a person may name it by: desks with
// two or three identical frames (same IDs, same name) tell them apart by serial number or USB port.
struct FrameIdentity {
    QString path;    // the interface path the program opens
    QString node;    // the device node a person recognises ("/dev/hidraw3")
    QString serial;  // the frame's serial number string; may be empty
    QString usbPath; // the USB port path ("1-4.2"); empty off USB

    // The name that tells this frame from others and that velmira-touch --device takes: the serial,
    // else the USB path, else the node.
    QString name() const;
    // Whether a name given by a person (a node, an interface path, a USB path or a serial) is this frame.
    bool answersTo(const QString &given) const;
    // "serial "ABC", USB path 1-2, /dev/hidraw3": every form, for listings.
    QString describe() const;

    friend bool operator==(const FrameIdentity &a, const FrameIdentity &b)
    {
        return a.path == b.path && a.node == b.node && a.serial == b.serial && a.usbPath == b.usbPath;
    }
};

// Which frames a command is for; an empty filter takes every frame.
using FrameFilter = std::function<bool(const FrameIdentity &)>;

// The identity of the interface at path, as the backend locates it.
FrameIdentity frameIdentity(platform::HidBackend &backend, const QString &path);

// The name as a word of a shell command line: quoted when it holds anything but plain characters.
QString shellWord(const QString &text);

// The frames' names, one per line, indented, for a refusal that lists them.
QStringList describeFrames(const std::vector<FrameIdentity> &frames);

} // namespace controller
