#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// What may stand where a settings file belongs, made in a temporary folder: "missing", "regular" (with
// content), "folder", "fifo", "socket", "null" and "zero" (device nodes of the machine's null and zero
// devices), each also as "link to ..." for a symlink to one beside it (path + ".target"), and
// "dangling link". False (and why, when it is the system's refusal) when it cannot be made here.
inline bool makeObstacle(const QString &path, const QString &what, const QByteArray &content, QString &why)
{
    const QByteArray name = QFile::encodeName(path);
    if (what.startsWith("link to ")) {
        const QString target = path + ".target";
        return makeObstacle(target, what.mid(8), content, why)
               && ::symlink(QFile::encodeName(QFileInfo(target).fileName()).constData(), name.constData()) == 0;
    }
    if (what == "missing")
        return true;
    if (what == "regular") {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }
    if (what == "folder")
        return QDir().mkdir(path);
    if (what == "fifo")
        return ::mkfifo(name.constData(), 0600) == 0;
    if (what == "dangling link")
        return ::symlink("nowhere/kdeglobals", name.constData()) == 0;
    if (what == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd); // the socket file stays
        return bound;
    }
    // The machine's own null and zero devices, as nodes of the test's own.
    const dev_t device = what == "null" ? makedev(1, 3) : makedev(1, 5);
    if (::mknod(name.constData(), S_IFCHR | 0666, device) == 0)
        return true;
    why = QStringLiteral("making a device node needs CAP_MKNOD: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

