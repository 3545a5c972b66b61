#include "platform/WindowsPlatform.h"

#include "platform/MouseRegistry.h"
#include "platform/SystemPlatform.h"
#include "platform/WindowsHidBackend.h"

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <cstdio>
#include <string>

#include <windows.h>

namespace platform {

namespace {

// Writes to the console this process is attached to.
bool writeConsole(const std::wstring &text)
{
    const HANDLE conout = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (conout == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteConsoleW(conout, text.c_str(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(conout);
    return ok && written == DWORD(text.size());
}

} // namespace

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

// The registry is the one store. Qt reports a refused registry write in the settings' status.
std::vector<std::unique_ptr<DoubleClickStore>> WindowsPlatform::doubleClickStores(const DoubleClickTargets &targets)
{
    std::vector<std::unique_ptr<DoubleClickStore>> stores;
    stores.push_back(std::make_unique<MouseRegistryStore>(
        std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Mouse"), QSettings::NativeFormat),
        targets));
    return stores;
}

RestartResult WindowsPlatform::startRestart(QObject *parent)
{
    startCommand(parent, restartCommand());
    return {true, {}};
}

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<WindowsPlatform>(); }

void showCommandLineText(const char *text)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const bool valid = out != nullptr && out != INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    const bool console = valid && ::GetConsoleMode(out, &mode);
    if (valid && !console && ::GetFileType(out) != FILE_TYPE_UNKNOWN) {
        std::fputs(text, stdout); // redirected: the C runtime's stdout stands on that handle
        std::fflush(stdout);
        return;
    }
    const std::wstring wide = QString::fromUtf8(text).toStdWString();
    // A GUI program is not attached to the console it was started from (cmd.exe does not even wait for
    // it): attach to it, and start on a line of its own, below the prompt the shell has printed again.
    // Refused as access denied, the process has a console already (Wine gives a GUI child its
    // parent's), whatever its standard handles are.
    const bool attached = !console && ::AttachConsole(ATTACH_PARENT_PROCESS);
    const bool hasConsole = console || attached || ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool written = hasConsole && writeConsole(attached ? L"\n" + wide : wide);
    if (attached)
        ::FreeConsole();
    if (written)
        return;
    // Started from Explorer or a shortcut: no console anywhere.
    ::MessageBoxW(nullptr, wide.c_str(), L"Velmira Calibration", MB_OK | MB_ICONINFORMATION);
}

} // namespace platform
