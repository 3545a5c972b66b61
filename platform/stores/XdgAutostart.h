#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// The freedesktop.org pieces the Linux platform needs: the machine-wide and the user's autostart entry
// (Desktop Entry and Desktop Application Autostart specifications) and the configuration folders (XDG Base Directory
// specification). Pure functions over strings; the caller reads the environment and writes the file.
namespace platform::xdg {

// One argument for an Exec key, quoted and escaped so that a Desktop Entry parser gives back exactly
// argument: quoting rule first (\", \`, \$, \\ inside double quotes), then %% for %, then the string
// escapes of the file (\\, \n, \t, \r).
QString quoteExecArgument(const QString &argument);

// The whole entry "Quorvex". Enabled: starts programPath with -bg at logon. Disabled: a hidden entry
// with an empty Exec, which every desktop treats as absent.
QByteArray autostartEntry(bool enabled, const QString &programPath);

// $XDG_CONFIG_HOME when it is absolute, otherwise home + "/.config".
QString configHome(const QByteArray &xdgConfigHome, const QString &home);

// Whether folder is there and root alone can change it, or what lies on the way to its autostart
// entry: it and every folder above it (symlinks resolved) are root's and closed to others.
bool onlyRootCanChange(const QString &folder);

// The folder of the entry for every user: the first of $XDG_CONFIG_DIRS that only root can change (not
// a user's own, as Plasma's kdedefaults, which it puts first); /etc/xdg when the value names no folder
// (also where it is not made yet). Empty when none qualifies.
QString machineConfigDir(const QByteArray &xdgConfigDirs);

// Whether an autostart entry starts something: not hidden, as a desktop reads it.
bool startsSomething(const QByteArray &entry);

// Where a user's own autostart entry lives; it hides the machine-wide entry of the same name.
QString userAutostartEntryPath(const QByteArray &xdgConfigHome, const QString &home);

// The entry for a program path given as the system spells it. The entry is UTF-8 text without control
// characters; a path that is not UTF-8 (a folder named in another encoding) or holds a control
// character cannot stand in it as it is, so the entry then has /bin/sh rebuild the path from octal
// escapes and start it.
QByteArray nativeAutostartEntry(bool enabled, const QByteArray &programPath);

// The first of the program file (symlinks resolved) and the folders above it that someone other than
// root could change, so that a program started from it runs what they choose; empty when there is
// none. A path that cannot be checked is given as it is.
QString changeableByOthersThanRoot(const QByteArray &programPath);

// Writes the entry, creating its folder; an entry that already says the same is left as it is. The
// entry for every user (forEveryUser) is made readable by all (0644); a user's own keeps the mode it
// has. With owner (root in that user's home) only that user's own existing file is rewritten, and
// nothing is made. False when it could not be written (no rights).
bool writeAutostartEntry(const QString &path, bool enabled, const QByteArray &programPath, bool forEveryUser = true,
                         std::optional<uid_t> owner = std::nullopt);

} // namespace platform::xdg
