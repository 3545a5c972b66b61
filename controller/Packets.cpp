#include "controller/Packets.h"

namespace packets {

namespace {

Packet command(quint8 code, quint8 argument)
{
    Packet p{};
    p[0] = 0x55;
    p[1] = code;
    p[2] = argument;
    return p;
}

void putField(Packet &p, int offset, double value)
{
    const quint16 field = encodeField(value);
    p[offset] = static_cast<quint8>(field & 0xFF);
    p[offset + 1] = static_cast<quint8>(field >> 8);
}

} // namespace

Packet startCalibration() { return command(0x55, 0xFF); }
Packet cancelCalibration() { return command(0x77, 0xFF); }
Packet clearCalibration() { return command(0x88, 0xFF); }
Packet setTouchMode(bool singleTouch) { return command(0x22, singleTouch ? 0x11 : 0x22); }

Packet writeCalibration(const calibration::AffineMap &map)
{
    Packet p{};
    p[0] = 0x55;
    p[1] = 0x66;
    putField(p, 2, map.a * 4096.0);
    putField(p, 4, map.b * 4096.0);
    putField(p, 6, map.c);
    putField(p, 8, map.d * 4096.0);
    putField(p, 10, map.e * 4096.0);
    putField(p, 12, map.f);
    p[14] = 0xFF;
    return p;
}

quint16 encodeField(double value)
{
    // Only values whose truncation fits in 32 bits may be converted; everything else (NaN, infinities,
    // too large) takes the integer-indefinite value 0x80000000, whose low half is zero.
    quint32 bits = 0x80000000u;
    if (value > -2147483649.0 && value < 2147483648.0)
        bits = static_cast<quint32>(static_cast<qint32>(value));
    return static_cast<quint16>(bits & 0xFFFFu);
}

} // namespace packets
