#include "platform/LinuxPlatform.h"

#include "platform/LinuxHidBackend.h"
#include "platform/SystemPlatform.h"
#include "platform/XdgAutostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QThread>

namespace platform {

LinuxPlatform::LinuxPlatform() : m_hid(std::make_unique<LinuxHidBackend>()) {}
LinuxPlatform::~LinuxPlatform() = default;

HidBackend &LinuxPlatform::hid() { return *m_hid; }

void LinuxPlatform::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

std::optional<int> LinuxPlatform::windowsMajorVersion() { return std::nullopt; }

QString LinuxPlatform::applicationFilePath() { return QCoreApplication::applicationFilePath(); }

// The machine-wide autostart entry that desktops read at logon.
void LinuxPlatform::setAutostart(bool enabled, const QString &programPath)
{
    xdg::writeAutostartEntry(xdg::autostartEntryPath(qgetenv("XDG_CONFIG_DIRS")), enabled, programPath);
}

// No store of double-click tolerances is read by every desktop, so the values are kept in a file of
// their own, where a desktop-specific tool can pick them up.
std::unique_ptr<QSettings> LinuxPlatform::openMouseSettings()
{
    const QString dir = xdg::configHome(qgetenv("XDG_CONFIG_HOME"), QDir::homePath());
    auto settings = std::make_unique<QSettings>(dir + QStringLiteral("/Quorvex/mouse.ini"), QSettings::IniFormat);
    settings->beginGroup(QStringLiteral("Mouse"));
    return settings;
}

void LinuxPlatform::startRestart(QObject *parent) { startCommand(parent, restartCommand()); }

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<LinuxPlatform>(); }

} // namespace platform
