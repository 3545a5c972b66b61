/*
 * Checks, through Qt Test, how a touch frame is matched to a screen: whether a desktop needs a
 * mapping at all, how the chosen screen is remembered and found again, and whether touches land
 * where the frame reported them. Small builders make screens, frame identities and simulated
 * five-touch runs, so the tests here read no hardware and write no file. Remembered choices travel
 * from a frame identity to a key, into a record, out as text and back through the parser.
 * Simulated touches go to the mapping check, whose verdict carries the worst touch and its
 * distance, the same two values the refusal message is built from.
 */
#include "calibration/FrameScreens.h"
#include "calibration/MappingCheck.h"
#include "platform/files/UserFile.h"

#include <QTest>

#include <optional>
#include <vector>

using calibration::FrameTouch;
using calibration::StoredScreen;
using platform::DesktopScreen;
using Screens = std::vector<DesktopScreen>;
using Touches = std::vector<std::optional<FrameTouch>>;

// QTest keeps table cells and fetched values as QVariants, so each of these types has to be
// declared to the meta-type system, at global scope and before the first addColumn or QFETCH that
// uses it.
Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(Touches)
Q_DECLARE_METATYPE(StoredScreen)

namespace {

// The strings of the identity come last here and default to empty, so rows that only care about
// geometry stay short.
DesktopScreen screen(const QString &name, int x, int y, int w, int h, const QString &make = {}, const QString &model = {},
                     const QString &serial = {})
{
    // The order differs from the parameters: the aggregate takes its four strings first, then the
    // rectangle. Swapping two strings would still compile.
    return {name, make, model, serial, x, y, w, h};
}

// The node defaults to one fixed path, so two frames built without it differ only in serial and
// USB path.
controller::FrameIdentity frame(const QString &serial, const QString &usbPath, const QString &node = "/dev/hidraw0")
{
    return {node + "#0", node, serial, usbPath};
}

// The touches of a 5-point run on a screen, each at its target u (fractions), as the frame reports
// them and as the desktop lands them: landed = scale * frame + offset on each axis, plus noise.
Touches fivePoint(double scaleX, double offsetX, double scaleY = 1.0, double offsetY = 0.0, double noise = 0.0)
{
    // Four corners clockwise from the top left, then the middle of the left edge. The expected
    // worstTouch values in check_data() are indices into this order, so reordering the targets
    // changes them.
    const QList<QPointF> targets{{0.15, 0.15}, {0.85, 0.15}, {0.85, 0.85}, {0.15, 0.85}, {0.15, 0.5}};
    Touches touches;
    int k = 0;
    for (const QPointF &u : targets) {
        // Where the user's finger lands on the screen is u; the frame reports what maps there.
        const QPointF f((u.x() - offsetX) / scaleX, (u.y() - offsetY) / scaleY);
        // Even touches move by (-noise, +noise), odd ones by (+noise, -noise). With noise 0.01 the
        // first touch, aimed at (0.15, 0.15), lands at (0.14, 0.16), while the frame's report
        // stays as it was.
        const double jitter = (k++ % 2 ? noise : -noise);
        touches.push_back(FrameTouch{f, u + QPointF(jitter, -jitter)});
    }
    return touches;
}

} // namespace

