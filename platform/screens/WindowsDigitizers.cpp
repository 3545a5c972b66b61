/*
 * Decides from plain values whether Windows maps a frame's touches onto the wanted screen. The
 * decision picks the frame's digitizers out of the listed pointer devices, turns each one's
 * monitor into an index in the screen list, and compares that index with the wanted screen's.
 * Names are tried before positions in that step, because Qt and Windows may name one monitor
 * differently. The fraction of a raw touch position within a device's range is worked out apart
 * from this. No state is kept between calls.
 */
#include "platform/screens/WindowsDigitizers.h"

#include "platform/hid/HidDeviceNames.h"

#include <QRegularExpression>

namespace platform {

namespace {

// The name alone would not do, since screens may share one; position and size must agree too.
bool sameScreen(const DesktopScreen &a, const DesktopScreen &b)
{
    return a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Qt's name for the monitor, or the same name numbered as Qt numbers monitors that share one.
bool namedAfter(const QString &screenName, const QString &friendlyName)
{
    // Two empty names would otherwise count as equal and tie a nameless monitor to a nameless
    // screen.
    if (friendlyName.isEmpty())
        return false;
    if (screenName == friendlyName)
        return true;
    // The name is escaped so that dots or brackets in it stand for themselves. "DELL U2415"
    // accepts "DELL U2415 (2)" but not "DELL U2415 2".
    const QRegularExpression numbered(QStringLiteral("^%1 \\(\\d+\\)$").arg(QRegularExpression::escape(friendlyName)));
    return numbered.match(screenName).hasMatch();
}

QString screenText(const DesktopScreen &screen)
{
    return QStringLiteral("\"%1\" at %2,%3").arg(screen.name).arg(screen.x).arg(screen.y);
}

QString monitorText(const WindowsMonitor &monitor, const std::vector<DesktopScreen> &screens, std::optional<int> index)
{
    // Without an index no screen can be quoted, so the monitor's own device name and corner
    // identify it.
    if (!index)
        return QStringLiteral("%1 (at %2,%3), which is none of the desktop's screens")
            .arg(monitor.deviceName)
            .arg(monitor.rect.left)
            .arg(monitor.rect.top);
    // The index is used unchecked: it must come from a search of this same list.
    const DesktopScreen &screen = screens[size_t(*index)];
    // A screen already named by its device name is not followed by that name a second time.
    if (screen.name.compare(monitor.deviceName, Qt::CaseInsensitive) == 0)
        return screenText(screen);
    return QStringLiteral("%1 (%2)").arg(screenText(screen), monitor.deviceName);
}

} // namespace

std::vector<int> windowsFrameDigitizers(const QString &framePath, const std::vector<WindowsPointerDevice> &devices)
{
    std::vector<int> found;
    const QString frame = windowsHidDeviceInstance(framePath);
    // An empty instance would equal that of any device whose name also yields an empty one.
    if (frame.isEmpty())
        return found;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].type == quint32(WindowsPointerType::TouchPad))
            continue;
        if (windowsHidDeviceInstance(devices[i].name) == frame)
            found.push_back(int(i));
    }
    return found;
}

