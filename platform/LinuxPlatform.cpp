#include "platform/LinuxPlatform.h"

#include "platform/DesktopDoubleClick.h"
#include "platform/LinuxHidBackend.h"
#include "platform/SystemPlatform.h"
#include "platform/XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

#include <cstdio>

#include <fcntl.h>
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

// Keeps the settings file open while the settings object reads it by its descriptor's name: the name
// then always means this very file. The base comes first, so the descriptor outlives the settings.
struct OpenFile {
    int fd;
    ~OpenFile() { ::close(fd); }
};

class DescriptorSettings : private OpenFile, public QSettings {
public:
    explicit DescriptorSettings(int fd)
        : OpenFile{fd}, QSettings(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::IniFormat)
    {
    }
};

} // namespace

std::unique_ptr<QSettings> LinuxPlatform::openProgramSettings()
{
    QByteArray path = executablePath();
    path.truncate(path.lastIndexOf('/') + 1);
    path += "settings.ini";
    // O_NONBLOCK: opening a FIFO would wait for a writer for ever, with the single-instance lock held.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DescriptorSettings>(fd);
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

    // Every user's logon would run what whoever may change the program chooses.
    if (enabled && ::geteuid() == 0) {
        const QString open = xdg::changeableByOthersThanRoot(native);
        if (!open.isEmpty()) {
            if (xdg::writeAutostartEntry(user, enabled, native))
                qCWarning(lcAutostart, "no entry for every user, since users other than root can change %s; "
                                       "autostart for root only: %s (%s)",
                          qPrintable(open), qPrintable(user), state);
            else
                qCWarning(lcAutostart, "no entry for every user, since users other than root can change %s; "
                                       "no autostart: %s cannot be written either",
                          qPrintable(open), qPrintable(user));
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
    if (xdg::writeAutostartEntry(user, enabled, native))
        qCInfo(lcAutostart, "autostart for this user only: %s (%s); %s cannot be written by this user",
               qPrintable(user), state, qPrintable(machine));
    else
        qCWarning(lcAutostart, "no autostart entry: neither %s nor %s can be written", qPrintable(machine),
                  qPrintable(user));
}

std::vector<std::unique_ptr<DoubleClickStore>> LinuxPlatform::desktopDoubleClickStores(const DoubleClickTargets &targets)
{
    // The folders GTK reads, as GLib finds them: without HOME, the account's home, not /.
    QStringList configDirs;
    for (const char *const *dir = g_get_system_config_dirs(); *dir; ++dir)
        configDirs.append(QFile::decodeName(*dir));
    return platform::desktopDoubleClickStores(targets, QFile::decodeName(g_get_user_config_dir()), configDirs);
}

void LinuxPlatform::startRestart(QObject *parent) { startCommand(parent, restartCommand()); }

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<LinuxPlatform>(); }

void showCommandLineText(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace platform
