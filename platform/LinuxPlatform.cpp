#include "platform/LinuxPlatform.h"

#include "platform/LinuxHidBackend.h"
#include "platform/SystemPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QThread>

namespace platform {

LinuxPlatform::LinuxPlatform() : m_hid(std::make_unique<LinuxHidBackend>()) {}
LinuxPlatform::~LinuxPlatform() = default;

HidBackend &LinuxPlatform::hid() { return *m_hid; }

void LinuxPlatform::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

std::optional<int> LinuxPlatform::windowsMajorVersion() { return std::nullopt; }

QString LinuxPlatform::applicationFilePath() { return QCoreApplication::applicationFilePath(); }

void LinuxPlatform::setAutostart(bool, const QString &) {}

std::unique_ptr<QSettings> LinuxPlatform::openMouseSettings() { return nullptr; }

void LinuxPlatform::startRestart(QObject *) {}

void LinuxPlatform::showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                                QSystemTrayIcon::MessageIcon kind, int milliseconds)
{
    icon.showMessage(title, text, kind, milliseconds);
}

QSize LinuxPlatform::desktopSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize();
}

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<LinuxPlatform>(); }

} // namespace platform
