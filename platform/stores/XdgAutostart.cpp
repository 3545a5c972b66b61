#include "platform/stores/XdgAutostart.h"

#include "platform/files/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include <glib.h>

#include <sys/stat.h>

namespace platform::xdg {

QString quoteExecArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%'); // a literal % is %% anywhere in Exec
    }
    quoted += QLatin1Char('"');

    // The file's own string escapes apply before the quoting rule is read, so every backslash of the
    // quoting doubles, and control characters take their escapes.
    QString escaped;
    escaped.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\t': escaped += QLatin1String("\\t"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

namespace {

QByteArray entryStarting(const QString &exec)
{
    QByteArray entry = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quorvex\n";
    if (!exec.isEmpty()) {
        entry += "Exec=" + exec.toUtf8() + "\n";
    } else {
        entry += "Exec=\n"
                 "Hidden=true\n";
    }
    return entry;
}

} // namespace

QByteArray autostartEntry(bool enabled, const QString &programPath)
{
    return entryStarting(enabled ? quoteExecArgument(programPath) + QStringLiteral(" -bg") : QString());
}

namespace {

// Bytes that cannot stand in the entry as they are: a string value is UTF-8 without control
// characters, and the file's own escapes reach only tab, newline and carriage return, which the
// desktops' launchers do not all take back either.
bool needsTheShell(const QByteArray &programPath)
{
    if (QString::fromUtf8(programPath).toUtf8() != programPath)
        return true;
    for (const char c : programPath) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    // C1 controls, encoded in UTF-8 as C2 80 to C2 9F.
    for (qsizetype i = 0; i + 1 < programPath.size(); ++i) {
        if (uchar(programPath[i]) == 0xc2 && uchar(programPath[i + 1]) >= 0x80 && uchar(programPath[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

} // namespace

QByteArray nativeAutostartEntry(bool enabled, const QByteArray &programPath)
{
    if (!enabled || !needsTheShell(programPath))
        return autostartEntry(enabled, QString::fromUtf8(programPath));
    // printf's format gives back every byte of the path; only letters, digits and / . _ - stand as
    // they are, so no byte can be read as a directive, a quote or an expansion. The command
    // substitution drops trailing newlines, so the path is followed by an x that is then cut off:
    // "calib\n" must not start "calib".
    QString format;
    for (const char c : programPath) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' || u == '.' ||
            u == '_' || u == '-')
            format += QLatin1Char(c);
        else
            format += QStringLiteral("\\%1").arg(uint(u), 3, 8, QLatin1Char('0'));
    }
    const QString script = QStringLiteral("p=\"$(printf '%1x')\" && exec \"${p%x}\" -bg").arg(format);
    return entryStarting(QStringLiteral("/bin/sh -c ") + quoteExecArgument(script));
}

QString configHome(const QByteArray &xdgConfigHome, const QString &home)
{
    if (xdgConfigHome.startsWith('/'))
        return QFile::decodeName(xdgConfigHome);
    return home + QStringLiteral("/.config");
}

bool onlyRootCanChange(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    const QString autostart = folder + QStringLiteral("/autostart");
    return changeableByOthersThanRoot(QFile::encodeName(QFileInfo::exists(autostart) ? autostart : folder)).isEmpty();
}

QString machineConfigDir(const QByteArray &xdgConfigDirs)
{
    // Relative entries are invalid and ignored.
    QStringList named;
    for (const QByteArray &dir : xdgConfigDirs.split(':')) {
        if (dir.startsWith('/'))
            named << QFile::decodeName(dir);
    }
    // The default is the machine's own, made where a system has none yet (/etc is root's).
    if (named.isEmpty()) {
        const QString standard = QStringLiteral("/etc/xdg");
        return onlyRootCanChange(QFileInfo::exists(standard) ? standard : QStringLiteral("/etc")) ? standard : QString();
    }
    for (const QString &dir : named) {
        if (onlyRootCanChange(dir))
            return dir;
    }
    return QString();
}

bool startsSomething(const QByteArray &entry)
{
    GKeyFile *file = g_key_file_new();
    const bool read = g_key_file_load_from_data(file, entry.constData(), gsize(entry.size()), G_KEY_FILE_NONE, nullptr);
    const bool hidden = read && g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, "Hidden", nullptr);
    gchar *exec = read ? g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, "Exec", nullptr) : nullptr;
    const bool runs = exec && *exec;
    g_free(exec);
    g_key_file_free(file);
    return read && !hidden && runs;
}

QString userAutostartEntryPath(const QByteArray &xdgConfigHome, const QString &home)
{
    return configHome(xdgConfigHome, home) + QStringLiteral("/autostart/Quorvex.desktop");
}

QString changeableByOthersThanRoot(const QByteArray &programPath)
{
    char *resolved = ::realpath(programPath.constData(), nullptr);
    if (!resolved)
        return QFile::decodeName(programPath);
    const QByteArray real(resolved);
    std::free(resolved);

    // The program file, then every folder above it. A folder others may write to is safe only when it
    // is sticky (as /tmp is) and what lies in it on the way belongs to root: then no one else can
    // rename or replace it.
    QByteArray path = real;
    bool first = true;
    for (;;) {
        struct stat st = {};
        if (::lstat(path.isEmpty() ? "/" : path.constData(), &st) != 0)
            return QFile::decodeName(path.isEmpty() ? QByteArray("/") : path);
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky = (st.st_mode & S_ISVTX) != 0;
        if (st.st_uid != 0 || (othersWrite && (first || !sticky)))
            return QFile::decodeName(path.isEmpty() ? QByteArray("/") : path);
        if (path.isEmpty())
            return QString();
        first = false;
        path.truncate(path.lastIndexOf('/'));
    }
}

bool writeAutostartEntry(const QString &path, bool enabled, const QByteArray &programPath, bool forEveryUser,
                         std::optional<uid_t> owner)
{
    // Every user's session reads the entry, whatever the umask of whoever writes it.
    constexpr QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QByteArray entry = nativeAutostartEntry(enabled, programPath);
    // Every start writes the entry, and almost always finds it as the last start left it: rewriting
    // that costs two flushes to the disk, a tenth of the window's start-up, and changes nothing.
    const storefile::ReadResult before = storefile::read(path);
    if (before.kind == storefile::Kind::Regular && before.content == entry &&
        (!forEveryUser || (before.mode == 0644 && before.owner == 0)) &&
        (!owner || storefile::refusalForUser(path, *owner).isEmpty()))
        return true;
    if (owner)
        return storefile::writeForUser(path, entry, *owner);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, readable | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // A failed write (a full disk) leaves the entry that was there. The entry for every user becomes the
    // writer's own: one that another user owns would let them choose what every logon starts.
    if (forEveryUser)
        return storefile::writeOwn(path, entry, 0644);
    return storefile::write(path, entry, before.kind == storefile::Kind::Missing ? std::optional<mode_t>(0644)
                                                                                 : std::nullopt);
}

} // namespace platform::xdg
