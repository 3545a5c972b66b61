#include "platform/LinuxPlatform.h"

#include "platform/SystemPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QThread>

namespace platform {

namespace {

// Placeholder until the hidraw backend exists: a system without any HID interface.
class NoHidBackend : public HidBackend {
public:
    QStringList interfacePaths() override { return {}; }
    HidHandle open(const QString &, HidAccess) override
    {
        m_lastError = error::FileNotFound;
        return InvalidHidHandle;
    }
    void close(HidHandle) override {}
    bool attributes(HidHandle, HidAttributes &) override { return false; }
    bool caps(HidHandle, HidCaps &) override { return false; }
    bool setNumInputBuffers(HidHandle, int) override { return false; }
    bool manufacturerString(HidHandle, QString &) override { return false; }
    bool productString(HidHandle, QString &) override { return false; }
    bool write(HidHandle, const quint8 *, quint32, quint32 *written) override
    {
        if (written)
            *written = 0;
        m_lastError = error::DeviceNotConnected;
        return false;
    }
    quint32 lastError() const override { return m_lastError; }
    void setLastError(quint32 code) override { m_lastError = code; }

private:
    quint32 m_lastError = 0;
};

} // namespace

LinuxPlatform::LinuxPlatform() : m_hid(std::make_unique<NoHidBackend>()) {}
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
