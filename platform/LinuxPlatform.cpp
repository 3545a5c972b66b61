#include "platform/LinuxPlatform.h"

#include "platform/DesktopDoubleClick.h"
#include "platform/IniFile.h"
#include "platform/LinuxHidBackend.h"
#include "platform/StoreFile.h"
#include "platform/SystemPlatform.h"
#include "platform/XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

#include <cstdio>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAutostart, "velmira.autostart")

namespace platform {

LinuxPlatform::LinuxPlatform() : m_hid(std::make_unique<LinuxHidBackend>()) {}
LinuxPlatform::~LinuxPlatform() = default;

HidBackend &LinuxPlatform::hid() { return *m_hid; }

void LinuxPlatform::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

std::optional<int> LinuxPlatform::windowsMajorVersion() { return std::nullopt; }

QString LinuxPlatform::applicationFilePath() { return QCoreApplication::applicationFilePath(); }

namespace {

// The running program's path as the system spells it: a folder name that is not UTF-8 does not survive
// a QString. /proc/self/exe is the program file itself, every symlink on the way (a bin/ link) resolved.
QByteArray executablePath()
{
    QByteArray path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
        if (length < 0)
            return QFile::encodeName(QCoreApplication::applicationFilePath());
        if (length < path.size()) {
            path.truncate(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

std::optional<QVariantMap> LinuxPlatform::readProgramSettings(const QStringList &keys)
{
    QByteArray path = executablePath();
    path.truncate(path.lastIndexOf('/') + 1);
    path += "settings.ini";
    // Never blocks (a FIFO would wait for a writer for ever, with the single-instance lock held), and
    // reads the file it checked through that one descriptor, with or without /proc. A file too large
    // or unreadable reads as no settings.
    const storefile::ReadResult file = storefile::read(path);
    if (file.kind != storefile::Kind::Regular)
        return std::nullopt;
    const QVariantMap all = ini::read(file.content);
    QVariantMap values;
    for (const QString &key : keys) {
        const QString name = key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
        if (all.contains(name))
            values.insert(key, all.value(name));
    }
    return values;
}

// The machine-wide autostart entry that desktops read at logon where this user may write it, else the
// user's own, which hides the machine-wide one for this user alone. Standard error says which.
void LinuxPlatform::setAutostart(bool enabled, const QString &programPath)
{
    // The running program is started by the path the system has for it, not by its lossy QString.
    const QByteArray native =
        programPath == applicationFilePath() ? executablePath() : QFile::encodeName(programPath);
    const QString machine = xdg::autostartEntryPath(qgetenv("XDG_CONFIG_DIRS"));
    const QString user = xdg::userAutostartEntryPath(qgetenv("XDG_CONFIG_HOME"), QDir::homePath());
    const char *state = enabled ? "enabled" : "disabled";
    // Root started with another user's HOME (sudo -E) makes no files or folders of its own there, which
    // that user could then neither change nor remove.
    QString notRoots;
    if (::geteuid() == 0 && !QFileInfo(user).exists()) {
        QString existing = QFileInfo(user).absolutePath();
        struct stat st = {};
        while (::lstat(QFile::encodeName(existing).constData(), &st) != 0 && existing != QLatin1String("/"))
            existing = QFileInfo(existing).absolutePath();
        if (st.st_uid != 0)
            notRoots = existing;
    }
    const auto writeUser = [&] { return notRoots.isEmpty() && xdg::writeAutostartEntry(user, enabled, native); };
    const QString because = notRoots.isEmpty() ? QString()
                                               : QStringLiteral(" (root makes nothing in %1, which is another user's)").arg(notRoots);

    // Every user's logon would run what whoever may change the program chooses.
    if (enabled && ::geteuid() == 0) {
        const QString open = xdg::changeableByOthersThanRoot(native);
        if (!open.isEmpty()) {
            // An entry an earlier start wrote for this very program no longer starts it for everyone.
            const storefile::ReadResult earlier = storefile::read(machine);
            if (earlier.kind == storefile::Kind::Regular && earlier.content == xdg::nativeAutostartEntry(true, native) &&
                xdg::writeAutostartEntry(machine, false, native))
                qCWarning(lcAutostart, "the entry for every user that started %s is now disabled: %s",
                          native.constData(), qPrintable(machine));
            if (writeUser())
                qCWarning(lcAutostart, "no entry for every user, since users other than root can change %s; "
                                       "autostart for root only: %s (%s)",
                          qPrintable(open), qPrintable(user), state);
            else
                qCWarning(lcAutostart, "no entry for every user, since users other than root can change %s; "
                                       "no autostart: %s cannot be written either%s",
                          qPrintable(open), qPrintable(user), qPrintable(because));
            return;
        }
    }
    if (xdg::writeAutostartEntry(machine, enabled, native)) {
        // This user's own entry would hide it: it says the same.
        if (QFileInfo(user).exists() && !xdg::writeAutostartEntry(user, enabled, native))
            qCWarning(lcAutostart, "autostart for every user: %s (%s), but this user's own %s, which hides it, "
                                   "cannot be written",
                      qPrintable(machine), state, qPrintable(user));
        else
            qCInfo(lcAutostart, "autostart for every user: %s (%s)", qPrintable(machine), state);
        return;
    }
    if (writeUser())
        qCInfo(lcAutostart, "autostart for this user only: %s (%s); %s cannot be written by this user",
               qPrintable(user), state, qPrintable(machine));
    else
        qCWarning(lcAutostart, "no autostart entry: neither %s nor %s can be written%s", qPrintable(machine),
                  qPrintable(user), qPrintable(because));
}

std::vector<std::unique_ptr<DoubleClickStore>> LinuxPlatform::doubleClickStores(const DoubleClickTargets &targets)
{
    // The folders GTK reads, as GLib finds them: without HOME, the account's home, not /.
    QStringList configDirs;
    for (const char *const *dir = g_get_system_config_dirs(); *dir; ++dir)
        configDirs.append(QFile::decodeName(*dir));
    return platform::desktopDoubleClickStores(targets, QFile::decodeName(g_get_user_config_dir()), configDirs);
}

void LinuxPlatform::startRestart(QObject *parent) { startCommand(parent, restartCommand()); }

std::unique_ptr<TouchSourceWatch> LinuxPlatform::watchTouchSources(const QStringList &paths)
{
    return static_cast<LinuxHidBackend &>(*m_hid).watchInputs(paths);
}

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<LinuxPlatform>(); }

void showCommandLineText(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace platform
