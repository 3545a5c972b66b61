#pragma once

#include "calibration/AffineMap.h"

#include <QtGlobal>

#include <array>

// Vendor command packets. Each is built in 64 bytes; bytes 0..62 travel as the payload of report 6.
namespace packets {

inline constexpr quint8 ReportId = 6;
inline constexpr quint32 PayloadLength = 63;

using Packet = std::array<quint8, 64>;

Packet startCalibration();
Packet cancelCalibration();
Packet clearCalibration();
// Asks for single touch (0x11) or multi-touch (0x22).
Packet setTouchMode(bool singleTouch);
// X = a·x + b·y + c, Y = d·x + e·y + f; a, b, d, e as 4.12 fixed point, c and f as whole device units.
Packet writeCalibration(const calibration::AffineMap &map);

// The 16-bit field of one value: truncated toward zero to 32 bits, NaN and out-of-range values as
// 0x80000000, then the low 16 bits.
quint16 encodeField(double value);

} // namespace packets
