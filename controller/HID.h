#pragma once

#include "platform/Platform.h"

#include <QString>

#include <memory>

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

    // Number of present interfaces that match; the i-th match here is the i-th match of open().
    static int countDevices(platform::HidBackend &backend, int vendorId, int productId, int usagePage, int usage);

    // Opens the index-th (0-based) matching interface.
    bool open(int vendorId, int productId, int usagePage, int usage, int index);
    void close();

    // Sends reportId, the payload and zeros up to outputReportLength() in one write.
    bool writeReport(quint8 reportId, const quint8 *data, quint32 length, quint32 *bytesWritten);

    virtual int inputReportLength() const;
    virtual int outputReportLength() const;
    virtual int featureReportLength() const;

    bool isOpen() const { return m_opened; }
    quint32 lastError() const { return m_lastError; }
    QString devicePath() const { return m_devicePath; }
    QString manufacturer() const { return m_manufacturer; }
    QString product() const { return m_product; }

private:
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
};
