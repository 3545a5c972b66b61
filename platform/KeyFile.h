#pragma once

#include <QByteArray>

#include <optional>

// The settings files of GLib's key files and KConfig: "[Group]" headers, "key=value" entries and '#'
// comments. Edited line by line, so that a file the user or another program keeps stays as it was
// except for the entries set here.
namespace platform::keyfile {

// The value a reader takes for key in group: that of the last entry of the key in any section of the
// group, spaces around key and value left out. Nothing when the group has no such entry.
std::optional<QByteArray> value(const QByteArray &content, const QByteArray &group, const QByteArray &key);

// content with key set to value in group. Every entry of the key in the group is rewritten as
// "key=value"; without one, the entry is added at the end of the group's last section, and without the
// group, the group is added at the end of the file. All other lines stay byte for byte.
QByteArray withValue(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                     const QByteArray &value);

} // namespace platform::keyfile
