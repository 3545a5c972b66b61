#pragma once

#include "platform/Platform.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What one present HID interface shows of itself, for diagnostics and listings.
struct HidInterfaceInfo {
    QString path;
    bool examined = false;   // opened with no access rights and its attributes read
    QString errorText;       // why not, when it could not be opened
    platform::HidAttributes attributes;
    bool hasCaps = false;    // it has a parsed report descriptor
    platform::HidCaps caps;
    QString manufacturer;
    QString product;
};

// One HID interface (top-level collection) of a device, selected by vendor, product and usage.
// The link is write-only: output reports go out, nothing is read back. open() still prepares a read
// handle and the input and feature buffers; since nothing ever reads, the event and overlapped
// record a read would need are not kept.
class HID {
public:
    explicit HID(platform::HidBackend &backend);
    virtual ~HID();
    HID(const HID &) = delete;
    HID &operator=(const HID &) = delete;

    // An output report that an interface must declare, beyond vendor, product and usage, to match:
    // this report ID with at least this many bytes after the ID byte.
    struct RequiredReport {
        quint8 id = 0;
        quint32 minPayload = 0;
    };

    // Number of present interfaces that match; the i-th match here is the i-th match of open().
    static int countDevices(platform::HidBackend &backend, int vendorId, int productId, int usagePage, int usage,
                            std::optional<RequiredReport> required = std::nullopt);
    // Every present interface, examined as the enumeration does, in enumeration order.
    static std::vector<HidInterfaceInfo> describeDevices(platform::HidBackend &backend);
    // Whether caps have the usage: page × 256 + usage is compared, as one key.
    static bool matchesUsage(const platform::HidCaps &caps, int usagePage, int usage);
    // Whether caps declare the required report. Where the system lists no output fields at all, the
    // output length decides: at least the required report's ID byte and payload.
    static bool declares(const platform::HidCaps &caps, const RequiredReport &required);
    // Whether declares() holds by that output length alone, no report being listed.
    static bool declaredByLengthAlone(const platform::HidCaps &caps, const RequiredReport &required);
    // Whether caps match as countDevices() and open() match an interface of the wanted vendor and
    // product: the usage and, when given, the required report.
    static bool matches(const platform::HidCaps &caps, int usagePage, int usage,
                        const std::optional<RequiredReport> &required);

    // Opens the index-th (0-based) matching interface.
    bool open(int vendorId, int productId, int usagePage, int usage, int index,
              std::optional<RequiredReport> required = std::nullopt);
    void close();

    // Sends reportId, the payload and zeros up to outputReportLength() in one write. True when the
    // system wrote the whole report: all its bytes, or all but the report ID byte, which Windows
    // does not count.
    bool writeReport(quint8 reportId, const quint8 *data, quint32 length, quint32 *bytesWritten);

    virtual int inputReportLength() const;
    virtual int outputReportLength() const;
    virtual int featureReportLength() const;

    bool isOpen() const { return m_opened; }
    // Open and holding a handle for writing: only then can a report go out.
    bool canWrite() const { return m_opened && m_writeHandle != platform::InvalidHidHandle; }
    quint32 lastError() const { return m_lastError; }
    // The system's own words for lastError(), taken when it was recorded.
    QString lastErrorText() const { return m_lastErrorText; }
    QString devicePath() const { return m_devicePath; }
    // The capabilities of the opened interface.
    const platform::HidCaps &caps() const { return m_caps; }
    QString manufacturer() const { return m_manufacturer; }
    QString product() const { return m_product; }

private:
    void recordError();

    platform::HidBackend &m_backend;
    std::unique_ptr<quint8[]> m_inputBuffer;
    std::unique_ptr<quint8[]> m_featureBuffer;
    std::unique_ptr<quint8[]> m_outputBuffer;
    QString m_devicePath;
    QString m_manufacturer;
    QString m_product;
    platform::HidCaps m_caps;
    bool m_opened = false;
    platform::HidHandle m_queryHandle = platform::InvalidHidHandle;
    platform::HidHandle m_readHandle = platform::InvalidHidHandle;
    platform::HidHandle m_writeHandle = platform::InvalidHidHandle;
    quint32 m_lastError = 0;
    QString m_lastErrorText;
};
