#pragma once

#include <QByteArray>
#include <QString>

// The program's own small files in the user's folders (the record of each frame's screen): read and
// written whole and safely on every system, whatever may stand where the file belongs.
namespace platform::userfile {

// The largest file read; the program's files are a few KiB.
inline constexpr qint64 MaxSize = 1024 * 1024;

struct ReadResult {
    bool ok = false;    // a regular file read whole, or nothing there (content empty)
    bool exists = false;
    QByteArray content;
    QString failure;    // why not, when not ok
};

// The file at path, without blocking on a FIFO or reading a device or a file beyond MaxSize.
ReadResult read(const QString &path);

// Replaces the file at path with content as a whole, or creates it and its folder: a reader sees the
// old file or the new one. Only a regular file (symlinks followed and kept) or nothing is replaced.
// Root started with another user's HOME (sudo -E) rewrites only that user's own existing file and
// makes nothing there. False with the reason in failure.
bool write(const QString &path, const QByteArray &content, QString &failure);

// Where the record of each frame's screen is kept: velmira-calibration/frame-screens in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config); on Windows frame-screens.ini in the
// "Velmira Calibration" folder of %LOCALAPPDATA%, beside the log. Empty when the folder is not known
// (not an absolute path).
QString linuxFrameScreensPath(const QString &configHome, const QString &home);
QString windowsFrameScreensPath(const QString &localAppData);

} // namespace platform::userfile
