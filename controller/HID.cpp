#include "controller/HID.h"

#include <algorithm>

namespace {

// The usage test compares one combined key, so only page × 256 + usage has to agree. Done in unsigned
// arithmetic: any int arguments wrap instead of overflowing.
quint32 usageKey(int usagePage, int usage)
{
    return static_cast<quint32>(usagePage) * 256u + static_cast<quint32>(usage);
}

struct Candidate {
    bool isCandidate = false;
    platform::HidCaps caps;
};

// Reads attributes and, for the wanted vendor and product, the capabilities of one opened interface.
Candidate examine(platform::HidBackend &backend, platform::HidHandle handle, int vendorId, int productId)
{
    Candidate result;
    platform::HidAttributes attributes;
    if (!backend.attributes(handle, attributes))
        return result;
    if (attributes.vendorId != vendorId || attributes.productId != productId)
        return result;
    result.isCandidate = true;
    // No parsed descriptor leaves the capabilities zero, which matches no controller key.
    if (!backend.caps(handle, result.caps))
        result.caps = platform::HidCaps();
    return result;
}

} // namespace

HID::HID(platform::HidBackend &backend) : m_backend(backend) {}

HID::~HID() { close(); }

bool HID::matchesUsage(const platform::HidCaps &caps, int usagePage, int usage)
{
    return usageKey(caps.usagePage, caps.usage) == usageKey(usagePage, usage);
}

bool HID::declares(const platform::HidCaps &caps, const RequiredReport &required)
{
    const platform::HidReport *report = platform::findReport(caps, platform::HidReportType::Output, required.id);
    return report ? report->payloadLength >= required.minPayload : declaredByLengthAlone(caps, required);
}

bool HID::declaredByLengthAlone(const platform::HidCaps &caps, const RequiredReport &required)
{
    const bool anyOutput = std::any_of(caps.reports.begin(), caps.reports.end(), [](const platform::HidReport &r) {
        return r.type == platform::HidReportType::Output;
    });
    return caps.outputFieldsHidden && !anyOutput && caps.outputReportByteLength >= required.minPayload + 1;
}

bool HID::matches(const platform::HidCaps &caps, int usagePage, int usage, const std::optional<RequiredReport> &required)
{
    return matchesUsage(caps, usagePage, usage) && (!required || declares(caps, *required));
}

std::vector<HidInterfaceInfo> HID::describeDevices(platform::HidBackend &backend)
{
    std::vector<HidInterfaceInfo> list;
    const QStringList paths = backend.interfacePaths();
    for (const QString &path : paths) {
        HidInterfaceInfo info;
        info.path = path;
        const platform::HidHandle handle = backend.open(path, platform::HidAccess::Query);
        if (handle == platform::InvalidHidHandle) {
            info.errorText = backend.lastErrorText();
        } else {
            info.examined = backend.attributes(handle, info.attributes);
            info.hasCaps = info.examined && backend.caps(handle, info.caps);
            if (!info.hasCaps)
                info.caps = platform::HidCaps();
            backend.manufacturerString(handle, info.manufacturer);
            backend.productString(handle, info.product);
            backend.close(handle);
        }
        list.push_back(std::move(info));
    }
    return list;
}

int HID::countDevices(platform::HidBackend &backend, int vendorId, int productId, int usagePage, int usage,
                      std::optional<RequiredReport> required)
{
    int count = 0;
    const QStringList paths = backend.interfacePaths();
    for (const QString &path : paths) {
        const platform::HidHandle handle = backend.open(path, platform::HidAccess::Query);
        if (handle == platform::InvalidHidHandle)
            continue;
        const Candidate c = examine(backend, handle, vendorId, productId);
        if (c.isCandidate && matches(c.caps, usagePage, usage, required))
            ++count;
        backend.close(handle);
    }
    return count;
}

