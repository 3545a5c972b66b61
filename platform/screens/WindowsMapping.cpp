// The pointer device declarations are Windows 8's.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
// Must come before windows.h, which reads this macro to choose what it declares. A higher value
// set by the build is kept.
#define _WIN32_WINNT 0x0602
#endif
#if !defined(WINVER) || WINVER < 0x0602
#undef WINVER
#define WINVER 0x0602
#endif
#include <windows.h>

#include <shellapi.h>

#include "platform/screens/WindowsMapping.h"

#include "platform/WindowsPlatform.h"
#include "platform/screens/MappingLog.h"

#include <QDir>

#include <string>
#include <vector>

namespace platform {

namespace {

using GetPointerDevicesCall = BOOL(WINAPI *)(UINT32 *, POINTER_DEVICE_INFO *);
using GetPointerDeviceRectsCall = BOOL(WINAPI *)(HANDLE, RECT *, RECT *);

// Looked up rather than imported: an import Windows (or Wine, which has no GetPointerDeviceRects)
// lacks would keep the whole program from loading.
template <typename Call>
Call userCall(const char *name)
{
    // Takes no reference on the module, so nothing has to be freed afterwards.
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (!user32)
        return nullptr;
    // Null when user32 lacks the function; callers must test the result before calling it.
    return reinterpret_cast<Call>(reinterpret_cast<void *>(::GetProcAddress(user32, name)));
}

// The monitor's own name, as Qt names its screen: the display configuration's target whose source is
// the monitor's GDI device.
QString friendlyName(const wchar_t *gdiDevice)
{
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
    LONG result = ERROR_SUCCESS;
    // The display configuration may grow between asking for the sizes and the query. Only a buffer
    // that became too small is worth another round; any other result ends the loop, and after four
    // rounds the name is left empty.
    for (int attempt = 0; attempt < 4; ++attempt) {
        UINT32 pathCount = 0;
        UINT32 modeCount = 0;
        if (::GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &pathCount, &modeCount) != ERROR_SUCCESS)
            return QString();
        paths.resize(pathCount);
        modes.resize(modeCount);
        result = ::QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths.data(), &modeCount, modes.data(), nullptr);
        // The query writes back how many paths it filled, so the unused tail is cut off before the
        // loop below.
        paths.resize(pathCount);
        if (result != ERROR_INSUFFICIENT_BUFFER)
            break;
    }
    if (result != ERROR_SUCCESS)
        return QString();
    for (const DISPLAYCONFIG_PATH_INFO &path : paths) {
        // The header tells DisplayConfigGetDeviceInfo which structure it gets and which adapter
        // and source are meant; type, size and both ids must be set before the call.
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof(source);
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        // A source that cannot be read skips just this path; another may still carry the wanted
        // device name.
        if (::DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS || wcscmp(source.viewGdiDeviceName, gdiDevice) != 0)
            continue;
        DISPLAYCONFIG_TARGET_DEVICE_NAME target = {};
        target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        target.header.size = sizeof(target);
        target.header.adapterId = path.targetInfo.adapterId;
        target.header.id = path.targetInfo.id;
        // This path is already the right one, so a failure here ends the search with an empty
        // name. With several targets on one source, the first path's name is taken.
        if (::DisplayConfigGetDeviceInfo(&target.header) != ERROR_SUCCESS)
            return QString();
        return QString::fromWCharArray(target.monitorFriendlyDeviceName);
    }
    return QString();
}

// Log text only. Sizes are differences of the edges: left 1920 and right 3840 give a width of
// 1920.
QString monitorLog(const std::optional<WindowsMonitor> &monitor)
{
    if (!monitor)
        return QStringLiteral("no monitor");
    return QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
        .arg(monitor->deviceName, monitor->friendlyName)
        .arg(monitor->rect.left)
        .arg(monitor->rect.top)
        .arg(monitor->rect.right - monitor->rect.left)
        .arg(monitor->rect.bottom - monitor->rect.top);
}

