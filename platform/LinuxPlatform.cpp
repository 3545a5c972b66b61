#include "platform/LinuxPlatform.h"

#include "platform/stores/DesktopDoubleClick.h"
#include "platform/files/IniFile.h"
#include "platform/hid/LinuxHidBackend.h"
#include "platform/files/StoreFile.h"
#include "platform/SystemPlatform.h"
#include "platform/stores/XdgAutostart.h"
#include "platform/screens/FramesAlike.h"
#include "platform/screens/GnomeMapping.h"
#include "platform/screens/KdeMapping.h"
#include "platform/screens/X11Mapping.h"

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

LinuxPlatform::LinuxPlatform(QStringList shutdownPaths)
    : m_hid(std::make_unique<LinuxHidBackend>()), m_shutdownPaths(std::move(shutdownPaths))
{
}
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
    return ini::read(file.content, keys);
}

std::optional<uid_t> othersHomeOwner(const QString &configHome)
{
    if (::geteuid() != 0)
        return std::nullopt;
    for (const QString &path : {configHome, QDir::homePath()}) {
        const std::optional<uid_t> owner = storefile::ownerOfNearest(path);
        if (owner && *owner != 0)
            return owner;
    }
    return std::nullopt;
}

// The machine-wide autostart entry that desktops read at logon where this user may write it, else the
// user's own, which hides the machine-wide one for this user alone. Standard error says which.
void LinuxPlatform::setAutostart(bool enabled, const QString &programPath)
{
    // The running program is started by the path the system has for it, not by its lossy QString.
    const QByteArray native =
        programPath == applicationFilePath() ? executablePath() : QFile::encodeName(programPath);
    const QString machineDir = xdg::machineConfigDir(qgetenv("XDG_CONFIG_DIRS"));
    const QString machine = machineDir.isEmpty() ? QString() : machineDir + QStringLiteral("/autostart/Quorvex.desktop");
    const QString user = xdg::userAutostartEntryPath(qgetenv("XDG_CONFIG_HOME"), QDir::homePath());
    const char *state = enabled ? "enabled" : "disabled";
    const QString machineRefused = machine.isEmpty()
                                       ? QStringLiteral("no folder of $XDG_CONFIG_DIRS is one that only root can change")
                                       : machine + QStringLiteral(" cannot be written by this user");
    struct stat st = {};
    const bool userEntryThere = ::lstat(QFile::encodeName(user).constData(), &st) == 0;
    // Root started with another user's HOME (sudo -E) makes no files or folders of its own there, which
    // that user could then neither change nor remove, and rewrites or removes only that user's own
    // entry, as the user could have.
    const std::optional<uid_t> homeOwner = othersHomeOwner(xdg::configHome(qgetenv("XDG_CONFIG_HOME"), QDir::homePath()));
    QString because;
    if (homeOwner) {
        if (!userEntryThere) {
            QString existing = QFileInfo(user).absolutePath();
            while (::lstat(QFile::encodeName(existing).constData(), &st) != 0 && existing != QLatin1String("/"))
                existing = QFileInfo(existing).absolutePath();
            because = QStringLiteral(" (root makes nothing in %1, which is another user's)").arg(existing);
        } else if (const QString refusal = storefile::refusalForUser(user, *homeOwner); !refusal.isEmpty()) {
            because = QStringLiteral(" (%1)").arg(refusal);
        }
    }
    const auto writeUser = [&] {
        return (!homeOwner || userEntryThere) && xdg::writeAutostartEntry(user, true, native, false, homeOwner);
    };
    // A disabled entry of the user's own would hide an entry for every user that root turns on later.
    const auto removeUser = [&] { return storefile::remove(user, homeOwner); };

    // Every user's logon would run what whoever may change the program chooses.
    if (enabled && ::geteuid() == 0) {
        const QString open = xdg::changeableByOthersThanRoot(native);
        if (!open.isEmpty()) {
            // An entry an earlier start wrote for this very program no longer starts it for everyone.
            const storefile::ReadResult earlier = machine.isEmpty() ? storefile::ReadResult() : storefile::read(machine);
            if (earlier.kind == storefile::Kind::Regular && earlier.content == xdg::nativeAutostartEntry(true, native) &&
                xdg::writeAutostartEntry(machine, false, native, true))
                qCWarning(lcAutostart, "the entry for every user that started %s is now disabled: %s",
                          native.constData(), qPrintable(machine));
            // In another user's home an entry would start it for that user, not for root.
            if (!homeOwner && writeUser())
                qCWarning(lcAutostart, "no entry for every user, since users other than root can change %s; "
                                       "autostart for root only: %s (%s)",
                          qPrintable(open), qPrintable(user), state);
            else
                qCWarning(lcAutostart, "no entry for every user, since users other than root can change %s; "
                                       "no autostart: %s cannot be written either%s",
                          qPrintable(open), qPrintable(user),
                          qPrintable(homeOwner && because.isEmpty() ? QStringLiteral(" (it is another user's)") : because));
            return;
        }
    }
    if (!machine.isEmpty() && xdg::writeAutostartEntry(machine, enabled, native, true)) {
        // This user's own entry would hide it: it says the same, or it goes.
        if (userEntryThere && !(enabled ? writeUser() : removeUser()))
            qCWarning(lcAutostart, "autostart for every user: %s (%s), but this user's own %s, which hides it, "
                                   "cannot be %s%s",
                      qPrintable(machine), state, qPrintable(user), enabled ? "written" : "removed", qPrintable(because));
        else
            qCInfo(lcAutostart, "autostart for every user: %s (%s)", qPrintable(machine), state);
        return;
    }
    if (enabled) {
        if (writeUser())
            qCInfo(lcAutostart, "autostart for this user only: %s (enabled); %s", qPrintable(user),
                   qPrintable(machineRefused));
        else if (!machine.isEmpty())
            qCWarning(lcAutostart, "no autostart entry: neither %s nor %s can be written%s", qPrintable(machine),
                      qPrintable(user), qPrintable(because));
        else
            qCWarning(lcAutostart, "no autostart entry: %s cannot be written%s, and %s", qPrintable(user),
                      qPrintable(because), qPrintable(machineRefused));
        return;
    }
    if (userEntryThere && !removeUser()) {
        qCWarning(lcAutostart, "this user's own autostart entry %s cannot be removed%s; %s", qPrintable(user),
                  qPrintable(because), qPrintable(machineRefused));
        return;
    }
    const storefile::ReadResult everyUser = machine.isEmpty() ? storefile::ReadResult() : storefile::read(machine);
    if (everyUser.kind == storefile::Kind::Regular && xdg::startsSomething(everyUser.content))
        qCInfo(lcAutostart, "autostart for every user: %s (enabled), which this user cannot change; no entry in %s hides it",
               qPrintable(machine), qPrintable(user));
    else
        qCInfo(lcAutostart, "no autostart for this user: no entry in %s (disabled); %s", qPrintable(user),
               qPrintable(machineRefused));
}

