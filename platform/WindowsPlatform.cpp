#include "platform/WindowsPlatform.h"

#include "platform/stores/MouseRegistry.h"
#include "platform/stores/RunValue.h"
#include "platform/SystemPlatform.h"
#include "platform/hid/WindowsHidBackend.h"
#include "platform/WindowsRestart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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

// Text for a console, written as UTF-16: a console shows its own code page, not the UTF-8 of a pipe.
class ConsoleWriter : public QIODevice {
public:
    explicit ConsoleWriter(HANDLE console) : m_console(console) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        m_pending.append(data, length);
        // A character cut between two writes waits for its remaining bytes.
        qsizetype complete = m_pending.size();
        for (qsizetype back = 1; back <= 3 && back <= m_pending.size(); ++back) {
            const auto byte = quint8(m_pending.at(m_pending.size() - back));
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte
            const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (needed > back)
                complete = m_pending.size() - back;
            break;
        }
        const std::wstring text = QString::fromUtf8(m_pending.constData(), complete).toStdWString();
        m_pending.remove(0, complete);
        for (size_t done = 0; done < text.size();) {
            DWORD written = 0;
            if (!::WriteConsoleW(m_console, text.c_str() + done, DWORD(text.size() - done), &written, nullptr) ||
                written == 0)
                return -1;
            done += written;
        }
        return length;
    }

private:
    HANDLE m_console;
    QByteArray m_pending;
};

const wchar_t *const MachineRun = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t *const UserRun = L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class RegistryRunKeys : public RunKeys {
public:
    bool write(RunHive hive, const QString &value) override
    {
        QSettings run(key(hive), QSettings::NativeFormat);
        run.setValue(QStringLiteral("Quorvex"), value);
        // Qt writes the registry at once; sync() only hands over the status of that write.
        run.sync();
        return run.status() == QSettings::NoError;
    }
    bool startsSomething(RunHive hive) override
    {
        const QSettings run(key(hive), QSettings::NativeFormat);
        return !run.value(QStringLiteral("Quorvex")).toString().trimmed().isEmpty();
    }

private:
    static QString key(RunHive hive) { return QString::fromWCharArray(hive == RunHive::Machine ? MachineRun : UserRun); }
};

// Whether the process runs with an administrator's full token (elevated under UAC, or UAC off).
bool processElevated()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    ::CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

QString sidText(PSID sid)
{
    if (!sid)
        return QString();
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("an unreadable SID");
    const QString result = QString::fromWCharArray(text);
    ::LocalFree(text);
    return result;
}

// The owner and access list of a file or folder as the rule reads them.
ObjectSecurity securityOf(const QString &path, QString *error)
{
    ObjectSecurity object;
    object.path = QDir::toNativeSeparators(path);
    const std::wstring wide = object.path.toStdWString();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                                 nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        *error = QStringLiteral("%1: its access list cannot be read (%2)").arg(object.path, systemMessage(status));
        return object;
    }
    object.owner = sidText(owner);
    object.noList = dacl == nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const auto *header = static_cast<const ACE_HEADER *>(ace);
        AccessEntry entry;
        entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(ace);
            entry.mask = allowed->Mask;
            entry.sid = sidText(const_cast<DWORD *>(&allowed->SidStart));
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            entry.kind = AccessEntry::Kind::Deny;
        } else if (header->AceType == SYSTEM_AUDIT_ACE_TYPE || header->AceType == SYSTEM_ALARM_ACE_TYPE) {
            continue;
        } else {
            entry.kind = AccessEntry::Kind::Other;
            entry.sid = QStringLiteral("an entry of type %1").arg(header->AceType);
        }
        object.entries.push_back(entry);
    }
    ::LocalFree(descriptor);
    return object;
}

RunFacts runFacts(const QString &programPath)
{
    RunFacts facts;
    facts.elevated = processElevated();
    if (facts.elevated)
        facts.programProtected = onlyAdministratorsChangeProgram(programPath, &facts.whyNotProtected);
    return facts;
}

