/*
 * Implements the HID calls on Windows with SetupAPI, the HidD and HidP functions and plain file
 * handles. interfacePaths() yields the paths, open() turns one into a handle, the other calls take
 * that handle, and close() ends it. Failures are reported through the thread's last-error value,
 * so a caller has to read lastError() or lastErrorText() before another system call replaces it.
 * The methods keep nothing between calls; what they allocate from the system while listing or
 * parsing is released before they return.
 */
#include "platform/WindowsHidBackend.h"

#include <windows.h>

#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace platform {

namespace {

// Handles travel as pointer-sized integers. INVALID_HANDLE_VALUE is -1 as well, so it converts to
// InvalidHidHandle and back without a special case.
HANDLE toHandle(HidHandle h) { return reinterpret_cast<HANDLE>(h); }
HidHandle fromHandle(HANDLE h) { return reinterpret_cast<HidHandle>(h); }

// Strings of 260 UTF-16 units; the buffer size is given in bytes, and the result need not be terminated.
template <typename Call>
bool readString(HidHandle handle, QString &out, Call call)
{
    wchar_t buffer[260] = {};
    if (!call(toHandle(handle), buffer, ULONG(sizeof(buffer))))
        return false;
    // fromWCharArray without a length reads up to a terminator, so one is forced here. A string
    // filling all 260 units loses its last one.
    buffer[259] = L'\0';
    out = QString::fromWCharArray(buffer);
    return true;
}

// The reports of one type, learnt from the value and button capabilities, which carry their report
// IDs. Windows keeps no length per report; it lists fields, not padding. So a report that is the only
// one of its type takes the type's length, which counts everything; beside others, a report counts
// the bits of its listed fields (values as size × count, buttons as one bit per usage).
void addReports(PHIDP_PREPARSED_DATA preparsed, HIDP_REPORT_TYPE type, HidReportType ours, USHORT valueCaps,
                USHORT buttonCaps, USHORT longest, HidCaps &out)
{
    // Sums of bits keyed by report ID. The map iterates in ascending ID order, and caps() asks for
    // input, output and feature in turn, which gives the order by type and ID that HidCaps
    // promises.
    std::map<quint8, quint64> bits;
    if (valueCaps > 0) {
        std::vector<HIDP_VALUE_CAPS> caps(valueCaps);
        // Passed in as the capacity of the array and returned as the number of entries filled; the
        // loop respects both limits.
        USHORT count = valueCaps;
        if (HidP_GetValueCaps(type, caps.data(), &count, preparsed) == HIDP_STATUS_SUCCESS) {
            // Widened before multiplying, so that two large 16-bit factors cannot overflow an int.
            // Several fields with the same report ID add up.
            for (USHORT i = 0; i < count && i < valueCaps; ++i)
                bits[caps[i].ReportID] += quint64(caps[i].BitSize) * caps[i].ReportCount;
        }
    }
    if (buttonCaps > 0) {
        std::vector<HIDP_BUTTON_CAPS> caps(buttonCaps);
        USHORT count = buttonCaps;
        if (HidP_GetButtonCaps(type, caps.data(), &count, preparsed) == HIDP_STATUS_SUCCESS) {
            for (USHORT i = 0; i < count && i < buttonCaps; ++i) {
                const HIDP_BUTTON_CAPS &c = caps[i];
                // A range of usages 1 to 8 counts 8 - 1 + 1 = 8 bits; a single usage counts one.
                bits[c.ReportID] += c.IsRange ? quint64(c.Range.UsageMax - c.Range.UsageMin) + 1 : 1;
            }
        }
    }
    for (const auto &entry : bits) {
        HidReport report;
        report.type = ours;
        report.id = entry.first;
        // The type's length includes the report ID byte, hence the minus one: a lone report with
        // longest 64 gets 63 bytes. Beside others, 12 listed bits round up to (12 + 7) / 8 = 2
        // bytes.
        const quint64 bytes = bits.size() == 1 && longest > 0 ? longest - 1u : (entry.second + 7) / 8;
        // Clamped, because a larger sum would wrap in the 16-bit field and look like a short
        // report.
        report.payloadLength = quint16(bytes > 0xFFFF ? 0xFFFF : bytes);
        out.reports.push_back(report);
    }
}

} // namespace