std::vector<std::unique_ptr<DoubleClickStore>> LinuxPlatform::doubleClickStores(const DoubleClickTargets &targets)
{
    // The folders GTK reads, as GLib finds them: without HOME, the account's home, not /.
    QStringList configDirs;
    for (const char *const *dir = g_get_system_config_dirs(); *dir; ++dir)
        configDirs.append(QFile::decodeName(*dir));
    const QString configHome = QFile::decodeName(g_get_user_config_dir());
    return platform::desktopDoubleClickStores(targets, configHome, configDirs, othersHomeOwner(configHome));
}

RestartResult LinuxPlatform::startRestart(QObject *parent) { return restartComputer(parent, m_shutdownPaths); }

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

std::unique_ptr<QIODevice> consoleDevice(int) { return nullptr; }

MappingDesktop mappingDesktop(const QByteArray &currentDesktop, const QByteArray &sessionType, bool wayland, bool x11)
{
    const bool onWayland = sessionType == "wayland" || (sessionType != "x11" && wayland);
    bool gnome = false;
    bool kde = false;
    for (const QByteArray &name : currentDesktop.split(':')) {
        gnome = gnome || name.compare("GNOME", Qt::CaseInsensitive) == 0;
        kde = kde || name.compare("KDE", Qt::CaseInsensitive) == 0;
    }
    // mutter owns the devices on X11 too, and sets their matrix from its own key.
    if (gnome)
        return MappingDesktop::Gnome;
    if (kde && onWayland)
        return MappingDesktop::Kde;
    if (!onWayland && x11)
        return MappingDesktop::X11;
    return MappingDesktop::None;
}

FrameMappingResult LinuxPlatform::mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                                   const std::vector<DesktopScreen> &screens)
{
    switch (mappingDesktop(qgetenv("XDG_CURRENT_DESKTOP"), qgetenv("XDG_SESSION_TYPE"), qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
                           qEnvironmentVariableIsSet("DISPLAY"))) {
    case MappingDesktop::Gnome: return gnome::mapFrame(frame, screen, screens, presentFramesAlike(hid(), frame));
    case MappingDesktop::Kde: return kde::mapFrame(frame, screen, screens);
    case MappingDesktop::X11: return x11::mapFrame(frame, screen, screens);
    case MappingDesktop::None: break;
    }
    return {FrameMappingResult::Outcome::Unsupported, QStringLiteral("This desktop offers no way to map a touch screen onto a monitor.")};
}

} // namespace platform
