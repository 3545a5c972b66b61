#include "platform/hid/WindowsHidBackend.h"

#include "platform/hid/HidDeviceNames.h"
#include "platform/hid/OverlappedWrite.h"

#include <windows.h>

#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace {

HANDLE toHandle(HidHandle h) { return reinterpret_cast<HANDLE>(h); }
HidHandle fromHandle(HANDLE h) { return reinterpret_cast<HidHandle>(h); }

// A USB string descriptor holds at most 126 UTF-16 units: room for those and a terminator, since some
// devices answer a larger buffer with a broken string. The size is given in bytes, and the result need not be terminated.
template <typename Call>
bool readString(HidHandle handle, QString &out, Call call)
{
    constexpr int Units = 126;
    wchar_t buffer[Units + 1] = {};
    if (!call(toHandle(handle), buffer, ULONG(sizeof(buffer))))
        return false;
    buffer[Units] = L'\0';
    out = QString::fromWCharArray(buffer);
    return true;
}

// The reports of one type that the collection declares. Windows makes every report of a type as long
// as the type's longest (its byte length), so asking for each ID is exact where adding up field sizes
// is not: it misses padding and cannot part the fields of several reports.
void addReports(PHIDP_PREPARSED_DATA preparsed, HIDP_REPORT_TYPE type, HidReportType ours, USHORT byteLength,
                HidCaps &out)
{
    std::vector<CHAR> report(byteLength);
    const std::vector<HidReport> found = declaredReports(ours, byteLength, [&](quint8 id) {
        return HidP_InitializeReportForID(type, id, preparsed, report.data(), byteLength) == HIDP_STATUS_SUCCESS;
    });
    out.reports.insert(out.reports.end(), found.begin(), found.end());
}

// One write on an overlapped handle, with an event of its own for the wait. The report is copied into
// a record of its own, so that an abandoned write keeps its buffer whatever the caller does next.
class OverlappedFileWrite : public PendingWrite {
public:
    OverlappedFileWrite(HANDLE file, const quint8 *data, quint32 length)
        : m_file(file), m_io(std::make_unique<Io>(data, length))
    {
    }
    ~OverlappedFileWrite() override
    {
        // The caller reads the write's error after this is gone.
        const DWORD code = GetLastError();
        m_io.reset();
        SetLastError(code);
    }
    OverlappedFileWrite(const OverlappedFileWrite &) = delete;
    OverlappedFileWrite &operator=(const OverlappedFileWrite &) = delete;

    Start start(quint32 *count) override
    {
        if (!m_io->overlapped.hEvent)
            return Start::Failed; // CreateEventW set the error
        DWORD n = 0;
        if (WriteFile(m_file, m_io->data.data(), DWORD(m_io->data.size()), &n, &m_io->overlapped)) {
            *count = n;
            return Start::Done;
        }
        return GetLastError() == ERROR_IO_PENDING ? Start::Pending : Start::Failed;
    }
    bool waitMs(int ms) override { return WaitForSingleObject(m_io->overlapped.hEvent, DWORD(ms)) == WAIT_OBJECT_0; }
    bool cancel() override { return CancelIoEx(m_file, &m_io->overlapped) != FALSE; }
    bool finish(quint32 *count) override
    {
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(m_file, &m_io->overlapped, &n, FALSE);
        *count = n;
        return ok != FALSE;
    }
    // Left to the system: it may still write the record and signal the event when it ends the write.
    void abandon() override { static_cast<void>(m_io.release()); }
    void setLastError(quint32 code) override { SetLastError(code); }

private:
    struct Io {
        Io(const quint8 *bytes, quint32 length) : data(bytes, bytes + length)
        {
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        ~Io()
        {
            if (overlapped.hEvent)
                CloseHandle(overlapped.hEvent);
        }
        Io(const Io &) = delete;
        Io &operator=(const Io &) = delete;
        std::vector<quint8> data;
        OVERLAPPED overlapped = {};
    };
    HANDLE m_file;
    std::unique_ptr<Io> m_io;
};

} // namespace