const char *outcomeName(FrameMappingResult::Outcome outcome)
{
    switch (outcome) {
    case FrameMappingResult::Outcome::Mapped:
        return "mapped";
    case FrameMappingResult::Outcome::Unsupported:
        return "unsupported";
    case FrameMappingResult::Outcome::Failed:
        return "failed";
    case FrameMappingResult::Outcome::Elsewhere:
        return "elsewhere";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when an enumerator is added and not handled.
    return "?";
}

} // namespace

// Asks for the length first, then for the name itself.
QString windowsRawInputDeviceName(void *device)
{
    if (!device)
        return QString();
    UINT length = 0;
    // With no buffer the call returns 0 on success and sets the length in characters. The upper
    // limit keeps an absurd length from becoming a huge allocation.
    if (::GetRawInputDeviceInfoW(static_cast<HANDLE>(device), RIDI_DEVICENAME, nullptr, &length) != 0 || length == 0 ||
        length > 4096)
        return QString();
    // One zeroed element more than asked for, so that the text is terminated even if the call
    // fills the whole given length.
    std::vector<wchar_t> name(length + 1, L'\0');
    if (::GetRawInputDeviceInfoW(static_cast<HANDLE>(device), RIDI_DEVICENAME, name.data(), &length) == UINT(-1))
        return QString();
    return QString::fromWCharArray(name.data());
}

std::optional<WindowsMonitor> windowsMonitor(void *handle)
{
    if (!handle)
        return std::nullopt;
    // The size tells GetMonitorInfoW that this is the extended structure; with the plain one's
    // size it would not fill szDevice.
    MONITORINFOEXW info = {};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(static_cast<HMONITOR>(handle), &info))
        return std::nullopt;
    WindowsMonitor monitor;
    monitor.deviceName = QString::fromWCharArray(info.szDevice);
    // A missing friendly name does not fail the call: the device name and rectangle are enough to
    // match by.
    monitor.friendlyName = friendlyName(info.szDevice);
    monitor.rect = {int(info.rcMonitor.left), int(info.rcMonitor.top), int(info.rcMonitor.right), int(info.rcMonitor.bottom)};
    return monitor;
}

// The result starts as not listed, and each early return leaves a reason in why, which
// windowsMappingDecision puts into its message.
WindowsPointerDevices windowsPointerDevices()
{
    WindowsPointerDevices result;
    const auto getPointerDevices = userCall<GetPointerDevicesCall>("GetPointerDevices");
    if (!getPointerDevices) {
        result.why = QStringLiteral("this Windows has no GetPointerDevices");
        return result;
    }
    std::vector<POINTER_DEVICE_INFO> devices;
    // A device plugged in between the two calls makes the second one refuse: counted anew.
    for (int attempt = 0; attempt < 4; ++attempt) {
        UINT32 count = 0;
        // Without a buffer the call only counts the devices.
        if (!getPointerDevices(&count, nullptr)) {
            result.why = QStringLiteral("GetPointerDevices: %1").arg(systemMessage(::GetLastError()));
            return result;
        }
        devices.assign(count, POINTER_DEVICE_INFO{});
        // No devices at all is a successful listing, not an error, and needs no second call.
        if (count == 0 || getPointerDevices(&count, devices.data())) {
            // The second call may report fewer devices than were counted.
            devices.resize(count);
            result.listed = true;
            break;
        }
        // Kept in case this was the last attempt; the next round may still succeed.
        result.why = QStringLiteral("GetPointerDevices: %1").arg(systemMessage(::GetLastError()));
    }
    if (!result.listed)
        return result;
    // Drops the reason a refused earlier attempt left behind.
    result.why.clear();
    for (const POINTER_DEVICE_INFO &info : devices) {
        WindowsPointerDevice device;
        device.name = windowsRawInputDeviceName(info.device);
        device.type = quint32(info.pointerDeviceType);
        // The length is bounded by the array, so a product string that fills it without a
        // terminator is not read past its end.
        device.product = QString::fromWCharArray(info.productString,
                                                 int(wcsnlen(info.productString, POINTER_DEVICE_PRODUCT_STRING_MAX)));
        // A null monitor handle becomes an empty optional, which the decision passes over.
        device.monitor = windowsMonitor(info.monitor);
        result.devices.push_back(device);
    }
    return result;
}

