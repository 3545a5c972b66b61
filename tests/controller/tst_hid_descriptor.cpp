/*
 * Checks the HID report descriptor parser, the touch layout finder and the touch report decoder
 * against descriptors written as hex or built by the descriptors helpers. Most tests come in
 * pairs: a _data method fills rows, and the method of the same name fetches one row, runs the code
 * and compares. Results are turned into short strings first, so a failed comparison shows readable
 * text. Descriptors pass through parseExact or layoutExact, which copy them to heap blocks of
 * their exact size. The last test feeds seeded random bytes through all three stages and checks
 * bounds instead of exact results.
 */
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
        // The page is padded to four hex digits and the usage is not, so page 0x0d with usage 4
        // reads "000d/4". The expected strings in the rows depend on this form.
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
    // An empty vector may or may not return a null data pointer. Passing null explicitly makes the
    // empty case the same on every run.
    if (exact.empty())
        return parseReportDescriptor(nullptr, 0);
    return parseReportDescriptor(exact.data(), exact.size());
}

// fromHex skips characters that are not hex digits, so the rows can separate bytes with spaces.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

std::optional<platform::TouchReportLayout> layoutExact(const QByteArray &bytes)
{
    std::vector<quint8> exact(bytes.begin(), bytes.end());
    return platform::parseTouchLayout(exact.empty() ? nullptr : exact.data(), exact.size());
}

QString describe(const platform::HidInputField &f)
{
    // Offset and size are in bits, and the offset counts from the first bit after the report ID
    // byte. So "8+16" is a 16-bit field that starts one byte into the payload.
    return QStringLiteral("%1+%2 %3..%4").arg(f.bitOffset).arg(f.bitSize).arg(f.logicalMinimum).arg(f.logicalMaximum);
}

// "id 1 tip 0+1 0..1 x 8+16 0..4095 y 24+16 0..4095", or "none".
QString describe(const std::optional<platform::TouchReportLayout> &layout)
{
    if (!layout)
        return QStringLiteral("none");
    return QStringLiteral("id %1 tip %2 x %3 y %4")
        .arg(layout->reportId)
        .arg(describe(layout->tipSwitch), describe(layout->x), describe(layout->y));
}

// The touch screen collection of the single-touch frame around these items, without report IDs.
QByteArray touchScreenWith(const char *items)
{
    // Opens an application collection on page 0x0d with usage 4 and closes it again. The items may
    // set their own report ID with 85, and the page 0x0d stays in force for them until they change
    // it.
    return hex("05 0d 09 04 a1 01") + hex(items) + hex("c0");
}

// The single-touch frame's contact fields: tip switch, 7 bits of padding, X and Y of 16 bits.
const char *const kContact = "05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                             " 05 01 09 30 09 31 26 ff 0f 75 10 95 02 81 02";

// The tip switch takes bit 0 and the padding bits 1 to 7, so X starts at bit 8 and Y at 8 + 16 =
// 24. The maximum is the item 26 ff 0f, little-endian 0x0fff = 4095.
const QString kFrameLayout = QStringLiteral("id 1 tip 0+1 0..1 x 8+16 0..4095 y 24+16 0..4095");

} // namespace

