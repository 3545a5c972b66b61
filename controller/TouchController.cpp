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

QString hex4(int value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

bool isController(const HidInterfaceInfo &info)
{
    return isFrame(info) && info.hasCaps && HID::matches(info.caps, UsagePage, Usage, CommandReport);
}

std::optional<std::size_t> usedController(const std::vector<bool> &writableInOrder)
{
    const std::size_t attempts = std::min(writableInOrder.size(), static_cast<std::size_t>(MaxOpenAttempts));
    for (std::size_t i = attempts; i > 0; --i) {
        if (writableInOrder[i - 1])
            return i - 1;
    }
    return std::nullopt;
}

std::unique_ptr<HID> openTouchController(platform::Platform &host)
{
    platform::HidBackend &backend = host.hid();
    const int n = HID::countDevices(backend, VendorId, ProductId, UsagePage, Usage, CommandReport);
    if (n == 0) {
        explainNoController(backend);
        return nullptr;
    }
    const int attempts = std::min(n, MaxOpenAttempts);
    if (n > attempts)
        warn(QStringLiteral("%1 lists %2 controller collections; only the first %3 are tried")
                 .arg(frameId())
                 .arg(n)
                 .arg(attempts));

    // The attempts in order, keeping the one usedController() names from those so far (which is what
    // velmira-touch list reports); the object of an earlier attempt is closed and released when a
    // later one replaces it.
    std::unique_ptr<HID> result;
    std::vector<bool> writable;
    bool toldByLength = false;
    for (int i = 0; i < attempts; ++i) {
        auto candidate = std::make_unique<HID>(backend);
        bool opened = false;
        if (!candidate->open(VendorId, ProductId, UsagePage, Usage, i, CommandReport))
            warn(QStringLiteral("controller collection %1 of %2 could not be opened: it went away after it was counted")
                     .arg(i + 1)
                     .arg(n));
        else if (!candidate->canWrite())
            explainRefusedWrite(backend, *candidate);
        else
            opened = true;
        if (opened && !toldByLength && HID::declaredByLengthAlone(candidate->caps(), CommandReport)) {
            toldByLength = true;
            qCInfo(lcController).noquote()
                << QStringLiteral("the vendor collection of %1 at %2 lists no output fields (the system's parser "
                                  "shows none for fields of usage 0); taken as the controller by its usage %3/%4 "
                                  "and output report length %5")
                       .arg(frameId(), backend.nodeOf(candidate->devicePath()), hex4(UsagePage), hex4(Usage))
                       .arg(candidate->outputReportLength());
        }
        writable.push_back(opened);
        if (usedController(writable) == std::optional<std::size_t>(std::size_t(i)))
            result = std::move(candidate);
        candidate.reset();
        host.sleepMs(OpenSettleMs);
    }
    return result;
}

bool CommandCycle::begin(const packets::Packet &first)
{
    m_device.reset();
    m_device = openTouchController(m_host);
    return m_device && send(first);
}

bool CommandCycle::send(const packets::Packet &packet)
{
    if (!m_device)
        return false;
    quint32 written = 0;
    if (m_device->writeReport(packets::ReportId, packet.data(), packets::PayloadLength, &written))
        return true;
    warn(QStringLiteral("writing report %1 to %2 failed: %3")
             .arg(packets::ReportId)
             .arg(m_host.hid().nodeOf(m_device->devicePath()), m_device->lastErrorText()));
    return false;
}

void CommandCycle::end()
{
    if (m_device)
        m_device->close();
}

} // namespace controller
