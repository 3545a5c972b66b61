#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

// Qt's INI format (QSettings::IniFormat) read from bytes already in memory, for a file that must be
// read through a descriptor of its own: QSettings reads only files it opens by name.
namespace platform::ini {

// The values of keys ("/config/systray" and the like) that QSettings finds in content when asked for
// them in that order, contains() and then value() as the Windows build asks, under the names asked by;
// a key QSettings does not find is left out. Each value is as QSettings reads it: a string, or a string
// list where the value has commas outside quotes. The rules are QSettings': a UTF-8 byte order mark is
// skipped; ';' starts a comment; a section's and a key's spaces around them go; [General] holds the
// keys without a section; "%XX" and "%UXXXX" escape characters in names and '\' stands for '/', and
// the names' slashes stay as they stand ("[config/]" holds no "config/systray"); a lookup reads only
// the section whose name sorts last before the key, if the key starts with it; a value's quotes,
// escapes (\n, \t, \x41, \101 ...) and backslash line continuations apply; the last entry of a key
// counts. Values QSettings stores as serialized types (@Variant(...) and the like) read as no value.
QVariantMap read(const QByteArray &content, const QStringList &keys);

} // namespace platform::ini