// QFETCH looks a value up by column name and type, so a column renamed or retyped in a _data
// method has to change in its test method as well.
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
        // Eight output fields of 8 bits are 8 bytes, and the ID byte makes 9. A type without
        // fields stays at 0 instead of 1.
        QTest::newRow("no report IDs still count the ID byte")
            << hex("06 00 ff 09 01 a1 01 75 08 95 08 91 02 c0") << QStringList{"ff00/1 in 0 out 9 feature 0"};
        // Reports 7, 6 and 8 carry 10, 63 and 2 bytes. The longest stands in the middle, so taking
        // the first or the last one would fail; 63 + 1 gives 64.
        QTest::newRow("the longest report of a type wins")
            << hex("06 00 ff 09 00 a1 01 85 07 75 08 95 0a 91 02 85 06 95 3f 91 02 85 08 95 02 91 02 c0")
            << QStringList{"ff00/0 in 0 out 64 feature 0"};
        // 3 + 6 × 1 = 9 bits need 2 bytes, and the ID byte makes 3. Rounding each item up
        // separately happens to give the same sum here.
        QTest::newRow("fields of one report add up, partial bytes round up")
            << hex("06 00 ff 09 00 a1 01 75 03 95 01 81 02 75 01 95 06 81 02 c0")
            << QStringList{"ff00/0 in 3 out 0 feature 0"};
        // The usage item holds 0xff000001, whose upper half is the page 0xff00. It wins over page
        // 1 set just before.
        QTest::newRow("four-byte usage brings its own page")
            << hex("05 01 0b 01 00 00 ff a1 01 75 08 95 01 b1 02 c0") << QStringList{"ff00/1 in 0 out 0 feature 2"};
        QTest::newRow("usage minimum names a collection without usage")
            << hex("05 0c 19 01 29 05 a1 01 c0") << QStringList{"000c/1 in 0 out 0 feature 0"};
        // Between push and pop the size becomes 32 bits and the count 16. After the pop 8 bits × 4
        // hold again, so the length is 4 + 1 = 5; without the restore it would be 65.
        QTest::newRow("push and pop restore the report size")
            << hex("06 00 ff 09 00 a1 01 75 08 95 04 a4 75 20 95 10 b4 91 02 c0")
            << QStringList{"ff00/0 in 0 out 5 feature 0"};
        // The long item is the prefix fe, a length of 3, a tag and three data bytes. Skipping the
        // wrong number of bytes would misread every item after it.
        QTest::newRow("long items are skipped")
            << hex("fe 03 f0 aa bb cc 06 00 ff 09 00 a1 01 75 08 95 01 91 02 c0")
            << QStringList{"ff00/0 in 0 out 2 feature 0"};
        // The first collection has type 0 (physical), so neither it nor its input byte may show up
        // in the result.
        QTest::newRow("top-level collections other than application are no interfaces")
            << hex("05 01 09 01 a1 00 75 08 95 01 81 02 c0 06 00 ff 09 00 a1 01 c0")
            << QStringList{"ff00/0 in 0 out 0 feature 0"};
        // Usage 5 is used up by the input item in front of the collection, which therefore reports
        // usage 0. The page is global state and survives.
        QTest::newRow("usages are cleared after each main item")
            << hex("06 00 ff 09 05 75 08 95 01 81 02 a1 01 c0") << QStringList{"ff00/0 in 0 out 0 feature 0"};
    }
    void wellFormed()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QStringList, collections);
        const auto parsed = parseExact(descriptor);
        // QVERIFY returns from the test on failure, so the dereference below is not reached
        // without a value.
        QVERIFY(parsed);
        QCOMPARE(describe(*parsed), collections);
    }

    // Every report a collection declares, with its own length, besides the longest of each type.
    void reportsOfOneCollection_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QStringList>("reports");
        // Payload lengths leave out the ID byte: 63 here is the same report that counts as 64 in
        // wellFormed.
        QTest::newRow("the frame's vendor collection") << descriptors::vendor() << QStringList{"in 6: 63", "out 6: 63"};
        QTest::newRow("report 5 only") << descriptors::vendorReport5Only() << QStringList{"out 5: 63"};
        // Fields of usage 0 are fields all the same: hidraw's frame keeps its report 6.
        QTest::newRow("fields of usage 0")
            << descriptors::vendorUsageZeroFields() << QStringList{"in 5: 63", "out 6: 63"};
        QTest::newRow("report 6 as input only")
            << descriptors::vendorReport6InputOnly() << QStringList{"in 6: 63", "out 7: 63"};
        QTest::newRow("a short report 6 beside a long report 7")
            << descriptors::vendorReport6Short() << QStringList{"out 6: 8", "out 7: 63"};
        // ID 0 stands for the report of a descriptor without report IDs, which is why an explicit
        // ID 0 is refused in malformed.
        QTest::newRow("no report IDs") << descriptors::vendorWithoutReportIds() << QStringList{"out 0: 63"};
        // Report 2 exists both as a feature of 3 bits, rounded to 1 byte, and as an output of 9
        // bits, rounded to 2. The feature is declared first but expected last, so the list goes by
        // type and not by declaration.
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
        // Indexed by the value of the report type, so the order of the names must follow the
        // enumerators.
        const char *types[] = {"in", "out", "feature"};
        for (const platform::HidReport &r : parsed->front().reports)
            listed << QStringLiteral("%1 %2: %3").arg(types[int(r.type)]).arg(r.id).arg(r.payloadLength);
        QCOMPARE(listed, reports);
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        // The collection is already closed when the lone 75 comes, so the missing data byte is the
        // one reason to refuse.
        QTest::newRow("item missing its data byte") << hex("06 00 ff 09 00 a1 01 c0 75");
        QTest::newRow("four-byte item cut short") << hex("27 ff ff");
        QTest::newRow("long item header cut short") << hex("fe 05");
        // The header announces 5 data bytes and 2 follow its tag.
        QTest::newRow("long item data cut short") << hex("fe 05 00 01 02");
        QTest::newRow("collection never closed") << hex("06 00 ff 09 00 a1 01 75 08 95 01 91 02");
        QTest::newRow("end collection without collection") << hex("c0");
        QTest::newRow("pop without push") << hex("b4");
        QTest::newRow("report ID 0") << hex("06 00 ff 09 00 a1 01 85 00 c0");
        // 86 00 01 is a two-byte item with the value 0x0100. Cut to one byte it would turn into ID
        // 0.
        QTest::newRow("report ID 256") << hex("06 00 ff 09 00 a1 01 86 00 01 c0");
        // Size and count are both 4294967295. Multiplied in 32 bits they would wrap around to 1
        // bit and look harmless, so the limit must be checked on a wider product or before
        // multiplying.
        QTest::newRow("report longer than 16-bit lengths")
            << hex("06 00 ff 09 00 a1 01 77 ff ff ff ff 97 ff ff ff ff 91 02 c0");
        // Each output item adds 32767 bytes. Two of them make 65534, which still fits 16 bits with
        // the ID byte; the third brings the sum to 98301. The check therefore has to cover the
        // running total, not just each item.
        QTest::newRow("many fields adding up past the limit")
            << hex("06 00 ff 09 00 a1 01 75 08 96 ff 7f 91 02 91 02 91 02 c0");
        // The type bits of the prefix 0c are 3, which is neither main, global nor local.
        QTest::newRow("reserved item type") << hex("0c");
        QTest::newRow("push deeper than the stack") << QByteArray(platform::kMaxGlobalStackDepth + 1, char(0xa4));
        // Each pair a1 a1 is one collection item whose data byte happens to be a1 too, hence the
        // factor 2. Every collection is closed again, so nothing but the depth is wrong.
        QTest::newRow("collections nested too deep")
            << QByteArray(2 * (platform::kMaxCollectionDepth + 1), char(0xa1)) + QByteArray(platform::kMaxCollectionDepth + 1, char(0xc0));
        QByteArray many;
        // The <= builds one collection more than the limit; limitsThemselvesAreAccepted uses < for
        // exactly the limit.
        for (int i = 0; i <= platform::kMaxTopLevelCollections; ++i)
            many += hex("a1 01 c0");
        QTest::newRow("too many top-level collections") << many;
    }
    void malformed()
    {
        QFETCH(QByteArray, descriptor);
        QVERIFY(!parseExact(descriptor));
    }

    // The counterpart of the limit rows in malformed: the same inputs, one step smaller, must
    // pass. Together they pin each limit to its exact value.
    void limitsThemselvesAreAccepted()
    {
        QByteArray many;
        for (int i = 0; i < platform::kMaxTopLevelCollections; ++i)
            many += hex("a1 01 c0");
        QCOMPARE(parseExact(many)->size(), size_t(platform::kMaxTopLevelCollections));
        // The pushes are not popped again, so the row also shows that saved state left over at the
        // end is no error.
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
        // Maps the length of a cut to the number of collections expected. Page and usage take two
        // bytes each in front of the digitizer and the mouse, giving 2 and 4; the vendor page
        // needs a three-byte item, giving m + 3 and m + 5.
        const std::map<int, int> accepted{{0, 0}, {2, 0}, {4, 0}, {d, 1}, {d + 2, 1}, {d + 4, 1},
                                          {m, 2}, {m + 3, 2}, {m + 5, 2}};
        // The full length is left out, since the first row of wellFormed covers it.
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

    // Where the first contact's tip switch, X and Y lie in the touch screen's input report.
    void touchLayout_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QString>("layout");
        QTest::newRow("the single-touch frame") << descriptors::touchFrame() << kFrameLayout;
        QTest::newRow("the frame with its vendor collection first")
            << descriptors::vendor() + descriptors::digitizer() + descriptors::mouse() << kFrameLayout;
        // A byte lies between the tip switch byte and X, so X starts at bit 16 instead of 8. The
        // second contact repeats the same usages and must not replace the first one's fields.
        QTest::newRow("two contacts: the first one's fields")
            << descriptors::multiTouchDigitizer() + descriptors::vendor()
            << "id 4 tip 0+1 0..1 x 16+16 0..4095 y 32+16 0..4095";
        QTest::newRow("no report IDs") << touchScreenWith(kContact)
                                       << "id 0 tip 0+1 0..1 x 8+16 0..4095 y 24+16 0..4095";
        // Without report IDs a device has one input report: the mouse's fields come first in it.
        QTest::newRow("no report IDs, a mouse's fields before")
            << hex("05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01 75 05 81 03"
                   " 05 01 09 30 09 31 15 81 25 7f 75 08 95 02 81 06 c0 c0")
                   + touchScreenWith(kContact)
            << "id 0 tip 24+1 0..1 x 32+16 0..4095 y 48+16 0..4095";
        // Offsets count per report ID, so the 4 bytes of report 2 do not move the contact in
        // report 1. In the row above, without IDs, the mouse's 3 + 5 + 2 × 8 = 24 bits do move it.
        QTest::newRow("another report before it takes no bits")
            << hex("05 0d 09 04 a1 01 85 02 75 08 95 04 81 02 85 01") + hex(kContact) + hex("c0")
            << kFrameLayout;
        // The second item names just its usage: page, size, count and range are global and carry
        // over. Its field follows X directly, at 8 + 16 = 24.
        QTest::newRow("fields across two items of one report")
            << touchScreenWith("85 01 05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 26 ff 0f 75 10 95 01 81 02 09 31 81 02")
            << kFrameLayout;
        QTest::newRow("X and Y as a usage range")
            << touchScreenWith("85 01 05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 19 30 29 31 26 ff 0f 75 10 95 02 81 02")
            << kFrameLayout;
        // Usages are handed to fields in the order they are named, so Y gets bit 8 and X bit 24.
        QTest::newRow("Y before X in one item")
            << touchScreenWith("85 01 05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 31 09 30 26 ff 0f 75 10 95 02 81 02")
            << "id 1 tip 0+1 0..1 x 24+16 0..4095 y 8+16 0..4095";
        // The kernel gives short usages named before a page change the page in force at the item.
        QTest::newRow("usages before their page")
            << touchScreenWith("85 01 05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 09 30 09 31 05 01 26 ff 0f 75 10 95 02 81 02")
            << kFrameLayout;
        // Inside the collection no page item is given; 0b 30 00 01 00 is 0x00010030, page 1 and
        // usage 0x30.
        QTest::newRow("four-byte usages bring their page")
            << touchScreenWith("85 01 0b 42 00 0d 00 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 0b 30 00 01 00 0b 31 00 01 00 26 ff 0f 75 10 95 02 81 02")
            << kFrameLayout;
        // One tip bit and two padding bits put X at bit 3 and Y at 3 + 12 = 15. The minimum 00 f8
        // is 0xf800, which has to be sign-extended to -2048.
        QTest::newRow("signed range, unaligned 12-bit fields")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 01 81 02 75 02 81 03"
                               " 05 01 09 30 09 31 16 00 f8 26 ff 07 75 0c 95 02 81 02 75 05 95 01 81 03")
            << "id 0 tip 0+1 0..1 x 3+12 -2048..2047 y 15+12 -2048..2047";
        // Read as signed, the maximum ff ff ff ff would be -1 and lie below the minimum 0. It is
        // taken as unsigned instead, so the range needs a type wider than 32 bits.
        QTest::newRow("32-bit fields, unsigned maximum")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 08 95 01 81 02"
                               " 05 01 09 30 09 31 27 ff ff ff ff 75 20 95 02 81 02")
            << "id 0 tip 0+8 0..1 x 8+32 0..4294967295 y 40+32 0..4294967295";
        // Fewer usages than fields: the last one goes on, and the first of each counts.
        QTest::newRow("one usage for several fields")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 08 81 02 05 01 09 30 26 ff 0f 75 10 95 02 81 02"
                               " 09 31 81 02")
            << "id 0 tip 0+1 0..1 x 8+16 0..4095 y 40+16 0..4095";
        // One byte of tip switch, then one item of 256 fields: wheels, X, Y.
        QByteArray wheels = hex("05 0d 09 42 15 00 25 01 75 08 95 01 81 02 05 01");
        // The two places kept free are for X and Y, which fill the list exactly to the limit.
        for (int i = 0; i < platform::kMaxUsagesPerItem - 2; ++i)
            wheels += hex("09 38");
        // The count 96 00 01 is 256 fields of one byte. After the tip byte come 254 wheels, so X
        // lies at 8 + 254 × 8 = 2040 and Y at 2048.
        const QByteArray fields = hex("09 30 09 31 26 ff 0f 75 08 96 00 01 81 02");
        QTest::newRow("usages up to the limit") << touchScreenWith((wheels + fields).toHex(' ').constData())
                                                << "id 0 tip 0+8 0..1 x 2040+8 0..4095 y 2048+8 0..4095";
        // One usage more: the item's fields are unknown rather than named from a cut list.
        QTest::newRow("usages beyond the limit")
            << touchScreenWith((wheels + hex("09 38") + fields).toHex(' ').constData()) << "none";

        QTest::newRow("malformed: the frame cut in its digitizer") << descriptors::touchFrame().left(40) << "none";
        QTest::newRow("no touch screen") << descriptors::mouse() + descriptors::vendor() << "none";
        // The same contact fields as the frame's; the collection's usage 2 instead of 4 is all
        // that rules it out.
        QTest::newRow("a pen, not a touch screen")
            << hex("05 0d 09 02 a1 01") + hex(kContact) + hex("c0") << "none";
        QTest::newRow("no tip switch")
            << touchScreenWith("05 01 09 30 09 31 15 00 26 ff 0f 75 10 95 02 81 02") << "none";
        // 81 03 marks the field as constant, so its usage does not count, although a proper Y
        // follows.
        QTest::newRow("X only as padding")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 26 ff 0f 75 10 95 01 81 03 09 31 81 02")
            << "none";
        // 81 00 declares an array, whose fields carry indexes into the usages. No field is then
        // fixed as X or Y.
        QTest::newRow("X and Y in an array")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 09 31 26 ff 0f 75 10 95 02 81 00")
            << "none";
        // 75 21 makes the first X 33 bits wide. The good 16-bit X after it is not taken instead,
        // because the first X decides.
        QTest::newRow("the first X wider than 32 bits")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 26 ff 0f 75 21 95 01 81 02 09 30 09 31 75 10 95 02 81 02")
            << "none";
        // The maximum 0 equals the minimum 0 still in force from the tip switch. Such a range has
        // no span to scale a position by.
        QTest::newRow("X without a range")
            << touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 09 31 25 00 75 10 95 02 81 02")
            << "none";
        // Report ID 2 is set between X and Y. One report could not deliver both, so there is no
        // contact.
        QTest::newRow("Y in another report than X")
            << touchScreenWith("85 01 05 0d 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 26 ff 0f 75 10 95 01 81 02 85 02 09 31 81 02")
            << "none";
        // The contact's fields come without an ID, but a later collection sets one. The descriptor
        // as a whole then uses IDs and the fields belong to no numbered report.
        QTest::newRow("fields before the first report ID")
            << touchScreenWith(kContact) + hex("06 00 ff 09 00 a1 01 85 06 75 08 95 3f 91 02 c0") << "none";
    }
    void touchLayout()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QString, layout);
        QCOMPARE(describe(layoutExact(descriptor)), layout);
    }

    // A cut of the frame's descriptor has no contact, or the whole frame's when only what follows the
    // digitizer is gone.
    void touchLayoutOfEveryTruncation()
    {
        const QByteArray full = descriptors::touchFrame();
        const int d = int(descriptors::digitizer().size());
        for (int n = 0; n < full.size(); ++n) {
            const QString layout = describe(layoutExact(full.left(n)));
            // From d on the digitizer is complete, but a cut inside the mouse or vendor collection
            // still makes the whole descriptor malformed. parseExact tells these cuts apart, so
            // the layout finder must agree with the parser.
            const bool whole = n >= d && parseExact(full.left(n));
            QVERIFY2(layout == (whole ? kFrameLayout : QStringLiteral("none")), qPrintable(QString::number(n) + ": " + layout));
        }
    }

    // One input report of the first contact, as hidraw hands it over.
    void touchReport_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("contact"); // "none", "up", "down", then the position or "outside"
        const QByteArray single = descriptors::touchFrame();
        const QByteArray multi = descriptors::multiTouchDigitizer() + descriptors::vendor();
        const QByteArray unnumbered = touchScreenWith(kContact);
        const QByteArray signedUnaligned =
            touchScreenWith("05 0d 09 42 15 00 25 01 75 01 95 01 81 02 75 02 81 03"
                            " 05 01 09 30 09 31 16 00 f8 26 ff 07 75 0c 95 02 81 02 75 05 95 01 81 03");
        QTest::newRow("single: at the minimum") << single << hex("01 01 00 00 00 00") << "down 0 0";
        QTest::newRow("single: at the maximum") << single << hex("01 01 ff 0f ff 0f") << "down 1 1";
        // Values are little-endian: 33 03 is 0x0333 = 819, and 819 / 4095 = 0.2; 99 09 is 2457,
        // which gives 0.6.
        QTest::newRow("single: within") << single << hex("01 01 33 03 99 09") << "down 0.2 0.6";
        // A lifted contact still has its position, so the tip switch and the coordinates are
        // decoded independently.
        QTest::newRow("single: lifted") << single << hex("01 00 33 03 99 09") << "up 0.2 0.6";
        QTest::newRow("single: lifted at 0, 0") << single << hex("01 00 00 00 00 00") << "up 0 0";
        // In fe bit 0 is clear and the seven padding bits are set; testing the whole byte would
        // report a touch.
        QTest::newRow("single: padding bits set") << single << hex("01 fe ff 0f 00 00") << "up 1 0";
        // 00 10 is 4096, one above the maximum. The position is dropped as a whole and not clamped
        // to 1, while the touch itself is still reported.
        QTest::newRow("single: beyond the range") << single << hex("01 01 00 10 00 00") << "down outside";
        QTest::newRow("single: longer than declared") << single << hex("01 01 ff 0f 00 00 aa bb") << "down 1 0";
        QTest::newRow("single: Y cut short") << single << hex("01 01 ff 0f ff") << "none";
        QTest::newRow("single: the ID alone") << single << hex("01") << "none";
        QTest::newRow("single: empty") << single << QByteArray() << "none";
        QTest::newRow("single: the mouse's report") << single << hex("03 01 05 05") << "none";
        // Long enough to hold the contact's fields, so only the ID can tell it apart.
        QTest::newRow("single: the vendor's report") << single << hex("06") + QByteArray(63, '\1') << "none";
        QTest::newRow("multi: the first contact, the second beside it")
            << multi << hex("04 01 07 33 03 99 09 01 08 ff 0f ff 0f 02") << "down 0.2 0.6";
        // The second contact's tip switch must not leak into the result.
        QTest::newRow("multi: the first contact lifted, the second down")
            << multi << hex("04 00 07 33 03 99 09 01 08 ff 0f ff 0f 02") << "up 0.2 0.6";
        // The first contact's Y ends at bit 32 + 16 = 48, so 6 bytes after the ID are enough; the
        // declared rest of the report may be absent.
        QTest::newRow("multi: cut after the first contact") << multi << hex("04 01 07 33 03 99 09") << "down 0.2 0.6";
        QTest::newRow("multi: cut in the first contact") << multi << hex("04 01 07 33 03 99") << "none";
        QTest::newRow("multi: the single frame's report") << multi << hex("01 01 33 03 99 09") << "none";
        QTest::newRow("no report IDs") << unnumbered << hex("01 33 03 99 09") << "down 0.2 0.6";
        QTest::newRow("no report IDs, cut short") << unnumbered << hex("01 33 03 99") << "none";
        // tip 1, X 0xabc (-1348), Y 0x123 (291) from bit 3 on, 12 bits each.
        QTest::newRow("signed, unaligned") << signedUnaligned << hex("e1 d5 91 00") << "down 0.1709 0.5712";
        // The bytes read as 0x03ffc001. Shifted right by 3 bits, the low 12 bits are 0x800 = -2048
        // and the next 12 are 0x7ff = 2047, the two ends of the range.
        QTest::newRow("signed, unaligned: the minimum and maximum")
            << signedUnaligned << hex("01 c0 ff 03") << "down 0 1";
        // Y ends at bit 15 + 12 = 27, so three bytes do not hold it.
        QTest::newRow("signed, unaligned: cut short") << signedUnaligned << hex("e1 d5 91") << "none";
    }
    void touchReport()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QByteArray, report);
        QFETCH(QString, contact);
        const std::optional<platform::TouchReportLayout> layout = platform::parseTouchLayout(descriptor);
        QVERIFY(layout);
        // From a heap block of exactly the report's size, so that a read past it is caught.
        std::vector<quint8> exact(report.begin(), report.end());
        const std::optional<platform::TouchContactReport> decoded =
            platform::decodeTouchReport(*layout, exact.empty() ? nullptr : exact.data(), exact.size());
        QString seen = QStringLiteral("none");
        // No decoded value means the report has no contact to read; a value without a position
        // means the contact lies outside its range. The strings keep the two apart.
        if (decoded) {
            seen = decoded->touching ? QStringLiteral("down") : QStringLiteral("up");
            if (decoded->position)
                seen += QStringLiteral(" %1 %2").arg(decoded->position->first, 0, 'g', 4).arg(decoded->position->second, 0, 'g', 4);
            else
                seen += QStringLiteral(" outside");
        }
        QCOMPARE(seen, contact);
    }

    // Random and mutated bytes: the parser always ends, never reads past the end (checked by the
    // sanitizer build) and never reports more collections than the input could hold; a contact it
    // finds has fields it can read, and its reports decode within the ranges.
    void hostileBytes()
    {
        // Fixed seeds make a failing round repeatable. Reports draw from a generator of their own,
        // so changes there do not shift the sequence of descriptors.
        QRandomGenerator rng(20240601);
        QRandomGenerator reports(20261231);
        const QByteArray frame = descriptors::touchFrame();
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes;
            // Odd rounds change one to four bytes of the real frame and cut it anywhere, which
            // gets deep into the parser; even rounds are pure noise of 0 to 199 bytes.
            if (round % 2) {
                bytes = frame;
                const int flips = 1 + int(rng.bounded(4));
                for (int i = 0; i < flips; ++i)
                    bytes[int(rng.bounded(quint32(bytes.size())))] = char(rng.bounded(256));
                // The bound is size + 1, so the mutated frame can also stay uncut.
                bytes.truncate(int(rng.bounded(quint32(bytes.size() + 1))));
            } else {
                bytes.resize(int(rng.bounded(200)));
                for (char &c : bytes)
                    c = char(rng.bounded(256));
            }
            const auto parsed = parseExact(bytes);
            // Opening and closing a collection takes at least one byte each, so there can be at
            // most half as many collections as bytes.
            if (parsed)
                QVERIFY(parsed->size() <= size_t(bytes.size() / 2));
            // The contact's fields of hostile descriptors, and hostile reports decoded with them.
            const auto layout = layoutExact(bytes);
            if (layout) {
                // A layout from a descriptor that the parser refuses would be a contradiction
                // between the two functions.
                QVERIFY(parsed);
                for (const platform::HidInputField *f : {&layout->tipSwitch, &layout->x, &layout->y})
                    QVERIFY(f->bitSize >= 1 && f->bitSize <= 32 && f->logicalMaximum > f->logicalMinimum);
                std::vector<quint8> report(reports.bounded(64));
                for (quint8 &b : report)
                    b = quint8(reports.bounded(256));
                // A random first byte would mostly fail the ID check and leave the field reading
                // untested. Without report IDs this sets the first payload byte to 0.
                if (!report.empty())
                    report[0] = layout->reportId;
                const auto contact = platform::decodeTouchReport(*layout, report.data(), report.size());
                // Both may be missing: the contact when the report is too short, the position when
                // a value is out of range.
                if (contact && contact->position) {
                    QVERIFY(contact->position->first >= 0 && contact->position->first <= 1);
                    QVERIFY(contact->position->second >= 0 && contact->position->second <= 1);
                }
            }
        }
    }
};

// Runs without an application object; these tests work on plain bytes and need no event loop.
QTEST_APPLESS_MAIN(TestHidDescriptor)
#include "tst_hid_descriptor.moc"
