/*
 * Opens the touch frames' controller collections, sends command packets to them, and logs why a
 * frame could not be used. openTouchControllers() counts the matching interfaces, opens them by
 * index and keeps those that can be written to. CommandCycle holds that result in m_slot: open()
 * fills it, start() picks frames and sends the first packet, send() follows up on the frames that
 * packet reached, and end() closes the devices. So start() has to come after open(), and send()
 * after start().
 */
#include "controller/TouchController.h"

#include "platform/Platform.h"

#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcController, "velmira.controller")

namespace controller {

namespace {

QString frameId() { return hex4(VendorId) + QLatin1Char(':') + hex4(ProductId); }

void warn(const QString &line) { qCWarning(lcController).noquote() << line; }

bool isFrame(const HidInterfaceInfo &info)
{
    return info.examined && info.attributes.vendorId == VendorId && info.attributes.productId == ProductId;
}

QString outputReports(const platform::HidCaps &caps)
{
    QStringList list;
    for (const platform::HidReport &report : caps.reports) {
        if (report.type == platform::HidReportType::Output)
            list << QStringLiteral("%1 of %2 bytes").arg(report.id).arg(report.payloadLength);
    }
    return list.isEmpty() ? QStringLiteral("none") : list.join(QLatin1String(", "));
}

// No interface matched: say what the system shows of the frame and why that is not the controller.
void explainNoController(platform::HidBackend &backend)
{
    const std::vector<HidInterfaceInfo> all = HID::describeDevices(backend);
    // These pointers refer to elements of all, so all must stay unchanged and alive while they are
    // used.
    std::vector<const HidInterfaceInfo *> frame;
    std::vector<const HidInterfaceInfo *> unexamined;
    for (const HidInterfaceInfo &info : all) {
        if (isFrame(info))
            frame.push_back(&info);
        else if (!info.examined)
            unexamined.push_back(&info);
    }
    if (frame.empty()) {
        QString line = QStringLiteral("no HID interface of %1 found among the %2 present; is the frame plugged in?")
                           .arg(frameId())
                           .arg(all.size());
        if (!unexamined.empty()) {
            line += QStringLiteral(" (%1 could not be examined, %2: %3)")
                        .arg(unexamined.size())
                        .arg(backend.nodeOf(unexamined.front()->path), unexamined.front()->errorText);
        }
        warn(line);
        return;
    }
    // No interface passed the full match, so a collection that does have the wanted usage points
    // to the output report as the missing part. That is the closer miss, so it is reported before
    // the list of other usages.
    for (const HidInterfaceInfo *info : frame) {
        if (info->hasCaps && HID::matchesUsage(info->caps, UsagePage, Usage)) {
            warn(QStringLiteral("the vendor collection of %1 at %2 declares no output report %3 of at least %4 bytes "
                                "(its output reports: %5)")
                     .arg(frameId(), info->path)
                     .arg(CommandReport.id)
                     .arg(CommandReport.minPayload)
                     .arg(outputReports(info->caps)));
            return;
        }
    }
    QStringList usages;
    for (const HidInterfaceInfo *info : frame)
        usages << (info->hasCaps ? hex4(info->caps.usagePage) + QLatin1Char('/') + hex4(info->caps.usage)
                                 : QStringLiteral("no report descriptor"));
    warn(QStringLiteral("%1 at %2 has no vendor collection %3/%4 (its collections: %5)")
             .arg(frameId(), backend.nodeOf(frame.front()->path), hex4(UsagePage), hex4(Usage),
                  usages.join(QLatin1String(", "))));
}

void explainRefusedWrite(platform::HidBackend &backend, const HID &device)
{
    QString line = QStringLiteral("cannot open %1 for writing: %2")
                       .arg(backend.nodeOf(device.devicePath()), device.lastErrorText());
#ifndef Q_OS_WIN
    if (device.lastError() == platform::error::AccessDenied) {
        line += QStringLiteral("; the udev rule 70-velmira-touch.rules gives the user at the seat access to the "
                               "frame: the package installs it in " VELMIRA_UDEV_RULES_DIR
                               ", from a source tree copy packaging/udev/70-velmira-touch.rules to "
                               "/etc/udev/rules.d/, then replug the frame");
    }
#endif
    warn(line);
}

} // namespace

// Pads with zeros to at least four lower-case digits, without a prefix: 26 gives 001a. Longer
// values are not cut.
QString hex4(int value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

bool isController(const HidInterfaceInfo &info)
{
    // The same usage and report test that countDevices() and open() apply, so a listing and an
    // opening agree on what a controller is.
    return isFrame(info) && info.hasCaps && HID::matches(info.caps, UsagePage, Usage, CommandReport);
}

Controllers openTouchControllers(platform::Platform &host)
{
    platform::HidBackend &backend = host.hid();
    const int n = HID::countDevices(backend, VendorId, ProductId, UsagePage, Usage, CommandReport);
    if (n == 0) {
        explainNoController(backend);
        return {};
    }
    const int attempts = std::min(n, MaxOpenAttempts);
    if (n > attempts)
        warn(QStringLiteral("%1 lists %2 controller collections; only the first %3 are tried")
                 .arg(frameId())
                 .arg(n)
                 .arg(attempts));

    // Each writable collection is a frame of its own (a frame has one controller collection); one
    // that failed is closed and released before the next attempt.
    Controllers result;
    bool toldByLength = false;
    for (int i = 0; i < attempts; ++i) {
        auto candidate = std::make_unique<HID>(backend);
        // Each open() enumerates afresh, so an index counts the matches present now, not those
        // counted above. If three were counted and one goes away before the loop, indexes 0 and 1
        // open the two that are left and index 2 fails.
        if (!candidate->open(VendorId, ProductId, UsagePage, Usage, i, CommandReport)) {
            warn(QStringLiteral("controller collection %1 of %2 could not be opened: it went away after it was counted")
                     .arg(i + 1)
                     .arg(n));
        } else if (!candidate->canWrite()) {
            explainRefusedWrite(backend, *candidate);
        } else {
            if (!toldByLength && HID::declaredByLengthAlone(candidate->caps(), CommandReport)) {
                toldByLength = true;
                qCInfo(lcController).noquote()
                    << QStringLiteral("the vendor collection of %1 at %2 lists no output fields (the system's "
                                      "parser shows none for fields of usage 0); taken as the controller by its "
                                      "usage %3/%4 and output report length %5")
                           .arg(frameId(), backend.nodeOf(candidate->devicePath()), hex4(UsagePage), hex4(Usage))
                           .arg(candidate->outputReportLength());
            }
            // The identity needs the device path, so it is taken before candidate is moved into
            // the result.
            FrameIdentity frame = frameIdentity(backend, candidate->devicePath());
            result.push_back(Controller{std::move(frame), std::move(candidate), true, false});
        }
        // After a success candidate is already null and this does nothing; otherwise the
        // destructor closes what open() had acquired. The pause follows the last attempt too.
        candidate.reset();
        host.sleepMs(OpenSettleMs);
    }
    return result;
}

std::vector<FrameIdentity> presentFrames(platform::HidBackend &backend)
{
    std::vector<FrameIdentity> result;
    // describeDevices() opens with query access only, so a frame that refuses writing is listed
    // here although openTouchControllers() would leave it out.
    for (const HidInterfaceInfo &info : HID::describeDevices(backend)) {
        if (isController(info))
            result.push_back(frameIdentity(backend, info.path));
    }
    return result;
}

platform::FrameDevice frameDevice(const FrameIdentity &frame)
{
    return platform::FrameDevice{frame.path, quint16(VendorId), quint16(ProductId), {frame.serial, frame.usbPath}};
}

int CommandCycle::begin(const packets::Packet &first, const FrameFilter &wanted, Unmatched unmatched)
{
    open();
    return start(first, wanted, unmatched);
}

void CommandCycle::open()
{
    // Releases the old devices first: the assignment alone would keep them open until the new ones
    // had been opened.
    m_slot.clear();
    m_slot = openTouchControllers(m_host);
}

int CommandCycle::start(const packets::Packet &first, const FrameFilter &wanted, Unmatched unmatched)
{
    if (wanted) {
        // Whether the filter fits any frame must be known before the first one is chosen. With two
        // frames and a filter that fits neither, EveryFrame chooses both; otherwise both are
        // closed and start() returns 0. Without a filter the chosen flags stay as they were.
        const bool anyWanted = std::any_of(m_slot.begin(), m_slot.end(),
                                           [&wanted](const Controller &frame) { return wanted(frame.frame); });
        for (Controller &frame : m_slot)
            frame.chosen = wanted(frame.frame) || (!anyWanted && unmatched == Unmatched::EveryFrame);
    }
    int reached = 0;
    for (Controller &frame : m_slot) {
        if (!frame.chosen) {
            // Only the handles go; the entry stays in m_slot with its identity.
            frame.device->close();
            continue;
        }
        // Remembered for send(), which skips a frame that did not get the first packet.
        frame.reached = sendTo(frame, first);
        reached += frame.reached ? 1 : 0;
    }
    return reached;
}

bool CommandCycle::sendTo(Controller &frame, const packets::Packet &packet)
{
    if (!frame.device)
        return false;
    quint32 written = 0;
    if (frame.device->writeReport(packets::ReportId, packet.data(), packets::PayloadLength, &written))
        return true;
    warn(QStringLiteral("writing report %1 to %2 failed: %3")
             .arg(packets::ReportId)
             .arg(m_host.hid().nodeOf(frame.device->devicePath()), frame.device->lastErrorText()));
    return false;
}

// Returns true only if at least one frame was reached and each of those took this packet. A
// failure here leaves reached set, so the next send() tries that frame again.
bool CommandCycle::send(const packets::Packet &packet)
{
    bool all = true;
    bool any = false;
    for (Controller &frame : m_slot) {
        if (!frame.reached)
            continue;
        any = true;
        // sendTo() stands on the left so that it runs even after a failure: if the first of two
        // frames fails, the second still gets the packet and the result is false.
        all = sendTo(frame, packet) && all;
    }
    return any && all;
}

// Closes the devices but keeps the entries and their flags, so the outcome for each frame can
// still be read until open() clears m_slot. Calling it twice does no harm, since HID::close()
// returns at once on a closed device.
void CommandCycle::end()
{
    for (Controller &frame : m_slot) {
        if (frame.device)
            frame.device->close();
    }
}

} // namespace controller
