#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A tmpfs of a few pages mounted on a folder, to run out of room on purpose. It is mounted in a mount
// namespace of the calling thread's own (made on first use, for the rest of the test), so no other
// process on the machine ever sees it; the thread's child processes do. Needs root (CAP_SYS_ADMIN).
class SmallFileSystem {
public:
    SmallFileSystem(const QString &folder, int kib) : m_folder(QFile::encodeName(folder))
    {
        static const QString namespaceError = privateNamespace();
        if (!namespaceError.isEmpty()) {
            m_error = namespaceError;
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        if (::mount("velmira-test", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            m_error = QStringLiteral("mounting a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallFileSystem()
    {
        if (m_error.isEmpty())
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Why there is no file system; empty once it is mounted.
    QString error() const { return m_error; }

    // Takes all the room but spare bytes with a file of the given name; false when that goes wrong.
    bool fill(const QString &name, qint64 spare = 0) const
    {
        const QByteArray path = m_folder + '/' + QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const QByteArray block(4096, 'x');
        qint64 size = 0;
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0)
            size += n;
        const bool full = n < 0 && errno == ENOSPC;
        const bool ok = full && (spare == 0 || ::ftruncate(fd, size - spare) == 0);
        ::close(fd);
        return ok;
    }

private:
    static QString privateNamespace()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace of its own (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Nothing mounted here leaks back to the machine's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("making the mounts private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }

    QByteArray m_folder;
    QString m_error;
};
