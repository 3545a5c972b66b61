#pragma once

#include "platform/Platform.h"

namespace platform {

// HID interfaces through SetupAPI and the HID class library. Handles are Win32 file handles;
// lastError is the thread's Windows error code. Write handles are overlapped: a write waits at most
// WriteBoundMs (OverlappedWrite.h).
class WindowsHidBackend : public HidBackend {
public:
    QStringList interfacePaths() override;
    HidHandle open(const QString &path, HidAccess access) override;
    void close(HidHandle handle) override;
    bool attributes(HidHandle handle, HidAttributes &out) override;
    bool caps(HidHandle handle, HidCaps &out) override;
    bool setNumInputBuffers(HidHandle handle, int count) override;
    bool manufacturerString(HidHandle handle, QString &out) override;
    bool productString(HidHandle handle, QString &out) override;
    bool write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written) override;
    quint32 lastError() const override;
    void setLastError(quint32 code) override;
    // The code and the system's message for it.
    QString lastErrorText() const override;
    // Windows makes each top-level collection a device and holds mice, keyboards and digitizers.
    bool collectionsAreDevices() const override { return true; }
    // The serial number string, and the device instance the collection belongs to (HidDeviceNames.h),
    // which stands for the USB port: Windows numbers the instance by its place on the bus.
    HidDeviceLocation location(const QString &path) override;
};

} // namespace platform
