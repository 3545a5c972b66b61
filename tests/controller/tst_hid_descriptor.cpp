#include "Descriptors.h"

#include "platform/hid/HidDescriptor.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <vector>

using platform::HidCaps;
using platform::parseReportDescriptor;

namespace {

// page/usage in/out/feature per collection, for readable comparisons.
QStringList describe(const std::vector<HidCaps> &collections)
{
    QStringList list;
    for (const HidCaps &c : collections) {
        list << QStringLiteral("%1/%2 in %3 out %4 feature %5")
                    .arg(c.usagePage, 4, 16, QLatin1Char('0'))
                    .arg(c.usage, 0, 16)
                    .arg(c.inputReportByteLength)
                    .arg(c.outputReportByteLength)
                    .arg(c.featureReportByteLength);
    }
    return list;
}

// Parses from a heap block of exactly the descriptor's size, so that a read past the end is caught
// by the address sanitizer build.
std::optional<std::vector<HidCaps>> parseExact(const QByteArray &bytes)
{
    std::vector<quint8> exact(bytes.begin(), bytes.end());
    if (exact.empty())
        return parseReportDescriptor(nullptr, 0);
    return parseReportDescriptor(exact.data(), exact.size());
}

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

} // namespace

class TestHidDescriptor : public QObject {
    Q_OBJECT

private slots:
    void wellFormed_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QStringList>("collections");
        QTest::newRow("touch frame: three collections in order")
            << descriptors::touchFrame()
            << QStringList{"000d/4 in 6 out 0 feature 2", "0001/2 in 4 out 0 feature 0",
                           "ff00/0 in 64 out 64 feature 0"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("no report IDs still count the ID byte")
            << hex("06 00 ff 09 01 a1 01 75 08 95 08 91 02 c0") << QStringList{"ff00/1 in 0 out 9 feature 0"};
        QTest::newRow("the longest report of a type wins")
            << hex("06 00 ff 09 00 a1 01 85 07 75 08 95 0a 91 02 85 06 95 3f 91 02 85 08 95 02 91 02 c0")
            << QStringList{"ff00/0 in 0 out 64 feature 0"};
        QTest::newRow("fields of one report add up, partial bytes round up")
            << hex("06 00 ff 09 00 a1 01 75 03 95 01 81 02 75 01 95 06 81 02 c0")
            << QStringList{"ff00/0 in 3 out 0 feature 0"};
        QTest::newRow("four-byte usage brings its own page")
            << hex("05 01 0b 01 00 00 ff a1 01 75 08 95 01 b1 02 c0") << QStringList{"ff00/1 in 0 out 0 feature 2"};
        QTest::newRow("usage minimum names a collection without usage")
            << hex("05 0c 19 01 29 05 a1 01 c0") << QStringList{"000c/1 in 0 out 0 feature 0"};
        QTest::newRow("push and pop restore the report size")
            << hex("06 00 ff 09 00 a1 01 75 08 95 04 a4 75 20 95 10 b4 91 02 c0")
            << QStringList{"ff00/0 in 0 out 5 feature 0"};
        QTest::newRow("long items are skipped")
            << hex("fe 03 f0 aa bb cc 06 00 ff 09 00 a1 01 75 08 95 01 91 02 c0")
            << QStringList{"ff00/0 in 0 out 2 feature 0"};
        QTest::newRow("top-level collections other than application are no interfaces")
            << hex("05 01 09 01 a1 00 75 08 95 01 81 02 c0 06 00 ff 09 00 a1 01 c0")
            << QStringList{"ff00/0 in 0 out 0 feature 0"};
        QTest::newRow("usages are cleared after each main item")
            << hex("06 00 ff 09 05 75 08 95 01 81 02 a1 01 c0") << QStringList{"ff00/0 in 0 out 0 feature 0"};
    }
    void wellFormed()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QStringList, collections);
        const auto parsed = parseExact(descriptor);
        QVERIFY(parsed);
        QCOMPARE(describe(*parsed), collections);
    }

    // Every report a collection declares, with its own length, besides the longest of each type.
    void reportsOfOneCollection_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QStringList>("reports");
        QTest::newRow("the frame's vendor collection") << descriptors::vendor() << QStringList{"in 6: 63", "out 6: 63"};
        QTest::newRow("report 5 only") << descriptors::vendorReport5Only() << QStringList{"out 5: 63"};
        // Fields of usage 0 are fields all the same: hidraw's frame keeps its report 6.
        QTest::newRow("fields of usage 0")
            << descriptors::vendorUsageZeroFields() << QStringList{"in 5: 63", "out 6: 63"};
        QTest::newRow("report 6 as input only")
            << descriptors::vendorReport6InputOnly() << QStringList{"in 6: 63", "out 7: 63"};
        QTest::newRow("a short report 6 beside a long report 7")
            << descriptors::vendorReport6Short() << QStringList{"out 6: 8", "out 7: 63"};
        QTest::newRow("no report IDs") << descriptors::vendorWithoutReportIds() << QStringList{"out 0: 63"};
        QTest::newRow("partial bytes round up, types apart")
            << hex("06 00 ff 09 00 a1 01 85 02 75 03 95 01 b1 02 85 02 75 01 95 09 91 02 c0")
            << QStringList{"out 2: 2", "feature 2: 1"};
    }
    void reportsOfOneCollection()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QStringList, reports);
        const auto parsed = parseExact(descriptor);
        QVERIFY(parsed);
        QCOMPARE(parsed->size(), size_t(1));
        QStringList listed;
        const char *types[] = {"in", "out", "feature"};
        for (const platform::HidReport &r : parsed->front().reports)
            listed << QStringLiteral("%1 %2: %3").arg(types[int(r.type)]).arg(r.id).arg(r.payloadLength);
        QCOMPARE(listed, reports);
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::newRow("item missing its data byte") << hex("06 00 ff 09 00 a1 01 c0 75");
        QTest::newRow("four-byte item cut short") << hex("27 ff ff");
        QTest::newRow("long item header cut short") << hex("fe 05");
        QTest::newRow("long item data cut short") << hex("fe 05 00 01 02");
        QTest::newRow("collection never closed") << hex("06 00 ff 09 00 a1 01 75 08 95 01 91 02");
        QTest::newRow("end collection without collection") << hex("c0");
        QTest::newRow("pop without push") << hex("b4");
        QTest::newRow("report ID 0") << hex("06 00 ff 09 00 a1 01 85 00 c0");
        QTest::newRow("report ID 256") << hex("06 00 ff 09 00 a1 01 86 00 01 c0");
        QTest::newRow("report longer than 16-bit lengths")
            << hex("06 00 ff 09 00 a1 01 77 ff ff ff ff 97 ff ff ff ff 91 02 c0");
        QTest::newRow("many fields adding up past the limit")
            << hex("06 00 ff 09 00 a1 01 75 08 96 ff 7f 91 02 91 02 91 02 c0");
        QTest::newRow("reserved item type") << hex("0c");
        QTest::newRow("push deeper than the stack") << QByteArray(platform::kMaxGlobalStackDepth + 1, char(0xa4));
        QTest::newRow("collections nested too deep")
            << QByteArray(2 * (platform::kMaxCollectionDepth + 1), char(0xa1)) + QByteArray(platform::kMaxCollectionDepth + 1, char(0xc0));
        QByteArray many;
        for (int i = 0; i <= platform::kMaxTopLevelCollections; ++i)
            many += hex("a1 01 c0");
        QTest::newRow("too many top-level collections") << many;
    }
    void malformed()
    {
        QFETCH(QByteArray, descriptor);
        QVERIFY(!parseExact(descriptor));
    }

    void limitsThemselvesAreAccepted()
    {
        QByteArray many;
        for (int i = 0; i < platform::kMaxTopLevelCollections; ++i)
            many += hex("a1 01 c0");
        QCOMPARE(parseExact(many)->size(), size_t(platform::kMaxTopLevelCollections));
        const QByteArray pushes = QByteArray(platform::kMaxGlobalStackDepth, char(0xa4));
        QVERIFY(parseExact(pushes));
        const QByteArray nested = QByteArray(2 * platform::kMaxCollectionDepth, char(0xa1))
                                  + QByteArray(platform::kMaxCollectionDepth, char(0xc0));
        QVERIFY(parseExact(nested));
    }

    // Every cut of a real descriptor is refused, except the cuts between whole items outside any
    // collection: before each top-level collection and after its usage page and usage.
    void everyTruncation()
    {
        const QByteArray full = descriptors::touchFrame();
        const int d = int(descriptors::digitizer().size());
        const int m = d + int(descriptors::mouse().size());
        const std::map<int, int> accepted{{0, 0}, {2, 0}, {4, 0}, {d, 1}, {d + 2, 1}, {d + 4, 1},
                                          {m, 2}, {m + 3, 2}, {m + 5, 2}};
        for (int n = 0; n < full.size(); ++n) {
            const auto parsed = parseExact(full.left(n));
            const auto it = accepted.find(n);
            if (it != accepted.end()) {
                QVERIFY2(parsed, qPrintable(QString::number(n)));
                QCOMPARE(int(parsed->size()), it->second);
            } else {
                QVERIFY2(!parsed, qPrintable(QString::number(n)));
            }
        }
    }

    // Random and mutated bytes: the parser always ends, never reads past the end (checked by the
    // sanitizer build) and never reports more collections than the input could hold.
    void hostileBytes()
    {
        QRandomGenerator rng(20240601);
        const QByteArray frame = descriptors::touchFrame();
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes;
            if (round % 2) {
                bytes = frame;
                const int flips = 1 + int(rng.bounded(4));
                for (int i = 0; i < flips; ++i)
                    bytes[int(rng.bounded(quint32(bytes.size())))] = char(rng.bounded(256));
                bytes.truncate(int(rng.bounded(quint32(bytes.size() + 1))));
            } else {
                bytes.resize(int(rng.bounded(200)));
                for (char &c : bytes)
                    c = char(rng.bounded(256));
            }
            const auto parsed = parseExact(bytes);
            if (parsed)
                QVERIFY(parsed->size() <= size_t(bytes.size() / 2));
        }
    }
};

QTEST_APPLESS_MAIN(TestHidDescriptor)
#include "tst_hid_descriptor.moc"
