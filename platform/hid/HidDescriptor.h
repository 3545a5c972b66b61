#pragma once

#include "platform/Platform.h"

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <vector>

namespace platform {

// Limits that keep a hostile descriptor from making the parser allocate or nest without bound.
inline constexpr int kMaxTopLevelCollections = 255;
inline constexpr int kMaxCollectionDepth = 64;
inline constexpr int kMaxGlobalStackDepth = 16;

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

} // namespace platform
