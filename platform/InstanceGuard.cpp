#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFileInfo>

#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

// A named mutex in the session's own namespace: Windows drops it with the last handle, so a crashed
// instance does not block. An instance at another elevation makes it too: an elevated one's mutex
// refuses this one access, which still tells that it runs.
struct InstanceGuard::Impl {
    std::wstring name;
    HANDLE mutex = nullptr;
    QString failure;
    QString notice; // the mutex has no folder to pass over
};

InstanceGuard::InstanceGuard(const QString &key, const QString &) : d(std::make_unique<Impl>())
{
    d->name = (QStringLiteral("Local\\") + key).toStdWString();
}

InstanceGuard::~InstanceGuard()
{
    if (d->mutex)
        ::CloseHandle(d->mutex);
}

InstanceGuard::Claim InstanceGuard::tryAcquire()
{
    if (d->mutex)
        return Claim::Acquired;
    d->failure.clear();
    // Never owned: its existence is the claim.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, d->name.c_str());
    const DWORD code = ::GetLastError();
    const Claim claim = mutexClaim(mutex != nullptr, code);
    if (claim == Claim::Acquired) {
        d->mutex = mutex;
        return claim;
    }
    if (mutex)
        ::CloseHandle(mutex);
    if (claim == Claim::Unavailable)
        d->failure = QStringLiteral("cannot create the mutex %1: error %2").arg(QString::fromStdWString(d->name)).arg(code);
    return claim;
}

QString InstanceGuard::defaultLockDirectory() { return QDir::tempPath(); }
QString InstanceGuard::privateLockDirectory() { return QDir::tempPath(); }

#else

// A System V segment would outlive a crashed process, so Linux uses flock(2) on a file instead: the
// kernel drops the lock when the descriptor dies with its process.
struct InstanceGuard::Impl {
    QString directory; // as given; empty: the runtime folder, else the private folder
    QString name;
    int fd = -1;
    QString failure;
    QString notice;
};

InstanceGuard::InstanceGuard(const QString &key, const QString &lockDirectory) : d(std::make_unique<Impl>())
{
    d->directory = lockDirectory;
    d->name = key + QStringLiteral(".lock");
}

InstanceGuard::~InstanceGuard()
{
    if (d->fd >= 0)
        ::close(d->fd); // releases the lock; the file stays, it carries no state
}

namespace {

QString because(const QString &what, const QString &path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// The folder, opened once, so that nothing can swap it between the check and the use. O_NOFOLLOW: a
// symlink is never taken for the folder.
int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Only this user can make, remove or hold a lock in it: another user's lock there would pass for a
// running instance.
bool privateToThisUser(int dirFd)
{
    struct stat st = {};
    return ::fstat(dirFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The runtime folder the session names, if it is an absolute path. Relative values are invalid and
// ignored: they would name a different folder from each working folder, and so a different lock.
QString runtimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.startsWith(QLatin1Char('/')) ? runtime : QString();
}

} // namespace

InstanceGuard::Claim InstanceGuard::tryAcquire()
{
    if (d->fd >= 0)
        return Claim::Acquired;
    d->failure.clear();
    d->notice.clear();

    QString directory = d->directory;
    int dirFd = -1;
    if (directory.isEmpty()) {
        const QString runtime = runtimeDirectory();
        if (!runtime.isEmpty()) {
            dirFd = openFolder(runtime);
            if (dirFd >= 0 && privateToThisUser(dirFd)) {
                directory = runtime;
            } else if (dirFd >= 0) {
                ::close(dirFd);
                dirFd = -1;
                d->notice = QStringLiteral("the runtime folder %1 is not private to this user; the lock goes to %2")
                                .arg(runtime, privateLockDirectory());
            }
        }
    }
    if (directory.isEmpty()) {
        directory = privateLockDirectory();
        // The folder is ours to make and must be checked: it sits in the temporary folder every user
        // writes.
        if (::mkdir(QFile::encodeName(directory).constData(), 0700) != 0 && errno != EEXIST) {
            d->failure = because(QStringLiteral("cannot create the folder"), directory, errno);
            return Claim::Unavailable;
        }
        dirFd = openFolder(directory);
        if (dirFd >= 0 && !privateToThisUser(dirFd)) {
            ::close(dirFd);
            d->failure = QStringLiteral("the folder %1 is not private to this user").arg(directory);
            return Claim::Unavailable;
        }
    } else if (dirFd < 0) {
        dirFd = openFolder(directory);
    }
    if (dirFd < 0) {
        d->failure = because(QStringLiteral("cannot open the folder"), directory, errno);
        return Claim::Unavailable;
    }

    // The lock is made inside that very folder; O_NOFOLLOW: a symlink is never taken for the lock.
    const QString lockPath = QDir(directory).filePath(d->name);
    const QByteArray name = QFile::encodeName(d->name);
    const int fd = ::openat(dirFd, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int openError = errno;
    ::close(dirFd);
    if (fd < 0) {
        d->failure = because(QStringLiteral("cannot create the lock"), lockPath, openError);
        return Claim::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK)
            return Claim::HeldElsewhere;
        d->failure = because(QStringLiteral("cannot lock"), lockPath, lockError);
        return Claim::Unavailable;
    }
    d->fd = fd;
    return Claim::Acquired;
}

QString InstanceGuard::defaultLockDirectory()
{
    const QString runtime = runtimeDirectory();
    if (!runtime.isEmpty()) {
        const int dirFd = openFolder(runtime);
        const bool usable = dirFd >= 0 && privateToThisUser(dirFd);
        if (dirFd >= 0)
            ::close(dirFd);
        if (usable)
            return runtime;
    }
    return privateLockDirectory();
}

QString InstanceGuard::privateLockDirectory()
{
    // Qt's temporary folder is $TMPDIR as it stands: a relative one names another folder from every
    // working folder, and a missing one gives an empty path, that is the working folder itself.
    QString temp = qEnvironmentVariable("TMPDIR");
    if (!temp.startsWith(QLatin1Char('/')) || !QFileInfo(temp).isDir())
        temp = QStringLiteral("/tmp");
    return QDir(temp).filePath(QStringLiteral("velmira-calibration-%1").arg(::geteuid()));
}

#endif

InstanceGuard::Claim InstanceGuard::mutexClaim(bool handleMade, quint32 lastError)
{
    constexpr quint32 AccessDenied = 5;
    constexpr quint32 AlreadyExists = 183;
    if (handleMade)
        return lastError == AlreadyExists ? Claim::HeldElsewhere : Claim::Acquired;
    return lastError == AccessDenied ? Claim::HeldElsewhere : Claim::Unavailable;
}

QString InstanceGuard::failure() const { return d->failure; }
QString InstanceGuard::notice() const { return d->notice; }

} // namespace platform