// QTest runs the private slots as tests. A slot with a partner of the same name ending in _data
// runs once per row of that table, and its QFETCH names and types must match the columns added
// there.
class TestFrameMapping : public QObject {
    Q_OBJECT

private slots:
    // Only a single screen that fills the desktop exactly, or no screen, needs no mapping.
    // Mirrored screens do need one although their shared rectangle equals the desktop size, so
    // comparing sizes alone is not enough.
    void needsMapping_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<bool>("needed");
        QTest::newRow("one screen, the whole desktop") << Screens{screen("HDMI-1", 0, 0, 1920, 1080)} << QSize(1920, 1080) << false;
        QTest::newRow("one screen, smaller than the desktop")
            << Screens{screen("HDMI-1", 0, 0, 1920, 1080)} << QSize(3840, 1080) << true;
        QTest::newRow("two screens side by side")
            << Screens{screen("DUMMY0", 0, 0, 1920, 1080), screen("DUMMY1", 1920, 0, 1920, 1080)} << QSize(3840, 1080) << true;
        QTest::newRow("two screens mirrored, same rectangle")
            << Screens{screen("DP-1", 0, 0, 1920, 1080), screen("DP-2", 0, 0, 1920, 1080)} << QSize(1920, 1080) << true;
        QTest::newRow("no screen at all") << Screens{} << QSize(1920, 1080) << false;
    }
    void needsMapping()
    {
        QFETCH(Screens, screens);
        QFETCH(QSize, desktop);
        QFETCH(bool, needed);
        QCOMPARE(calibration::needsMapping(screens, desktop), needed);
    }

    void framesAreKeyedBySerialElseUsbPath()
    {
        // The prefix keeps the two kinds of key apart, so a serial that happens to read like a USB
        // path cannot match one.
        QCOMPARE(calibration::frameKey(frame("A1B2", "1-4.2")), QStringLiteral("serial A1B2"));
        QCOMPARE(calibration::frameKey(frame({}, "1-4.2")), QStringLiteral("usb 1-4.2"));
        // Its node changes from one plug-in to the next: such a frame is not remembered.
        QVERIFY(calibration::frameKey(frame({}, {})).isEmpty());
        calibration::FrameScreens record;
        QVERIFY(!record.remember(frame({}, {}), {"DUMMY1", {}, {}, {}}));
        QCOMPARE(record.size(), 0);
        // The serial decides; the same frame on another port or node is still found.
        QVERIFY(record.remember(frame("A1B2", "1-4.2"), {"DUMMY1", {}, {}, {}}));
        QCOMPARE(record.find(frame("A1B2", "3-1", "/dev/hidraw7"))->name, QStringLiteral("DUMMY1"));
        // Same port, but without a serial the key becomes "usb 1-4.2", while the entry is stored
        // under "serial A1B2".
        QVERIFY(!record.find(frame({}, "1-4.2")));
    }

    void storedScreenIsFoundByNameElseIdentity_data()
    {
        QTest::addColumn<StoredScreen>("stored");
        QTest::addColumn<Screens>("present");
        QTest::addColumn<int>("found"); // -1: none
        // In every row "found" is an index into the present list: 0 is HDMI-1 and 1 is DP-2.
        const Screens two{screen("HDMI-1", 0, 0, 1920, 1080, "DEL", "U2415", "7MT01"),
                          screen("DP-2", 1920, 0, 1920, 1080, "GSM", "LG FHD", "1234")};
        QTest::newRow("by name") << StoredScreen{"DP-2", "GSM", "LG FHD", "1234"} << two << 1;
        QTest::newRow("name first, though the identity says another")
            << StoredScreen{"HDMI-1", "GSM", "LG FHD", "1234"} << two << 0;
        QTest::newRow("moved to another connector: by its identity")
            << StoredScreen{"DP-1", "GSM", "LG FHD", "1234"} << two << 1;
        QTest::newRow("neither present") << StoredScreen{"DP-1", "AOC", "24G2", "99"} << two << -1;
        // Both present screens have an empty make, model and serial too. Empty equal to empty must
        // not count as the same monitor.
        QTest::newRow("no identity to go by") << StoredScreen{"DP-1", {}, {}, {}}
                                              << Screens{screen("X", 0, 0, 1, 1), screen("Y", 1, 0, 1, 1)} << -1;
        // Make and model agree with both and there is no serial to tell them apart, so an answer
        // of 0 or 1 would be a coin toss.
        const Screens twins{screen("HDMI-1", 0, 0, 1920, 1080, "DEL", "U2415", ""),
                            screen("HDMI-2", 1920, 0, 1920, 1080, "DEL", "U2415", "")};
        QTest::newRow("two identical monitors: neither guessed") << StoredScreen{"DP-1", "DEL", "U2415", ""} << twins << -1;
    }
    void storedScreenIsFoundByNameElseIdentity()
    {
        QFETCH(StoredScreen, stored);
        QFETCH(Screens, present);
        QFETCH(int, found);
        const std::optional<size_t> at = calibration::findStoredScreen(stored, present);
        QCOMPARE(at ? int(*at) : -1, found);
    }

    void recordRoundTrip()
    {
        calibration::FrameScreens record;
        // Brackets, an equals sign, a percent sign, backslashes and a line break all mean
        // something to a line-based format or its escaping, and each must come back unchanged.
        const StoredScreen windows{"\\\\.\\DISPLAY2", "DEL", "DELL U2415 [rev. 2]", "7MT0=1%\n"};
        // Written out raw, this serial would close its own header and open a second entry for
        // serial "x". The lookup of "x" after parsing proves that it does not.
        QVERIFY(record.remember(frame("SN 1]\n[serial x", {}), windows));
        QVERIFY(record.remember(frame({}, "1-4.2"), {"DUMMY1", {}, {}, {}}));
        QVERIFY(record.remember(frame("A1", {}), {"HDMI-1", {}, {}, {}}));
        QVERIFY(record.remember(frame("A1", {}), {"DP-3", {}, {}, {}})); // replaces, latest last
        const QByteArray text = record.serialize();
        QVERIFY2(text.contains("\n[usb 1-4.2]\noutput=DUMMY1\n"), text.constData());
        const calibration::FrameScreens back = calibration::FrameScreens::parse(text);
        // Four calls to remember() but three entries, as the second one for A1 took the place of
        // the first.
        QCOMPARE(back.size(), 3);
        QCOMPARE(*back.find(frame("SN 1]\n[serial x", {})), windows);
        QCOMPARE(back.find(frame({}, "1-4.2"))->name, QStringLiteral("DUMMY1"));
        QCOMPARE(back.find(frame("A1", {}))->name, QStringLiteral("DP-3"));
        QVERIFY(!back.find(frame("x", {})));
        // Writing the parsed record again gives the same bytes, so neither the order nor the
        // escaping drifts over repeated load and save.
        QCOMPARE(back.serialize(), text);
    }

    void damagedRecordLosesOnlyWhatIsDamaged()
    {
        // The header of A1 lacks its closing bracket, so the output line below it belongs to no
        // entry and must not be credited to another.
        QByteArray text = "\xEF\xBB\xBF garbage\n[serial A1\noutput=lost\n[serial B2]\noutput=HDMI-1\n";
        // The length is passed because the bytes contain a zero, at which a plain C string would
        // end.
        text += QByteArray("\x01\x02\xFF=\0\n", 6);
        // An unknown kind of header and an empty serial are dropped along with their lines. The
        // usb entry has Windows line ends, which must not stick to the model, and it counts
        // although it gives no output name.
        text += "[nonsense]\noutput=X\n[serial ]\noutput=Y\n[usb 1-2]\r\nmodel=only a model\r\n[serial C3]\n\n"
                "[serial B2]\noutput=DP-1\n";
        const calibration::FrameScreens record = calibration::FrameScreens::parse(text);
        QCOMPARE(record.find(frame("B2", {}))->name, QStringLiteral("DP-1")); // the later entry counts
        QCOMPARE(record.find(frame({}, "1-2"))->model, QStringLiteral("only a model"));
        QVERIFY(!record.find(frame("C3", {}))); // names no screen
        QVERIFY(!record.find(frame("A1", {})));
        // B2 and the usb entry are left; the repeated B2 counts once.
        QCOMPARE(record.size(), 2);
        // A file with more entries than any desk has keeps the latest.
        QByteArray many;
        // One arg() call fills both %1 places, so entry F7 names output O7. The limit has to stay
        // below 100 for F0 to be pushed out.
        for (int i = 0; i < 100; ++i)
            many += QStringLiteral("[serial F%1]\noutput=O%1\n").arg(i).toUtf8();
        const calibration::FrameScreens cut = calibration::FrameScreens::parse(many);
        QCOMPARE(cut.size(), calibration::FrameScreens::MaxEntries);
        QVERIFY(cut.find(frame("F99", {})));
        QVERIFY(!cut.find(frame("F0", {})));
    }

    void recordPaths()
    {
#ifndef Q_OS_WIN
        // The trailing slash of the configuration directory must not be doubled in the result.
        QCOMPARE(platform::userfile::linuxFrameScreensPath("/home/u/.cfg/", "/home/u"),
                 QStringLiteral("/home/u/.cfg/velmira-calibration/frame-screens"));
        QCOMPARE(platform::userfile::linuxFrameScreensPath({}, "/home/u"),
                 QStringLiteral("/home/u/.config/velmira-calibration/frame-screens"));
        // A relative XDG_CONFIG_HOME is to be ignored.
        QCOMPARE(platform::userfile::linuxFrameScreensPath("rel", "/home/u"),
                 QStringLiteral("/home/u/.config/velmira-calibration/frame-screens"));
        // With neither directory known the answer is an empty path, not one that starts at the
        // root or the working directory.
        QVERIFY(platform::userfile::linuxFrameScreensPath({}, {}).isEmpty());
#else
        // Native backslashes go in and forward slashes come out.
        QCOMPARE(platform::userfile::windowsFrameScreensPath("C:\\Users\\u\\AppData\\Local"),
                 QStringLiteral("C:/Users/u/AppData/Local/Velmira Calibration/frame-screens.ini"));
#endif
        QVERIFY(platform::userfile::windowsFrameScreensPath({}).isEmpty());
    }

    void check_data()
    {
        QTest::addColumn<Touches>("touches");
        QTest::addColumn<bool>("mapped");
        // A zero-based index into the touches, with -1 for none. Where several are equally far
        // off, the first is expected: in a run over two screens side by side, on the right,
        // touches 0, 3 and 4 are all 0.425 off, and the row asks for 0.
        QTest::addColumn<int>("worstTouch");
        // -2: passing rows tie between touches, so which one is the worst is not asked.
        QTest::newRow("mapped onto the screen") << fivePoint(1.0, 0.0) << true << -2;
        QTest::newRow("mapped, a finger moving 1 % between report and event") << fivePoint(1.0, 0.0, 1.0, 0.0, 0.01) << true << -2;
        // Worked through, the x axis is off by about 0.013 and the y axis by about 0.011 at the
        // corners, well inside the 8 % that the refusal message names.
        QTest::newRow("mapped, with a second correction of 4 % the desktop adds")
            << fivePoint(1.04, -0.02, 0.97, 0.015) << true << -2;
        // Over the whole of two 1920-pixel screens, on the right one: landed = 2 f - 1 (the touches of
        // the 0.15 targets reach the other screen; a user touches where the touches land instead).
        QTest::newRow("over two side by side, on the right") << fivePoint(2.0, -1.0) << false << 0;
        // Here the far side is worst: the target at 0.85 is reported at 0.425, off by 0.425, while
        // the one at 0.15 is off by only 0.075. Touches 1 and 2 tie.
        QTest::newRow("over two side by side, on the left") << fivePoint(2.0, 0.0) << false << 1;
        // The error is on the y axis alone, so a check that looked only at x would pass this run.
        QTest::newRow("over two stacked, on the lower") << fivePoint(1.0, 0.0, 2.0, -1.0) << false << 0;
        // 1920 + 1280 side by side, frame over the left: landed = 3200 / 1920 f.
        QTest::newRow("over 1920 + 1280, on the 1920") << fivePoint(3200.0 / 1920.0, 0.0) << false << 1;
        // With touches 0 and 2 unknown, touch 1 is off by 0.075 and touches 3 and 4 by 0.425. The
        // expected 3 shows that unknown touches are skipped but still counted in the index.
        Touches someUnknown = fivePoint(2.0, -1.0);
        someUnknown[0].reset();
        someUnknown[2].reset();
        QTest::newRow("over two, the system told only some touches") << someUnknown << false << 3;
        // Without a single known landing there is nothing that speaks against the mapping, so the
        // run is accepted and no touch is named.
        QTest::newRow("the system could not tell any touch") << Touches(5) << true << -1;
    }
    void check()
    {
        QFETCH(Touches, touches);
        QFETCH(bool, mapped);
        QFETCH(int, worstTouch);
        const calibration::MappingVerdict verdict = calibration::checkMapping(touches);
        QCOMPARE(verdict.mapped, mapped);
        if (worstTouch != -2)
            QCOMPARE(verdict.worstTouch, worstTouch);
        if (!mapped)
            QVERIFY(verdict.worstOff > calibration::MappingTolerance);
    }

    void brokenReportIsNoAgreement()
    {
        // Every ordering comparison with NaN is false, so a check that only asks whether the
        // distance exceeds the tolerance would let this touch through.
        const Touches first{FrameTouch{QPointF(qQNaN(), 0.5), QPointF(0.5, 0.5)}};
        QVERIFY(!calibration::checkMapping(first).mapped);
        // After touches that agree, too.
        const Touches later{FrameTouch{QPointF(0.15, 0.15), QPointF(0.15, 0.16)},
                            FrameTouch{QPointF(qQNaN(), 0.5), QPointF(0.5, 0.5)},
                            FrameTouch{QPointF(0.85, 0.85), QPointF(0.85, 0.85)}};
        const calibration::MappingVerdict verdict = calibration::checkMapping(later);
        QVERIFY(!verdict.mapped);
        // The broken touch is the one named, although touch 0 has a real distance of 0.01 and a
        // good touch follows.
        QCOMPARE(verdict.worstTouch, 1);
    }

    void refusalLineSaysWhatToDo()
    {
        // Filled in by hand so that the wording is tested apart from checkMapping(). The index is
        // zero-based and the message counts from one, so 1 reads "touch 2"; the fraction 0.425
        // reads "42.5 %".
        calibration::MappingVerdict verdict;
        verdict.mapped = false;
        verdict.worstTouch = 1;
        verdict.worstOff = 0.425;
        QCOMPARE(calibration::refusedMappingLine(verdict, "DUMMY1"),
                 QStringLiteral("Calibration refused: the frame is not mapped onto this screen (DUMMY1): touch 2 landed "
                                "42.5 % of the screen away from where the frame reported it (at most 8 % when it is "
                                "mapped). Map the frame onto this screen in the desktop's touch screen settings, then "
                                "calibrate again."));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class, for its meta-object to be compiled.
QTEST_MAIN(TestFrameMapping)
#include "tst_frame_mapping.moc"
