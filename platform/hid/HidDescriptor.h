#pragma once

#include "platform/Platform.h"

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// Limits that keep a hostile descriptor from making the parser allocate or nest without bound.
inline constexpr int kMaxTopLevelCollections = 255;
inline constexpr int kMaxCollectionDepth = 64;
inline constexpr int kMaxGlobalStackDepth = 16;
// Usages (single ones or ranges) one main item may name before its fields count as unknown.
inline constexpr int kMaxUsagesPerItem = 256;

// Parses a HID report descriptor into its top-level application collections, in descriptor order.
// Each entry carries the collection's usage page and usage and, per report type, the length the
// Windows HID parser gives it: the largest report of that type in the collection in bytes, plus one
// byte for the report ID, or 0 when the collection has no report of that type; and every report the
// collection declares, with its own length.
// Nothing for a malformed descriptor (truncated item, unbalanced collections, a Pop without Push, report ID 0
// or above 255, a report too long for a 16-bit length, too many collections or levels).
// Reads only data[0, size), runs in time linear in size and allocates at most in proportion to it.
std::optional<std::vector<HidCaps>> parseReportDescriptor(const quint8 *data, std::size_t size);
std::optional<std::vector<HidCaps>> parseReportDescriptor(const QByteArray &descriptor);

// One input field: where its bits lie in the report and the range its values span.
struct HidInputField {
    quint32 bitOffset = 0; // from the first bit after the report ID byte (the report's first when none)
    quint32 bitSize = 0;   // 1 to 32
    qint64 logicalMinimum = 0;
    qint64 logicalMaximum = 0; // above the minimum
    friend bool operator==(const HidInputField &a, const HidInputField &b)
    {
        return a.bitOffset == b.bitOffset && a.bitSize == b.bitSize && a.logicalMinimum == b.logicalMinimum
               && a.logicalMaximum == b.logicalMaximum;
    }
};

// Where a touch screen's input report carries its first contact: the contact's tip switch and its X and
// Y (generic desktop 0x30, 0x31), all in one report.
struct TouchReportLayout {
    quint8 reportId = 0; // 0 when the device numbers no reports: its reports then carry no ID byte
    HidInputField tipSwitch;
    HidInputField x;
    HidInputField y;
};

// The first contact of the first touch screen collection (digitizer page 0x0D, usage 0x04) of a report
// descriptor: the first X field in it picks the report, and that report's first Y and first tip switch
// complete the contact. Fields count as the kernel lays them out: every input field of a report ID
// before them takes its bits, whatever collection declares it, and a main item with fewer usages
// than fields gives its last usage to the rest. Only variable, non-constant fields count. Nothing
// when the descriptor is malformed (as parseReportDescriptor refuses it), has no such contact, or its
// contact has a field wider than 32 bits or without a range (logical maximum not above the minimum).
std::optional<TouchReportLayout> parseTouchLayout(const quint8 *data, std::size_t size);
std::optional<TouchReportLayout> parseTouchLayout(const QByteArray &descriptor);

// What one input report says of the first contact.
struct TouchContactReport {
    bool touching = false; // its tip switch is on
    // Where it is, as fractions of the logical ranges (0 to 1, x to the right, y down); nothing when
    // a value lies outside its range, which a lifted contact may report.
    std::optional<std::pair<double, double>> position;
};

// Decodes one input report (with its ID byte first when the layout has one), as hidraw delivers it.
// Nothing when it is another report or too short to hold the contact's fields. Reads only
// report[0, size).
std::optional<TouchContactReport> decodeTouchReport(const TouchReportLayout &layout, const quint8 *report,
                                                    std::size_t size);

} // namespace platform