QStringList WindowsHidBackend::interfacePaths()
{
    QStringList paths;
    GUID guid;
    HidD_GetHidGuid(&guid);
    const HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    // The index advances after a skipped interface too, so one unreadable entry does not end the
    // list. The loop ends when the enumeration call fails.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data))
            break;
        DWORD required = 0;
        // This call only asks for the size and is expected to fail for lack of a buffer, so
        // required is checked instead of its result.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        // DWORD-aligned storage for the variable-length record.
        std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
        // The storage was rounded up to whole DWORDs: 10 bytes would take (10 + 3) / 4 = 3 of
        // them. It owns the record, so the path must be copied out before this pass of the loop
        // ends.
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(storage.data());
        // The API wants the size of the fixed structure here, not that of the whole buffer, and
        // rejects the call otherwise.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, nullptr, nullptr))
            continue;
        // The path may fill only what the record has left after its header. The scan below stops
        // at this limit even if no terminator is found.
        const size_t maxUnits = (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        size_t units = 0;
        while (units < maxUnits && detail->DevicePath[units] != L'\0')
            ++units;
        paths << QString::fromWCharArray(detail->DevicePath, int(units));
    }
    // Each way out of the loop leads here, so the device list is released once; a return inside
    // the loop would leak it.
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HidHandle WindowsHidBackend::open(const QString &path, HidAccess access)
{
    // Query keeps both at zero: the handle then has no read or write access but still serves for
    // attributes and capabilities.
    DWORD desired = 0;
    DWORD flags = 0;
    if (access == HidAccess::Write) {
        desired = GENERIC_WRITE;
    } else if (access == HidAccess::OverlappedRead) {
        desired = GENERIC_READ;
        flags = FILE_FLAG_OVERLAPPED;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    {
        const std::wstring wide = path.toStdWString();
        // Sharing both reading and writing lets the interface be opened while other programs have
        // it open, provided they share it too.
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
    // Lets a caller pass on the result of a failed open().
    if (handle != InvalidHidHandle)
        CloseHandle(toHandle(handle));
}

bool WindowsHidBackend::attributes(HidHandle handle, HidAttributes &out)
{
    HIDD_ATTRIBUTES a = {};
    // The structure's size must be filled in before the call. The field bus is not set below and
    // keeps the value it had in out.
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
    // Cleared first, because addReports() appends and a reused out would keep earlier reports. If
    // HidP_GetCaps failed, out stays at these defaults while the method still returns true: the
    // result tells only whether preparsed data was there.
    out = HidCaps();
    if (ok) {
        out.usage = c.Usage;
        out.usagePage = c.UsagePage;
        out.inputReportByteLength = c.InputReportByteLength;
        out.outputReportByteLength = c.OutputReportByteLength;
        out.featureReportByteLength = c.FeatureReportByteLength;
        addReports(preparsed, HidP_Input, HidReportType::Input, c.NumberInputValueCaps, c.NumberInputButtonCaps,
                   c.InputReportByteLength, out);
        addReports(preparsed, HidP_Output, HidReportType::Output, c.NumberOutputValueCaps, c.NumberOutputButtonCaps,
                   c.OutputReportByteLength, out);
        addReports(preparsed, HidP_Feature, HidReportType::Feature, c.NumberFeatureValueCaps,
                   c.NumberFeatureButtonCaps, c.FeatureReportByteLength, out);
    }
    // Reached whether or not the parsing succeeded. The preparsed data must outlive the
    // addReports() calls, which read from it.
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
    DWORD count = 0;
    // No OVERLAPPED structure is passed, which suits handles opened with HidAccess::Write; only
    // OverlappedRead sets the overlapped flag.
    const BOOL ok = WriteFile(toHandle(handle), data, length, &count, nullptr);
    if (written)
        *written = count;
    if (ok && count != length) {
        // A report cut short is no report.
        SetLastError(error::GenFailure);
        return false;
    }
    return ok != FALSE;
}

quint32 WindowsHidBackend::lastError() const { return GetLastError(); }

QString WindowsHidBackend::lastErrorText() const
{
    const DWORD code = GetLastError();
    wchar_t buffer[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, DWORD(sizeof(buffer) / sizeof(buffer[0])), nullptr);
    // Formatting the message may change the last error, so the code is put back and a later
    // lastError() still gives the same number.
    SetLastError(code);
    // System messages end in a line break, which trimmed() removes. A code without a message has
    // length 0 and comes out as the bare number.
    const QString message = QString::fromWCharArray(buffer, int(length)).trimmed();
    return message.isEmpty() ? QStringLiteral("error %1").arg(code) : QStringLiteral("error %1 (%2)").arg(code).arg(message);
}

void WindowsHidBackend::setLastError(quint32 code) { SetLastError(code); }

} // namespace platform
