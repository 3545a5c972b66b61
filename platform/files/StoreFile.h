#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// Reading and replacing the small settings files of other programs (the desktops' files, the autostart
// entry) where a careless or hostile set-up may have put something else: a FIFO, a device node, a
// folder, a file of any size, a full file system.
namespace platform::storefile {

// The largest file read; the settings files met here are a few KiB.
inline constexpr qint64 MaxSize = 1024 * 1024;

enum class Kind {
    Missing, // nothing there (a dangling symlink counts as an obstacle, not as missing)
    Regular, // a regular file, or a symlink that leads to one
    Other,   // a folder, FIFO, socket, device node, dangling or looping symlink, or unreachable
};

// What path is, every symlink on the way followed.
Kind kindOf(const QString &path);

struct ReadResult {
    Kind kind = Kind::Other;
    QByteArray content; // only for Regular
    mode_t mode = 0;    // its permission bits, as the file read had them; only for Regular
    uid_t owner = 0;    // its owner, likewise
    bool ok() const { return kind != Kind::Other; }
};

// The whole file, without ever blocking on the open (a FIFO) or reading without end (a device node):
// a regular file of at most MaxSize bytes, or a missing one (ok, empty). Anything else, a larger file
// or a read error reads as kind Other.
ReadResult read(const QString &path);
// The same for a path in the system's own bytes, which need not be text (a folder named in another
// encoding).
ReadResult read(const QByteArray &nativePath);

// Replaces path with content, or creates it, as a whole: a reader sees the old file or the new one.
// Only a regular file (reached through symlinks, which stay as they are) or a missing one is written;
// anything else is left untouched and the write fails. A rewritten file keeps its owner, group and
// mode, so root writing a user's file leaves it the user's; when that cannot be done the write fails.
// mode, when given, is the new file's mode, and a rewritten file's too. Every write, the flush to the
// disk and the rename are checked: on any failure the old file stays as it was.
bool write(const QString &path, const QByteArray &content, std::optional<mode_t> mode = std::nullopt);
// The same, but the new file is the writer's own, whoever owned the old one: a file that root keeps for
// every user (an autostart entry) is no longer another user's to change once root has written it.
bool writeOwn(const QString &path, const QByteArray &content, mode_t mode);

// Root started with another user's HOME (sudo -E) writes there only what that user could have written
// themselves, and makes nothing that the user could then neither change nor remove.

// The owner of the nearest of path and the folders above it that is there (a symlink's own owner).
std::optional<uid_t> ownerOfNearest(const QString &path);
// Why path may not be rewritten for user, the owner of the home it lies in: it is missing (root makes
// nothing there), or not a regular file, or it, or the file a symlink leads to, is not that user's.
// Empty when it may.
QString refusalForUser(const QString &path, uid_t user);
// write() for user: only a regular file of user's (symlinks followed, checked again in the folder where
// it is replaced, right before it is), keeping its owner and mode; nothing missing is made.
bool writeForUser(const QString &path, const QByteArray &content, uid_t user);

// Removes path when it is a regular file or a symlink to one (the link alone goes); a missing path is
// fine. With user, only when the folder, the name and what it leads to are all that user's.
bool remove(const QString &path, std::optional<uid_t> user = std::nullopt);

} // namespace platform::storefile
