#include "platform/StoreFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storefile {

namespace {

Kind kindOf(const QByteArray &path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
    if (errno != ENOENT)
        return Kind::Other;
    // Nothing at the end of the way; a symlink pointing into nothing is somebody's, not ours to fill.
    return ::lstat(path.constData(), &st) == 0 ? Kind::Other : Kind::Missing;
}

bool writeAll(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// A new file beside target, created with the umask applied, as any file the user's programs make.
int createBeside(const QByteArray &target, QByteArray &name)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray base = target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + '.' + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void syncFolderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : target.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // the rename is done either way; this only hastens it to the disk
        ::close(fd);
    }
}

} // namespace

Kind kindOf(const QString &path) { return kindOf(QFile::encodeName(path)); }

ReadResult read(const QString &path) { return read(QFile::encodeName(path)); }

ReadResult read(const QByteArray &name)
{
    ReadResult result;
    // Known before any open: opening some device nodes does something by itself.
    result.kind = kindOf(name);
    if (result.kind != Kind::Regular)
        return result;
    result.kind = Kind::Other;

    // O_NONBLOCK: should a FIFO have taken the file's place since, the open does not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            result.kind = Kind::Missing;
        return result;
    }
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxSize) {
        QByteArray content;
        bool failed = false;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || content.size() + n > MaxSize) {
                failed = true; // unreadable, or grown past the limit since fstat
                break;
            }
            if (n == 0)
                break;
            content.append(buffer, n);
        }
        if (!failed) {
            result.kind = Kind::Regular;
            result.content = content;
            result.mode = st.st_mode & 07777;
        }
    }
    ::close(fd);
    return result;
}

bool write(const QString &path, const QByteArray &content, std::optional<mode_t> mode)
{
    const QByteArray name = QFile::encodeName(path);
    const Kind kind = kindOf(name);
    if (kind == Kind::Other)
        return false;

    // A symlink (a dotfile manager's) stays; its target is replaced.
    QByteArray target = name;
    struct stat old = {};
    if (kind == Kind::Regular) {
        char *resolved = ::realpath(name.constData(), nullptr);
        if (!resolved)
            return false;
        target = resolved;
        std::free(resolved);
        if (::stat(target.constData(), &old) != 0 || !S_ISREG(old.st_mode))
            return false;
    }

    QByteArray temporary;
    const int fd = createBeside(target, temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    if (kind == Kind::Regular) {
        // Root writing through sudo -E into a user's home must not take the user's file from them.
        struct stat now = {};
        ok = ::fstat(fd, &now) == 0;
        if (ok && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        // After the owner: a change of owner clears the set-ID bits.
        if (ok)
            ok = ::fchmod(fd, mode ? *mode : (old.st_mode & 07777)) == 0;
    } else if (mode) {
        ok = ::fchmod(fd, *mode) == 0;
    }
    // A full disk shows in a write, or only in the flush for file systems that allocate late.
    ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // The place may have been taken by something else since it was looked at.
    ok = ok && kindOf(target) == kind && ::rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolderOf(target);
    return true;
}

} // namespace platform::storefile
