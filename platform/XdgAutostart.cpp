#include "platform/XdgAutostart.h"

#include "platform/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QByteArray nativeAutostartEntry(bool enabled, const QByteArray &programPath)
{
    const QString text = QString::fromUtf8(programPath);
    if (!enabled || text.toUtf8() == programPath)
        return autostartEntry(enabled, text);
    // printf's format gives back every byte of the path; only letters, digits and / . _ - stand as
    // they are, so no byte can be read as a directive, a quote or an expansion.
    QString format;
    for (const char c : programPath) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '/' || u == '.' ||
            u == '_' || u == '-')
            format += QLatin1Char(c);
        else
            format += QStringLiteral("\\%1").arg(uint(u), 3, 8, QLatin1Char('0'));
    }
    const QString script = QStringLiteral("exec \"$(printf '%1')\" -bg").arg(format);
    return entryStarting(QStringLiteral("/bin/sh -c ") + quoteExecArgument(script));
}

QString firstConfigDir(const QByteArray &xdgConfigDirs)
{
    // Relative entries are invalid and ignored.
    for (const QByteArray &dir : xdgConfigDirs.split(':')) {
        if (dir.startsWith('/'))
            return QFile::decodeName(dir);
    }
    return QStringLiteral("/etc/xdg");
}

QString configHome(const QByteArray &xdgConfigHome, const QString &home)
{
    if (xdgConfigHome.startsWith('/'))
        return QFile::decodeName(xdgConfigHome);
    return home + QStringLiteral("/.config");
}

QString autostartEntryPath(const QByteArray &xdgConfigDirs)
{
    return firstConfigDir(xdgConfigDirs) + QStringLiteral("/autostart/Quorvex.desktop");
}

void writeAutostartEntry(const QString &path, bool enabled, const QByteArray &programPath)
{
    // Every user's session reads the entry, whatever the umask of whoever writes it.
    constexpr QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, readable | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                          QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // A failed write (a full disk) leaves the entry that was there.
    storefile::write(path, nativeAutostartEntry(enabled, programPath), 0644);
}

} // namespace platform::xdg