QStringList WindowsHidBackend::interfacePaths()
{
    QStringList paths;
    GUID guid;
    HidD_GetHidGuid(&guid);
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data))
            break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        // DWORD-aligned storage for the variable-length record.
        std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
            continue;
        const size_t maxUnits = (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        size_t units = 0;
        while (units < maxUnits && detail->DevicePath[units] != L'\0')
            ++units;
        paths << QString::fromWCharArray(detail->DevicePath, int(units));
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HidHandle WindowsHidBackend::open(const QString &path, HidAccess access)
{
    DWORD desired = 0;
    DWORD flags = 0;
    if (access == HidAccess::Write) {
        // Overlapped, so that a write the frame never takes can be given up (WindowsHidBackend::write).
        desired = GENERIC_WRITE;
        flags = FILE_FLAG_OVERLAPPED;
    } else if (access == HidAccess::OverlappedRead) {
        desired = GENERIC_READ;
        flags = FILE_FLAG_OVERLAPPED;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    {
        const std::wstring wide = path.toStdWString();
        h = CreateFileW(wide.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                        nullptr);
        code = GetLastError();
    }
    if (h != INVALID_HANDLE_VALUE)
        return fromHandle(h);
    // Set again after the string's release, so the caller reads the error of CreateFileW.
    SetLastError(code);
    return InvalidHidHandle;
}

void WindowsHidBackend::close(HidHandle handle)
{
    if (handle != InvalidHidHandle)
        CloseHandle(toHandle(handle));
}

bool WindowsHidBackend::attributes(HidHandle handle, HidAttributes &out)
{
    HIDD_ATTRIBUTES a = {};
    a.Size = sizeof(a);
    if (!HidD_GetAttributes(toHandle(handle), &a))
        return false;
    out.vendorId = a.VendorID;
    out.productId = a.ProductID;
    out.versionNumber = a.VersionNumber;
    return true;
}

bool WindowsHidBackend::caps(HidHandle handle, HidCaps &out)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(toHandle(handle), &preparsed))
        return false;
    HIDP_CAPS c = {};
    const bool ok = HidP_GetCaps(preparsed, &c) == HIDP_STATUS_SUCCESS;
    out = HidCaps();
    if (ok) {
        out.usage = c.Usage;
        out.usagePage = c.UsagePage;
        out.inputReportByteLength = c.InputReportByteLength;
        out.outputReportByteLength = c.OutputReportByteLength;
        out.featureReportByteLength = c.FeatureReportByteLength;
        out.outputFieldsHidden =
            c.OutputReportByteLength > 0 && c.NumberOutputValueCaps == 0 && c.NumberOutputButtonCaps == 0;
        addReports(preparsed, HidP_Input, HidReportType::Input, c.InputReportByteLength, out);
        addReports(preparsed, HidP_Output, HidReportType::Output, c.OutputReportByteLength, out);
        addReports(preparsed, HidP_Feature, HidReportType::Feature, c.FeatureReportByteLength, out);
    }
    HidD_FreePreparsedData(preparsed);
    return true;
}

bool WindowsHidBackend::setNumInputBuffers(HidHandle handle, int count)
{
    return HidD_SetNumInputBuffers(toHandle(handle), ULONG(count));
}

bool WindowsHidBackend::manufacturerString(HidHandle handle, QString &out)
{
    return readString(handle, out, HidD_GetManufacturerString);
}

bool WindowsHidBackend::productString(HidHandle handle, QString &out)
{
    return readString(handle, out, HidD_GetProductString);
}

bool WindowsHidBackend::write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written)
{
    OverlappedFileWrite io(toHandle(handle), data, length);
    return boundedWrite(io, WriteBoundMs, written);
}

HidDeviceLocation WindowsHidBackend::location(const QString &path)
{
    HidDeviceLocation result;
    result.usbPath = windowsHidDeviceInstance(path);
    const DWORD code = GetLastError();
    const HidHandle handle = open(path, HidAccess::Query);
    if (handle != InvalidHidHandle) {
        readString(handle, result.serial, HidD_GetSerialNumberString);
        close(handle);
    }
    SetLastError(code);
    return result;
}

quint32 WindowsHidBackend::lastError() const { return GetLastError(); }

QString WindowsHidBackend::lastErrorText() const
{
    const DWORD code = GetLastError();
    wchar_t buffer[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, DWORD(sizeof(buffer) / sizeof(buffer[0])), nullptr);
    SetLastError(code);
    const QString message = QString::fromWCharArray(buffer, int(length)).trimmed();
    return message.isEmpty() ? QStringLiteral("error %1").arg(code) : QStringLiteral("error %1 (%2)").arg(code).arg(message);
}

void WindowsHidBackend::setLastError(quint32 code) { SetLastError(code); }

} // namespace platform