std::optional<WindowsRect> windowsPointerDeviceRange(void *device)
{
    // Looked up on the first call and kept for the process, also when the result is null.
    static const auto getPointerDeviceRects = userCall<GetPointerDeviceRectsCall>("GetPointerDeviceRects");
    if (!getPointerDeviceRects || !device)
        return std::nullopt;
    RECT range = {};
    // The call demands this second rectangle; its content is not used.
    RECT display = {};
    if (!getPointerDeviceRects(static_cast<HANDLE>(device), &range, &display))
        return std::nullopt;
    return WindowsRect{int(range.left), int(range.top), int(range.right), int(range.bottom)};
}

QString windowsSystemFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // On success the length excludes the terminator; for a buffer that is too small it is the size
    // needed, which is above MAX_PATH here.
    if (length == 0 || length > MAX_PATH)
        return QString();
    return QString::fromWCharArray(buffer, int(length));
}

RestartResult startTouchScreenSetupIn(const QString &systemFolder)
{
    const QString folder = QDir::fromNativeSeparators(systemFolder);
    // A relative folder would be resolved against the current one, so it is refused before
    // anything is started.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return {false, QStringLiteral("Windows did not say where its system folder is")};
    const QString program = QDir::toNativeSeparators(QDir::cleanPath(folder + QStringLiteral("/MultiDigiMon.exe")));
    // info.lpFile points into this string, so it must live until the shell call has returned.
    const std::wstring file = program.toStdWString();
    // The shell, not CreateProcessW: the set-up writes the machine's assignment and may ask for
    // elevation. A full path is never looked up along PATH or in the current folder.
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Asks for the process handle, lets the launch finish before the call returns, and keeps the
    // shell from showing its own error box, since the reason goes back to the caller.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.lpParameters = L"-touch";
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
        // Read at once, before another call can replace the thread's last error.
        DWORD code = ::GetLastError();
        // The shell's own codes below 32 are the system's numbers.
        if (code == ERROR_SUCCESS)
            code = DWORD(reinterpret_cast<INT_PTR>(info.hInstApp));
        const QString reason = QStringLiteral("Windows could not start %1 -touch: %2").arg(program, systemMessage(code));
        qCWarning(lcMapping).noquote() << reason;
        return {false, reason};
    }
    // The handle may be null even after a successful start. Closing it does not end the set-up;
    // nothing here waits for it, so success means started, not completed.
    if (info.hProcess)
        ::CloseHandle(info.hProcess);
    qCInfo(lcMapping).noquote() << "started" << program << "-touch";
    return {true, QString()};
}

// Windows assigns digitizers to monitors itself; the program only reads the assignment.
FrameMappingResult WindowsPlatform::mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                                     const std::vector<DesktopScreen> &screens)
{
    const WindowsPointerDevices devices = windowsPointerDevices();
    // Each device is logged before the decision, so the log shows what it was based on. After a
    // failed listing there are none.
    for (const WindowsPointerDevice &device : devices.devices)
        qCInfo(lcMapping).noquote() << "pointer device" << device.name << "type" << device.type << device.product << "on"
                                    << monitorLog(device.monitor);
    const FrameMappingResult result = windowsMappingDecision(frame, screen, screens, devices);
    // The three texts go into one arg call, so a percent sign followed by a digit in the path or
    // name is not taken for a place marker.
    const QString line = QStringLiteral("the frame %1 on the screen \"%2\": %3")
                             .arg(frame.path, screen.name, QLatin1String(outcomeName(result.outcome)));
    if (result.outcome == FrameMappingResult::Outcome::Mapped)
        qCInfo(lcMapping).noquote() << line << "(Windows keeps the assignment; nothing changed)";
    else
        qCWarning(lcMapping).noquote() << line + QStringLiteral(": ") + result.reason;
    return result;
}

// An empty system folder is not checked here: startTouchScreenSetupIn turns it into a failure with
// a reason.
RestartResult WindowsPlatform::startTouchScreenSetup() { return startTouchScreenSetupIn(windowsSystemFolder()); }

} // namespace platform
