#pragma once

#include <QByteArray>
#include <QVariantMap>

// Qt's INI format (QSettings::IniFormat) read from bytes already in memory, for a file that must be
// read through a descriptor of its own: QSettings reads only files it opens by name.
namespace platform::ini {

// Every key of content that QSettings finds when asked for it, under the name it is asked by
// ("config/systray" for systray in [config]; never a name with a '/' in [General], where QSettings
// does not look for it), with its value as QSettings reads it: a string, or a string list where the value has commas
// outside quotes. The rules are QSettings': a UTF-8 byte order mark is skipped; ';' starts a comment;
// a section's and a key's spaces around them go; [General] holds the keys without a section; "%XX"
// and "%UXXXX" escape characters in names and '\' stands for '/'; a value's quotes, escapes
// (\n, \t, \x41, \101 ...) and backslash line continuations apply; the last entry of a key counts.
// Values QSettings stores as serialized types (@Variant(...) and the like) read as no value.
QVariantMap read(const QByteArray &content);

} // namespace platform::ini
