#include "platform/InstanceGuard.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSharedMemory>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

// Named shared memory: Windows releases it with the last handle, so a crashed instance does not block.
struct InstanceGuard::Impl {
    explicit Impl(const QString &key) : memory(key) {}
    QSharedMemory memory;
};

InstanceGuard::InstanceGuard(const QString &key, const QString &) : d(std::make_unique<Impl>(key)) {}
InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::tryAcquire() { return d->memory.create(1, QSharedMemory::ReadWrite); }

QString InstanceGuard::defaultLockDirectory() { return QDir::tempPath(); }

#else

// A System V segment would outlive a crashed process, so Linux uses flock(2) on a file instead: the
// kernel drops the lock when the descriptor dies with its process.
struct InstanceGuard::Impl {
    QString path;
    int fd = -1;
};

InstanceGuard::InstanceGuard(const QString &key, const QString &lockDirectory) : d(std::make_unique<Impl>())
{
    const QString dir = lockDirectory.isEmpty() ? defaultLockDirectory() : lockDirectory;
    QString name = key;
    if (lockDirectory.isEmpty() && dir == QDir::tempPath())
        name += QLatin1Char('-') + QString::number(::getuid()); // the temp folder is shared by all users
    d->path = QDir(dir).filePath(name + QStringLiteral(".lock"));
}

InstanceGuard::~InstanceGuard()
{
    if (d->fd >= 0)
        ::close(d->fd); // releases the lock; the file stays, it carries no state
}

bool InstanceGuard::tryAcquire()
{
    if (d->fd >= 0)
        return true;
    const QByteArray native = QFile::encodeName(d->path);
    // O_NOFOLLOW: in a shared temp folder another user could plant a symlink under our name.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    d->fd = fd;
    return true;
}

QString InstanceGuard::defaultLockDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

#endif

} // namespace platform
