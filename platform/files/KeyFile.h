#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The settings files of GLib's key files and KConfig: "[Group]" headers, "key=value" entries and '#'
// comments. Edited line by line, so that a file the user or another program keeps stays as it was
// except for the entries set here.
namespace platform::keyfile {

enum class Dialect {
    GLib, // "[Group]" names the group as written, "key" is the whole text before '='
    // KDE's own marks as well: "[Group][Sub]" is a nested group, "[Group][$i]" locks the group, "[$i]"
    // alone locks the whole file; "key[$i]=" locks the entry, "key[$e]=" expands it, "key[$d]" deletes
    // it; "key[de]=" is a translation, another entry.
    KConfig,
};

// In the KConfig dialect a group is named as KConfig holds it, its escapes undone ("a]b" for the
// header "[a\x5db]"), a nested group's names joined by '\x1d': "Libinput\x1d1\x1d2" is
// "[Libinput][1][2]". A group that withValue adds is written as KConfig's own writer would.

// The value a reader takes for key in group: that of the last entry of the key in any section of the
// group, spaces around key and value left out. Nothing when the group has no such entry.
std::optional<QByteArray> value(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                                Dialect dialect = Dialect::GLib);

// content with key set to value in group. Every entry of the key in the group is rewritten as
// "key=value" (KConfig's marks on it dropped, as KDE's own writer does); without one, the entry is
// added at the end of the group's last section, and without the group, the group is added at the end
// of the file. All other lines stay byte for byte.
QByteArray withValue(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                     const QByteArray &value, Dialect dialect = Dialect::GLib);

// KConfig's escapes: text as KConfig's writer puts it in a file ('[' and ']' of a group name or key as
// "\x5b" and "\x5d", control characters and bytes that are not UTF-8 as "\xNN", a backslash doubled,
// a value's leading and trailing space as "\s"), and what its reader makes of such text.
enum class KConfigText { Group, Key, Value };
QByteArray kconfigEscaped(const QByteArray &text, KConfigText kind);
QByteArray kconfigUnescaped(const QByteArray &text);
// The header line KConfig writes for group (named as above, nested names joined by '\x1d').
QByteArray kconfigHeader(const QByteArray &group);

// What KConfig makes of key in group (not nested) across the files of one configuration, the one read
// first (the lowest of $XDG_CONFIG_DIRS) first and the user's own last.
struct KConfigLookup {
    std::optional<QByteArray> value; // nothing when no file sets it or the last word deletes it
    bool locked = false;             // the entry, its group or a whole file is locked: no write takes
};
KConfigLookup kconfigLookup(const QList<QByteArray> &files, const QByteArray &group, const QByteArray &key);

} // namespace platform::keyfile
