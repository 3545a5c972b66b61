#pragma once

#include <QByteArray>

// Report descriptors of a touch frame as it shows itself on USB: one device with three top-level
// collections.
namespace descriptors {

// Digitizer: input report 1 (tip switch, padding, X and Y: 40 bits), feature report 2 (1 byte).
inline QByteArray digitizer()
{
    return QByteArray::fromHex("05 0d 09 04 a1 01 85 01 09 22 a1 02 09 42 15 00 25 01 75 01 95 01 81 02"
                               " 95 07 81 03 05 01 09 30 09 31 26 ff 0f 75 10 95 02 81 02 c0"
                               " 05 0d 09 55 85 02 25 0a 75 08 95 01 b1 02 c0");
}

// Mouse: input report 3 (three buttons, padding, X and Y: 24 bits).
inline QByteArray mouse()
{
    return QByteArray::fromHex("05 01 09 02 a1 01 85 03 09 01 a1 00 05 09 19 01 29 03 15 00 25 01 95 03"
                               " 75 01 81 02 95 01 75 05 81 03 05 01 09 30 09 31 15 81 25 7f 75 08 95 02"
                               " 81 06 c0 c0");
}

// The vendor collection 0xFF00/0: output report 6 and input report 6, 63 bytes each.
inline QByteArray vendor()
{
    return QByteArray::fromHex("06 00 ff 09 00 a1 01 85 06 09 01 15 00 26 ff 00 75 08 95 3f 91 02"
                               " 09 02 95 3f 81 02 c0");
}

// The vendor collection as some frames give it: output report 6 and input report 5, 63 bytes each, every
// field of usage 0 like the collection itself. Wine's parser lists no fields of usage 0.
inline QByteArray vendorUsageZeroFields()
{
    return QByteArray::fromHex("06 00 ff 09 00 a1 01 85 06 09 00 15 00 26 ff 00 75 08 95 3f 91 02"
                               " 85 05 09 00 95 3f 81 02 c0");
}

inline QByteArray touchFrame() { return digitizer() + mouse() + vendor(); }

// A two-contact touch screen as hid-multitouch takes it: input report 4 with, per contact, tip switch
// and padding, contact identifier, X and Y (0..4095), then the contact count; the contact count
// maximum is feature report 5.
inline QByteArray multiTouchDigitizer()
{
    const QByteArray finger = QByteArray::fromHex("05 0d 09 22 a1 02 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                                                  " 09 51 25 0f 75 08 95 01 81 02"
                                                  " 05 01 09 30 09 31 26 ff 0f 75 10 95 02 81 02 c0");
    return QByteArray::fromHex("05 0d 09 04 a1 01 85 04") + finger + finger
           + QByteArray::fromHex("05 0d 09 54 25 7f 75 08 95 01 81 02 85 05 09 55 25 02 b1 02 c0");
}

// A vendor collection 0xFF00/0 of 8-bit fields around the given report items (hex).
inline QByteArray vendorWith(const char *items)
{
    return QByteArray::fromHex("06 00 ff 09 00 a1 01 15 00 26 ff 00 75 08") + QByteArray::fromHex(items)
           + QByteArray::fromHex("c0");
}

// Vendor collections whose longest output report is 64 bytes like the controller's, yet none of
// which declares output report 6 with 63 bytes.
inline QByteArray vendorReport5Only() { return vendorWith("85 05 09 01 95 3f 91 02"); }
inline QByteArray vendorReport6InputOnly() { return vendorWith("85 06 09 01 95 3f 81 02 85 07 09 02 95 3f 91 02"); }
inline QByteArray vendorReport6Short() { return vendorWith("85 06 09 01 95 08 91 02 85 07 09 02 95 3f 91 02"); }
inline QByteArray vendorWithoutReportIds() { return vendorWith("09 01 95 3f 91 02"); }

} // namespace descriptors
