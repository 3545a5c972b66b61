#include "platform/WindowsPlatform.h"

#include "platform/SystemPlatform.h"
#include "platform/WindowsHidBackend.h"

#include <QCoreApplication>
#include <QSettings>

#include <windows.h>

namespace platform {

WindowsPlatform::WindowsPlatform() : m_hid(std::make_unique<WindowsHidBackend>()) {}
WindowsPlatform::~WindowsPlatform() = default;

HidBackend &WindowsPlatform::hid() { return *m_hid; }

void WindowsPlatform::sleepMs(int ms) { ::Sleep(DWORD(ms)); }

std::optional<int> WindowsPlatform::windowsMajorVersion()
{
    // The extended record: its size, 284, tells the call which record it fills.
    OSVERSIONINFOEXW info = {};
    static_assert(sizeof(info) == 284, "OSVERSIONINFOEXW");
    info.dwOSVersionInfoSize = sizeof(info);
#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996) // deprecated, but it is the call whose answer the rule is about
#endif
    const BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&info));
#ifdef _MSC_VER
#pragma warning(pop)
#endif
    if (!ok)
        return std::nullopt;
    return int(info.dwMajorVersion);
}

QString WindowsPlatform::applicationFilePath() { return QCoreApplication::applicationFilePath(); }

// Written at every start; needs the right to write HKEY_LOCAL_MACHINE, and a refusal goes unreported.
void WindowsPlatform::setAutostart(bool enabled, const QString &programPath)
{
    QSettings run(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
                  QSettings::NativeFormat);
    // Emptied rather than removed when tray mode is off.
    run.setValue(QStringLiteral("Quorvex"), enabled ? windowsRunCommand(programPath) : QString());
}

// Qt reports a refused registry write in the object's status.
std::unique_ptr<QSettings> WindowsPlatform::openMouseSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Mouse"),
                                       QSettings::NativeFormat);
}

void WindowsPlatform::startRestart(QObject *parent) { startCommand(parent, restartCommand()); }

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<WindowsPlatform>(); }

} // namespace platform
