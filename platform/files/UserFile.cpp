/*
 * Reads and replaces one small file as a whole and works out where the frame-screen record lives.
 * On Windows read and write rest on Qt's file classes; elsewhere they hand the file work to
 * storefile and turn its outcome into a reason in words. There, write first asks othersHome
 * whether root is working in another user's folder, which decides between a strict rewrite and the
 * ordinary path that may create folders. The path functions touch no file and pass an unknown
 * folder on as an empty string.
 */
#include "platform/files/UserFile.h"

#include "platform/files/LogFile.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QFile>
#include <QSaveFile>
#else
#include "platform/files/StoreFile.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>
#endif

namespace platform::userfile {

#ifdef Q_OS_WIN

ReadResult read(const QString &path)
{
    ReadResult result;
    const QFileInfo info(path);
    // exists() follows symlinks, so a dangling link counts as absent there; isSymLink() keeps it
    // from passing as a missing file, and isFile() then refuses it.
    if (!info.exists() && !info.isSymLink()) {
        result.ok = true;
        return result;
    }
    result.exists = true;
    if (!info.isFile()) {
        result.failure = QStringLiteral("it is not a regular file");
        return result;
    }
    if (info.size() > MaxSize) {
        result.failure = QStringLiteral("it is larger than %1 bytes").arg(MaxSize);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = QStringLiteral("it cannot be read: %1").arg(file.errorString());
        return result;
    }
    // The file may have grown since its size was checked, so one byte more than the limit is
    // requested: 1048577 bytes coming back means too large, while exactly 1048576 is accepted.
    result.content = file.read(MaxSize + 1);
    if (result.content.size() > MaxSize) {
        result.content.clear();
        result.failure = QStringLiteral("it is larger than %1 bytes").arg(MaxSize);
        return result;
    }
    result.ok = true;
    return result;
}

bool write(const QString &path, const QByteArray &content, QString &failure)
{
    const QFileInfo info(path);
    if ((info.exists() || info.isSymLink()) && !info.isFile()) {
        failure = QStringLiteral("it is not a regular file");
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        failure = QStringLiteral("its folder %1 cannot be made").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    QSaveFile file(path);
    // Until commit() the content sits in a temporary file, so a failed open or a short write
    // leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        failure = QStringLiteral("it cannot be written: %1").arg(file.errorString());
        return false;
    }
    return true;
}

#else

namespace {

// The user other than root whose home this is, when root was started with that user's HOME.
std::optional<uid_t> othersHome(const QString &path)
{
    if (::geteuid() != 0)
        return std::nullopt;
    // The search starts at the folder, so a root-owned file in a user's folder still counts as
    // lying in that user's home. Folders not made yet are passed over for the nearest one above.
    const std::optional<uid_t> owner = storefile::ownerOfNearest(QFileInfo(path).absolutePath());
    if (owner && *owner != 0)
        return owner;
    return std::nullopt;
}

} // namespace

ReadResult read(const QString &path)
{
    ReadResult result;
    const storefile::ReadResult file = storefile::read(path);
    result.exists = file.kind != storefile::Kind::Missing;
    if (!file.ok()) {
        // Kind Other also covers an oversized file and a read error, so a second look at the path
        // picks the wording; the read has failed either way.
        result.failure = storefile::kindOf(path) == storefile::Kind::Regular
                             ? QStringLiteral("it is larger than %1 bytes or cannot be read").arg(storefile::MaxSize)
                             : QStringLiteral("it is not a regular file (a folder, a FIFO, a device, a broken link?)");
        return result;
    }
    result.ok = true;
    result.content = file.content;
    return result;
}

bool write(const QString &path, const QByteArray &content, QString &failure)
{
    // This branch returns before mkpath below, so root makes no folders in another user's home.
    if (const std::optional<uid_t> user = othersHome(path)) {
        failure = storefile::refusalForUser(path, *user);
        if (!failure.isEmpty())
            return false;
        errno = 0;
        if (storefile::writeForUser(path, content, *user))
            return true;
        failure = QStringLiteral("it cannot be replaced: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Checked before mkpath so that an obstacle at the path leaves no new folders behind; a
    // missing file goes on.
    if (storefile::kindOf(path) == storefile::Kind::Other) {
        failure = QStringLiteral("it is not a regular file (a folder, a FIFO, a device, a broken link?)");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        failure = QStringLiteral("its folder %1 cannot be made").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // Cleared so that a stale error from an earlier call is not reported; zero after a failure
    // selects the message without a system reason.
    errno = 0;
    if (storefile::write(path, content))
        return true;
    failure = errno ? QStringLiteral("it cannot be replaced: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))
                    : QStringLiteral("it cannot be replaced");
    return false;
}

#endif

QString linuxFrameScreensPath(const QString &configHome, const QString &home)
{
    QString base = configHome;
    // An empty or relative configHome is ignored in favour of home: with "/home/u" the base
    // becomes "/home/u/.config".
    if (!QDir::isAbsolutePath(base)) {
        if (!QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base) + QStringLiteral("/velmira-calibration/frame-screens");
}

QString windowsFrameScreensPath(const QString &localAppData)
{
    // Beside the log, in the folder it has.
    const QString log = windowsLogPath(localAppData);
    // An empty log path is passed on as empty, since appending the file name to it would look like
    // a usable path.
    return log.isEmpty() ? QString() : QFileInfo(log).path() + QStringLiteral("/frame-screens.ini");
}

} // namespace platform::userfile
