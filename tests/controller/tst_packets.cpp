/*
 * Checks the bytes of controller packets against reports written out in hex, and the conversion of
 * single numbers to 16-bit fields. Each slot ending in _data fills a table, and Qt Test runs the
 * slot of the same name once per row, fetching the columns by name. The rows share no state, so
 * their order does not matter.
 */
#include "Reports.h"

#include "controller/Packets.h"

#include <QTest>

#include <limits>

namespace {

// Makes a deep copy, so a row can keep the bytes after the temporary packet is gone.
QByteArray bytes(const packets::Packet &p) { return QByteArray(reinterpret_cast<const char *>(p.data()), int(p.size())); }

} // namespace

class TestPackets : public QObject {
    Q_OBJECT

private slots:
    void simpleCommands_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("start") << bytes(packets::startCalibration()) << expectedReport("5555ff");
        QTest::newRow("cancel") << bytes(packets::cancelCalibration()) << expectedReport("5577ff");
        QTest::newRow("clear") << bytes(packets::clearCalibration()) << expectedReport("5588ff");
        QTest::newRow("single touch") << bytes(packets::setTouchMode(true)) << expectedReport("552211");
        QTest::newRow("multi touch") << bytes(packets::setTouchMode(false)) << expectedReport("552222");
    }
    void simpleCommands()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex so that a failure shows readable byte values.
        QCOMPARE(packet.toHex(' '), expected.toHex(' '));
    }

    void writeCalibration_data()
    {
        QTest::addColumn<QList<double>>("coefficients"); // a b c d e f
        QTest::addColumn<QByteArray>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Fields travel low byte first. a, b, d and e are scaled by 4096, so 1 becomes 0x1000 and
        // is sent as 00 10; c and f are sent unscaled.
        QTest::newRow("identity") << QList<double>{1, 0, 0, 0, 1, 0}
                                  << expectedReport("55 66 0010 0000 0000 0000 0010 0000 ff");
        // -12 is 0xfff4, sent as f4 ff; rounding to -13 would give f3 ff.
        QTest::newRow("c = -12.7 truncates to -12") << QList<double>{1, 0, -12.7, 0, 1, 0}
                                                   << expectedReport("55660010 0000 f4ff 0000 0010 0000 ff");
        QTest::newRow("b = -0.01 is -40.96, truncated to -40") << QList<double>{1, -0.01, 0, 0, 1, 0}
                                                               << expectedReport("55660010 d8ff 0000 0000 0010 0000 ff");
        QTest::newRow("a = 10 keeps the low 16 bits of 40960") << QList<double>{10, 0, 0, 0, 1, 0}
                                                               << expectedReport("556600a0 0000 0000 0000 0010 0000 ff");
        QTest::newRow("NaN in f and d travels as zero") << QList<double>{1, 0, 7, nan, 1, nan}
                                                        << expectedReport("55660010 0000 0700 0000 0010 0000 ff");
        // Six different values expose swapped fields: 0.25 * 4096 = 1024 = 0x0400 goes out as 00
        // 04, while c = 300 = 0x012c goes out as 2c 01.
        QTest::newRow("each field in its place") << QList<double>{0.5, 0.25, 300, -0.5, 2, -1}
                                                 << expectedReport("55660008 0004 2c01 00f8 0020 ffff ff");
    }
    void writeCalibration()
    {
        QFETCH(QList<double>, coefficients);
        QFETCH(QByteArray, expected);
        const QList<double> &k = coefficients;
        // Indexes the list directly, so each row must supply six coefficients.
        const QByteArray packet = bytes(packets::writeCalibration({k[0], k[1], k[2], k[3], k[4], k[5]}));
        QCOMPARE(packet.toHex(' '), expected.toHex(' '));
    }

    // Expected rule: drop the fraction, then keep the low 16 bits if the result fits an int32;
    // anything else, NaN included, gives 0.
    void encodeField_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("field");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << 0x0000;
        QTest::newRow("-0.9 truncates to 0") << -0.9 << 0x0000;
        QTest::newRow("-1") << -1.0 << 0xFFFF;
        QTest::newRow("32767.9") << 32767.9 << 0x7FFF;
        QTest::newRow("65537 wraps to 1") << 65537.0 << 0x0001;
        // -65537 is 0xfffeffff as an int32, so its low half is 0xffff.
        QTest::newRow("-65537 wraps") << -65537.0 << 0xFFFF;
        QTest::newRow("largest int32") << 2147483647.0 << 0xFFFF;
        // Drops to 2147483647, so a range check has to admit fractions above the largest int32.
        QTest::newRow("just below 2^31") << 2147483647.75 << 0xFFFF;
        QTest::newRow("2^31 is out of range") << 2147483648.0 << 0x0000;
        QTest::newRow("smallest int32") << -2147483648.0 << 0x0000;
        QTest::newRow("-2^31 - 0.5 truncates into range") << -2147483648.5 << 0x0000;
        QTest::newRow("-2^31 + 1") << -2147483647.0 << 0x0001;
        QTest::newRow("1e300") << 1e300 << 0x0000;
        QTest::newRow("-1e300") << -1e300 << 0x0000;
        QTest::newRow("+inf") << inf << 0x0000;
        QTest::newRow("-inf") << -inf << 0x0000;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0x0000;
        QTest::newRow("-NaN") << -std::numeric_limits<double>::quiet_NaN() << 0x0000;
    }
    void encodeField()
    {
        QFETCH(double, value);
        QFETCH(int, field);
        // Fields compare as unsigned values: -1 must arrive as 65535, not as a negative int.
        QCOMPARE(int(packets::encodeField(value)), field);
    }
};

QTEST_APPLESS_MAIN(TestPackets)
#include "tst_packets.moc"
