#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSharedMemory>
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

// Named shared memory: Windows releases it with the last handle, so a crashed instance does not block.
struct InstanceGuard::Impl {
    explicit Impl(const QString &key) : memory(key) {}
    QSharedMemory memory;
    QString failure;
};

InstanceGuard::InstanceGuard(const QString &key, const QString &) : d(std::make_unique<Impl>(key)) {}
InstanceGuard::~InstanceGuard() = default;

InstanceGuard::Claim InstanceGuard::tryAcquire()
{
    d->failure.clear();
    if (d->memory.create(1, QSharedMemory::ReadWrite))
        return Claim::Acquired;
    if (d->memory.error() == QSharedMemory::AlreadyExists)
        return Claim::HeldElsewhere;
    d->failure = d->memory.errorString();
    return Claim::Unavailable;
}

QString InstanceGuard::defaultLockDirectory() { return QDir::tempPath(); }
QString InstanceGuard::privateLockDirectory() { return QDir::tempPath(); }

#else

// A System V segment would outlive a crashed process, so Linux uses flock(2) on a file instead: the
// kernel drops the lock when the descriptor dies with its process.
struct InstanceGuard::Impl {
    QString directory;
    QString name;
    // The folder is ours to make and must be checked: it sits in the temporary folder every user writes.
    bool privateDirectory = false;
    int fd = -1;
    QString failure;
};

InstanceGuard::InstanceGuard(const QString &key, const QString &lockDirectory) : d(std::make_unique<Impl>())
{
    d->directory = lockDirectory.isEmpty() ? defaultLockDirectory() : lockDirectory;
    d->privateDirectory = lockDirectory.isEmpty() && d->directory == privateLockDirectory();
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

} // namespace

InstanceGuard::Claim InstanceGuard::tryAcquire()
{
    if (d->fd >= 0)
        return Claim::Acquired;
    d->failure.clear();
    const QByteArray directory = QFile::encodeName(d->directory);
    const QString lockPath = QDir(d->directory).filePath(d->name);

    if (d->privateDirectory && ::mkdir(directory.constData(), 0700) != 0 && errno != EEXIST) {
        d->failure = because(QStringLiteral("cannot create the folder"), d->directory, errno);
        return Claim::Unavailable;
    }
    // The folder is opened once and the lock made inside that very folder, so nothing can swap the
    // folder between the check and the use. O_NOFOLLOW: a symlink is never taken for the folder or the
    // lock.
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        d->failure = because(QStringLiteral("cannot open the folder"), d->directory, errno);
        return Claim::Unavailable;
    }
    if (d->privateDirectory) {
        struct stat st = {};
        if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            ::close(dirFd);
            d->failure = QStringLiteral("the folder %1 is not private to this user").arg(d->directory);
            return Claim::Unavailable;
        }
    }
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
    // Relative values are invalid and ignored: they would name a different folder from each working
    // folder, and so a different lock.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && QFileInfo(runtime).isDir())
        return runtime;
    return privateLockDirectory();
}

QString InstanceGuard::privateLockDirectory()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("velmira-calibration-%1").arg(::geteuid()));
}

#endif

QString InstanceGuard::failure() const { return d->failure; }

} // namespace platform