// Device name first, friendly name only when that finds nothing, and the top-left corner to settle
// what names leave open.
std::optional<int> windowsScreenOfMonitor(const WindowsMonitor &monitor, const std::vector<DesktopScreen> &screens)
{
    std::vector<int> byName;
    for (size_t i = 0; i < screens.size(); ++i) {
        if (!monitor.deviceName.isEmpty() && screens[i].name.compare(monitor.deviceName, Qt::CaseInsensitive) == 0)
            byName.push_back(int(i));
    }
    if (byName.empty()) {
        for (size_t i = 0; i < screens.size(); ++i) {
            if (namedAfter(screens[i].name, monitor.friendlyName))
                byName.push_back(int(i));
        }
    }
    // A single match by name is final, whatever its position.
    if (byName.size() == 1)
        return byName.front();
    // Monitors of one model share a name; no two monitors share a top-left corner.
    std::vector<int> candidates = byName;
    // No name fitted, so each screen is a candidate and the corner alone decides.
    if (candidates.empty()) {
        for (size_t i = 0; i < screens.size(); ++i)
            candidates.push_back(int(i));
    }
    // With "DELL U2415" at 0,0 and "DELL U2415 (2)" at 1920,0, both fit the friendly name; a
    // monitor whose left is 1920 and top 0 picks the second.
    std::optional<int> found;
    for (const int i : candidates) {
        const DesktopScreen &screen = screens[size_t(i)];
        if (screen.x != monitor.rect.left || screen.y != monitor.rect.top)
            continue;
        // Two candidates at one corner give no answer rather than the first of them.
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

FrameMappingResult windowsMappingDecision(const FrameDevice &frame, const DesktopScreen &screen,
                                          const std::vector<DesktopScreen> &screens,
                                          const WindowsPointerDevices &pointerDevices)
{
    using Outcome = FrameMappingResult::Outcome;
    if (!pointerDevices.listed)
        return {Outcome::Unsupported,
                QStringLiteral("Windows cannot list its touch devices here (%1), so the program cannot tell which "
                               "monitor it maps the frame onto")
                    .arg(pointerDevices.why)};
    const std::vector<int> digitizers = windowsFrameDigitizers(frame.path, pointerDevices.devices);
    if (digitizers.empty())
        return {Outcome::Unsupported,
                QStringLiteral("Windows lists no touch digitizer of the frame %1 among its %2 pointer devices, so the "
                               "program cannot tell which monitor it maps the frame onto")
                    .arg(frame.path)
                    .arg(pointerDevices.devices.size())};

    std::vector<DesktopScreen> all = screens;
    int windowScreen = -1;
    for (size_t i = 0; i < all.size() && windowScreen < 0; ++i) {
        if (sameScreen(all[i], screen))
            windowScreen = int(i);
    }
    // The wanted screen needs an index in the list that is searched below. If it is not among two
    // screens, it is appended to the copy as index 2.
    if (windowScreen < 0) {
        all.push_back(screen);
        windowScreen = int(all.size() - 1);
    }

    bool onScreen = false;
    for (const int d : digitizers) {
        const WindowsPointerDevice &device = pointerDevices.devices[size_t(d)];
        // A digitizer without a monitor neither confirms nor contradicts the mapping.
        if (!device.monitor)
            continue;
        const std::optional<int> index = windowsScreenOfMonitor(*device.monitor, all);
        // An empty index never equals a number, so a monitor that fits no single screen also ends
        // as Elsewhere, even after another digitizer was found on the wanted screen.
        if (index == windowScreen) {
            onScreen = true;
            continue;
        }
        return {Outcome::Elsewhere,
                QStringLiteral("Windows maps the touches of this frame onto the monitor %1, not onto %2, where the "
                               "window is. Windows keeps that assignment itself, and this program does not change "
                               "it: in the Control Panel open Tablet PC Settings, on Display choose Setup... and "
                               "Touch input (or let this program start that set-up), touch this screen when the "
                               "set-up asks for it (Enter moves its question on to the next monitor), then "
                               "calibrate again")
                    .arg(monitorText(*device.monitor, all, index), screenText(screen))};
    }
    if (onScreen)
        return {Outcome::Mapped, QString()};
    // Reached only when none of the frame's digitizers had a monitor.
    return {Outcome::Unsupported,
            QStringLiteral("Windows does not say which monitor it maps the touch digitizer of the frame %1 onto")
                .arg(frame.path)};
}

std::optional<std::pair<double, double>> windowsFramePosition(int rawX, int rawY, const WindowsRect &range)
{
    // Widened to double before subtracting, so that extreme int bounds cannot overflow.
    const double width = double(range.right) - range.left;
    const double height = double(range.bottom) - range.top;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // In a range from 0 to 1000, a raw 250 gives 0.25; 1000 gives exactly 1 and is still accepted,
    // 1001 is not.
    const double x = (double(rawX) - range.left) / width;
    const double y = (double(rawY) - range.top) / height;
    if (x < 0 || x > 1 || y < 0 || y > 1)
        return std::nullopt;
    return std::make_pair(x, y);
}

} // namespace platform
