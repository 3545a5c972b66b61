#include "platform/files/StoreFile.h"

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

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return slash <= 0 ? QByteArray(slash == 0 ? "/" : ".") : target.left(slash);
}

QByteArray baseOf(const QByteArray &target) { return target.mid(target.lastIndexOf('/') + 1); }

// A new file in the folder, created with the umask applied, as any file the user's programs make.
int createIn(int folder, const QByteArray &base, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = '.' + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool writeFile(const QString &path, const QByteArray &content, std::optional<mode_t> mode, std::optional<uid_t> user,
               bool keepOwner = true)
{
    const QByteArray name = QFile::encodeName(path);
    const Kind kind = kindOf(name);
    if (kind == Kind::Other || (user && kind != Kind::Regular))
        return false;

    // A symlink (a dotfile manager's) stays; its target is replaced.
    QByteArray target = name;
    if (kind == Kind::Regular) {
        char *resolved = ::realpath(name.constData(), nullptr);
        if (!resolved)
            return false;
        target = resolved;
        std::free(resolved);
    }
    // Everything below happens in this one folder, whatever is renamed or linked on the way to it since.
    const Descriptor folder(::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    const QByteArray base = baseOf(target);
    struct stat old = {};
    if (kind == Kind::Regular &&
        (::fstatat(folder.get(), base.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode) ||
         (user && old.st_uid != *user)))
        return false;

    QByteArray temporary;
    const int fd = createIn(folder.get(), base, temporary);
    if (fd < 0)
        return false;
    bool ok = true;
    if (kind == Kind::Regular) {
        // Root writing through sudo -E into a user's home must not take the user's file from them.
        struct stat now = {};
        ok = ::fstat(fd, &now) == 0;
        if (ok && keepOwner && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        // After the owner: a change of owner clears the set-ID bits.
        if (ok)
            ok = ::fchmod(fd, mode && !user ? *mode : (old.st_mode & 07777)) == 0;
    } else if (mode) {
        ok = ::fchmod(fd, *mode) == 0;
    }
    // A full disk shows in a write, or only in the flush for file systems that allocate late.
    ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // The place may have been taken by something else since it was looked at.
    if (ok) {
        struct stat now = {};
        const bool there = ::fstatat(folder.get(), base.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        ok = kind == Kind::Regular ? there && now.st_dev == old.st_dev && now.st_ino == old.st_ino
                                   : !there && errno == ENOENT;
    }
    ok = ok && ::renameat(folder.get(), temporary.constData(), folder.get(), base.constData()) == 0;
    if (!ok) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return false;
    }
    ::fsync(folder.get()); // the rename is done either way; this only hastens it to the disk
    return true;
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
            result.owner = st.st_uid;
        }
    }
    ::close(fd);
    return result;
}

bool write(const QString &path, const QByteArray &content, std::optional<mode_t> mode)
{
    return writeFile(path, content, mode, std::nullopt);
}

bool writeOwn(const QString &path, const QByteArray &content, mode_t mode)
{
    return writeFile(path, content, mode, std::nullopt, false);
}

std::optional<uid_t> ownerOfNearest(const QString &path)
{
    QString existing = path;
    struct stat st = {};
    while (::lstat(QFile::encodeName(existing).constData(), &st) != 0) {
        if (existing.isEmpty() || existing == QLatin1String("/"))
            return std::nullopt;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    return st.st_uid;
}

QString refusalForUser(const QString &path, uid_t user)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link = {}, file = {};
    if (::lstat(name.constData(), &link) != 0)
        return QStringLiteral("it is not there, and root makes nothing in another user's home");
    if (::stat(name.constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("it is not a regular file");
    if (S_ISLNK(link.st_mode) && file.st_uid != user)
        return QStringLiteral("it is a link to a file that is not the home's owner's, and root writes only what "
                              "that user could write");
    if (file.st_uid != user)
        return QStringLiteral("it is not the home's owner's file, and root writes only what that user could write");
    return QString();
}

bool writeForUser(const QString &path, const QByteArray &content, uid_t user)
{
    return refusalForUser(path, user).isEmpty() && writeFile(path, content, std::nullopt, user);
}

bool remove(const QString &path, std::optional<uid_t> user)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link = {}, file = {};
    if (::lstat(name.constData(), &link) != 0)
        return errno == ENOENT;
    if (::stat(name.constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return false;
    char *resolved = ::realpath(folderOf(name).constData(), nullptr);
    if (!resolved)
        return false;
    const QByteArray folderName(resolved);
    std::free(resolved);
    const Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat inFolder = {}, there = {};
    if (folder.get() < 0 || ::fstat(folder.get(), &inFolder) != 0 ||
        ::fstatat(folder.get(), baseOf(name).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_dev != link.st_dev || there.st_ino != link.st_ino)
        return false;
    if (user && (inFolder.st_uid != *user || link.st_uid != *user || file.st_uid != *user))
        return false;
    return ::unlinkat(folder.get(), baseOf(name).constData(), 0) == 0 || errno == ENOENT;
}

} // namespace platform::storefile