bool HID::open(int vendorId, int productId, int usagePage, int usage, int index, std::optional<RequiredReport> required)
{
    // Reopening an open object would leak its handles: start from a closed object instead.
    close();
    m_opened = false;
    int m = 0;

    const QStringList paths = m_backend.interfacePaths();
    for (const QString &path : paths) {
        m_queryHandle = m_backend.open(path, platform::HidAccess::Query);
        if (m_queryHandle == platform::InvalidHidHandle)
            continue;
        const Candidate c = examine(m_backend, m_queryHandle, vendorId, productId);
        // Every candidate overwrites the record, so after a successful open it holds the opened one's.
        if (c.isCandidate)
            m_caps = c.caps;
        const bool isMatch = c.isCandidate && matches(c.caps, usagePage, usage, required);
        if (!isMatch || m < index) {
            if (isMatch)
                ++m;
            m_backend.close(m_queryHandle);
            m_queryHandle = platform::InvalidHidHandle;
            continue;
        }

        m_opened = true;
        m_devicePath = path;
        m_writeHandle = m_backend.open(path, platform::HidAccess::Write);
        if (m_writeHandle == platform::InvalidHidHandle)
            recordError();
        // Prepared like the write handle; nothing reads from it, so a failure does not matter.
        m_readHandle = m_backend.open(path, platform::HidAccess::OverlappedRead);

        m_inputBuffer = std::make_unique<quint8[]>(static_cast<size_t>(inputReportLength()));
        m_outputBuffer = std::make_unique<quint8[]>(static_cast<size_t>(outputReportLength()));
        m_featureBuffer = std::make_unique<quint8[]>(static_cast<size_t>(featureReportLength()));
        break;
    }

    if (m_opened) {
        m_backend.setNumInputBuffers(m_queryHandle, 512);
        m_backend.manufacturerString(m_queryHandle, m_manufacturer);
        m_backend.productString(m_queryHandle, m_product);
    }
    return m_opened;
}

void HID::close()
{
    if (!m_opened)
        return;
    for (platform::HidHandle *handle : {&m_readHandle, &m_writeHandle, &m_queryHandle}) {
        if (*handle != platform::InvalidHidHandle)
            m_backend.close(*handle);
        *handle = platform::InvalidHidHandle;
    }
    m_opened = false;
}

bool HID::writeReport(quint8 reportId, const quint8 *data, quint32 length, quint32 *bytesWritten)
{
    if (m_queryHandle == platform::InvalidHidHandle) {
        m_backend.setLastError(platform::error::DeviceNotConnected);
        return false;
    }
    if (m_writeHandle == platform::InvalidHidHandle)
        return false;
    const quint32 reportLength = static_cast<quint32>(outputReportLength());
    // Widened so that a length near 2^32 cannot wrap past the check.
    if (quint64(length) + 1 > reportLength || (length > 0 && !data)) {
        m_backend.setLastError(platform::error::InsufficientBuffer);
        return false;
    }

    std::fill_n(m_outputBuffer.get(), reportLength, quint8(0));
    m_outputBuffer[0] = reportId;
    if (length > 0)
        std::copy_n(data, length, m_outputBuffer.get() + 1);

    quint32 written = 0;
    const bool ok = m_backend.write(m_writeHandle, m_outputBuffer.get(), reportLength, &written);
    if (bytesWritten)
        *bytesWritten = written;
    if (!ok) {
        recordError();
        return false;
    }
    // The system's result decides. Windows counts a numbered report without its ID byte (a 64-byte
    // report is 63 bytes written), hidraw counts every byte: either is the whole report. Fewer bytes
    // are a report cut short, which the controller cannot take for a command.
    if (written == reportLength || written + 1 == reportLength)
        return true;
    m_backend.setLastError(platform::error::GenFailure);
    m_lastError = platform::error::GenFailure;
    m_lastErrorText = QStringLiteral("the report was cut short: the system wrote %1 of its %2 bytes")
                          .arg(written)
                          .arg(reportLength);
    return false;
}

void HID::recordError()
{
    m_lastError = m_backend.lastError();
    m_lastErrorText = m_backend.lastErrorText();
}

int HID::inputReportLength() const { return m_caps.inputReportByteLength; }
int HID::outputReportLength() const { return m_caps.outputReportByteLength; }
int HID::featureReportLength() const { return m_caps.featureReportByteLength; }