// The user's double-click values as Windows holds them: in force (what the window manager uses now)
// and stored (what the next logon reads). SystemParametersInfoW sets both at once and tells every
// window.
class SystemMouseStore : public DoubleClickStore {
public:
    explicit SystemMouseStore(const DoubleClickTargets &targets)
        : m_stored(std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Mouse"),
                                               QSettings::NativeFormat),
                   targets),
          m_targets(targets)
    {
    }
    bool holdsTargets() override
    {
        const bool inForce = ::GetSystemMetrics(SM_CXDOUBLECLK) == m_targets.width &&
                             ::GetSystemMetrics(SM_CYDOUBLECLK) == m_targets.height &&
                             ::GetDoubleClickTime() == UINT(m_targets.timeMs);
        return inForce && m_stored.holdsTargets();
    }
    QString name() const override
    {
        return QStringLiteral("the mouse settings in force and under HKEY_CURRENT_USER\\Control Panel\\Mouse");
    }
    bool writeTargets() override
    {
        const UINT flags = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;
        QStringList refused;
        // Each one is tried, so a refused one leaves the others set.
        const auto set = [&](UINT action, int value, const char *what) {
            if (!::SystemParametersInfoW(action, UINT(value), nullptr, flags))
                refused << QStringLiteral("%1: %2").arg(QLatin1String(what), systemMessage(::GetLastError()));
        };
        set(SPI_SETDOUBLECLKWIDTH, m_targets.width, "the width");
        set(SPI_SETDOUBLECLKHEIGHT, m_targets.height, "the height");
        set(SPI_SETDOUBLECLICKTIME, m_targets.timeMs, "the time");
        return refused.isEmpty() || refuse(QStringLiteral("Windows refused ") + refused.join(QStringLiteral("; ")));
    }

private:
    MouseRegistryStore m_stored;
    DoubleClickTargets m_targets;
};

quint32 enableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return ::GetLastError();
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD code = ERROR_SUCCESS;
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) ||
        !::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        code = ::GetLastError();
    else
        code = ::GetLastError(); // ERROR_NOT_ALL_ASSIGNED: the user does not hold the right at all
    ::CloseHandle(token);
    return code;
}

} // namespace

// The program file and its folder (which holds its DLLs and settings.ini) must both be beyond the
// reach of anyone but administrators before every user's logon may run it.
bool onlyAdministratorsChangeProgram(const QString &programPath, QString *why)
{
    for (const QString &path : {programPath, QFileInfo(programPath).absolutePath()}) {
        QString reason;
        const ObjectSecurity object = securityOf(path, &reason);
        if (!reason.isEmpty() || !onlyAdministratorsChange(object, &reason)) {
            if (why)
                *why = reason;
            return false;
        }
    }
    return true;
}

QString systemMessage(quint32 code)
{
    wchar_t buffer[512] = {};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                          buffer, DWORD(sizeof(buffer) / sizeof(buffer[0])), nullptr);
    const QString message = QString::fromWCharArray(buffer, int(length)).trimmed();
    return message.isEmpty() ? QStringLiteral("error %1").arg(code) : message;
}

RestartResult restartWindows()
{
    RestartCalls calls;
    calls.enablePrivilege = enableShutdownPrivilege;
    // As "shutdown -r -t 0": this computer, at once, other programs asked to close rather than forced.
    calls.initiate = [] {
        return quint32(::InitiateShutdownW(nullptr, nullptr, 0, SHUTDOWN_RESTART,
                                           SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER |
                                               SHTDN_REASON_FLAG_PLANNED));
    };
    calls.describe = systemMessage;
    return restartThrough(calls);
}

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

// Written at every start, to the machine's Run key or the user's (writeRunValue says which and why).
void WindowsPlatform::setAutostart(bool enabled, const QString &programPath)
{
    RegistryRunKeys keys;
    writeRunValue(keys, runFacts(programPath), enabled, programPath);
}

// The one store: the user's values, in force and in the registry.
std::vector<std::unique_ptr<DoubleClickStore>> WindowsPlatform::doubleClickStores(const DoubleClickTargets &targets)
{
    std::vector<std::unique_ptr<DoubleClickStore>> stores;
    stores.push_back(std::make_unique<SystemMouseStore>(targets));
    return stores;
}

// Its refusal is logged by restartWindows() too, with the step that was refused.
RestartResult WindowsPlatform::startRestart(QObject *) { return restartWindows(); }

std::unique_ptr<Platform> createSystemPlatform() { return std::make_unique<WindowsPlatform>(); }

std::unique_ptr<QIODevice> consoleDevice(int standardStream)
{
    const HANDLE handle = ::GetStdHandle(standardStream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return nullptr;
    return std::make_unique<ConsoleWriter>(handle);
}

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
