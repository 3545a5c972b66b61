/*
 * Checks how lists of monitors and pointer devices, built by hand, are turned into decisions about
 * a touch frame. The tables cover finding the frame's own digitizers by device path, matching a
 * monitor to one of the desktop's screens, judging whether touch lands on the window's screen, and
 * turning a raw location into fractions of the frame. Small helpers build the structs, so no row
 * asks Windows anything. Devices and screens are identified by their index in the list passed in,
 * which makes the order of each list part of the test.
 */
#include "platform/screens/WindowsDigitizers.h"

#include <QTest>

#include <vector>

namespace {

using platform::DesktopScreen;
using platform::FrameMappingResult;
using platform::WindowsMonitor;
using platform::WindowsPointerDevice;
using platform::WindowsPointerDevices;
using platform::WindowsPointerType;
using platform::WindowsRect;
using Outcome = FrameMappingResult::Outcome;

// The paths below are built from this string while statics are initialized, which runs from top to
// bottom within one file. It has to stay above them.
const QString Hid = QStringLiteral("#{4d1e55b2-f16f-11cf-88cb-001111000030}");
// The frame's vendor collection, as the HID walk lists it, and its digitizer, as raw input names it.
const QString FramePath = "\\\\?\\hid#vid_3c5a&pid_7d12&mi_00&col01#7&1a2b3c4d&0&0000" + Hid;
// Against FramePath this differs in letter case, in the collection (Col02, not Col01) and in the
// last part of the instance (0001, not 0000), and must still match. What has to agree is the
// vendor, the product, the interface MI_00 and the instance part 7&1a2b3c4d.
const QString FrameTouch = "\\\\?\\HID#VID_3C5A&PID_7D12&MI_00&Col02#7&1a2b3c4d&0&0001" + Hid;
const QString FramePen = "\\\\?\\HID#VID_3C5A&PID_7D12&MI_00&Col04#7&1a2b3c4d&0&0003" + Hid;
// An identical frame on another port: same IDs, another instance.
const QString OtherFrameTouch = "\\\\?\\HID#VID_3C5A&PID_7D12&MI_00&Col02#7&5e6f7a8b&0&0001" + Hid;

// The size defaults to 1920 by 1080 so that most rows can state just a name and a corner.
DesktopScreen screen(const QString &name, int x, int y, int width = 1920, int height = 1080)
{
    DesktopScreen s;
    s.name = name;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    return s;
}

// Takes a size but stores edges: a monitor at 1920,0 with the default size becomes the rectangle
// 1920, 0, 3840, 1080.
WindowsMonitor monitor(const QString &device, const QString &friendly, int left, int top, int width = 1920,
                       int height = 1080)
{
    return {device, friendly, WindowsRect{left, top, left + width, top + height}};
}

// An empty optional for the monitor stands for a digitizer that Windows ties to none. The type is
// kept as a plain number, as the struct holds it, so the enum is converted here.
WindowsPointerDevice device(const QString &name, std::optional<WindowsMonitor> on,
                            WindowsPointerType type = WindowsPointerType::Touch)
{
    WindowsPointerDevice d;
    d.name = name;
    d.type = quint32(type);
    d.product = QStringLiteral("Touch frame");
    d.monitor = std::move(on);
    return d;
}

// Two monitors side by side, as Qt names them on Windows: by their own names.
const WindowsMonitor Left = monitor("\\\\.\\DISPLAY1", "DELL U2415", 0, 0);
const WindowsMonitor Right = monitor("\\\\.\\DISPLAY2", "HP E24", 1920, 0);
// Index 0 is the left screen and index 1 the right one. Names and corners agree with Left and
// Right, so a row that wants them to disagree builds a monitor of its own.
const std::vector<DesktopScreen> Desk{screen("DELL U2415", 0, 0), screen("HP E24", 1920, 0)};

} // namespace

// These let the tables carry the types. They stand outside the unnamed namespace because the macro
// specializes a Qt template, and before the class because its slots use them.
Q_DECLARE_METATYPE(std::vector<DesktopScreen>)
Q_DECLARE_METATYPE(std::vector<WindowsPointerDevice>)
Q_DECLARE_METATYPE(WindowsMonitor)
Q_DECLARE_METATYPE(WindowsRect)
Q_DECLARE_METATYPE(std::optional<int>)

// What the Windows program decides from what Windows says of its touch digitizers, where Wine lists
// none: which device is the frame's, which screen a monitor is, where a touch lies in the frame.
class TestWindowsDigitizers : public QObject {
    Q_OBJECT

private slots:
    void frameDigitizers_data()
    {
        QTest::addColumn<std::vector<WindowsPointerDevice>>("devices");
        QTest::addColumn<std::vector<int>>("expected");
        // The expected numbers are positions in the device list: the frame's touch collection is
        // the second entry, hence 1. The first differs from it in the instance part alone.
        QTest::newRow("the frame's touch collection among others")
            << std::vector<WindowsPointerDevice>{device(OtherFrameTouch, Left), device(FrameTouch, Right),
                                                 device("\\\\?\\HID#ELAN0001&Col01#5&2a&0&0000" + Hid, Left)}
            << std::vector<int>{1};
        QTest::newRow("an identical frame elsewhere is not this one")
            << std::vector<WindowsPointerDevice>{device(OtherFrameTouch, Left)} << std::vector<int>{};
        // One frame can show up as several devices. Both are returned, in list order, and choosing
        // between touch and pen is left to the mapping decision.
        QTest::newRow("its touch and pen collections both")
            << std::vector<WindowsPointerDevice>{device(FrameTouch, Left),
                                                 device(FramePen, Left, WindowsPointerType::IntegratedPen)}
            << std::vector<int>{0, 1};
        // The path matches in full, so it is the device type that rules this one out.
        QTest::newRow("a touch pad of the same device is no screen")
            << std::vector<WindowsPointerDevice>{device(FrameTouch, Left, WindowsPointerType::TouchPad)}
            << std::vector<int>{};
        QTest::newRow("a device raw input gave no name")
            << std::vector<WindowsPointerDevice>{device(QString(), Left)} << std::vector<int>{};
        // Only MI_01 in place of MI_00 differs from FrameTouch, which shows that vendor, product
        // and instance together are not enough.
        QTest::newRow("another interface of the same USB device")
            << std::vector<WindowsPointerDevice>{device("\\\\?\\HID#VID_3C5A&PID_7D12&MI_01&Col02#7&1a2b3c4d&0&0001" + Hid,
                                                        Left)}
            << std::vector<int>{};
    }
    void frameDigitizers()
    {
        QFETCH(std::vector<WindowsPointerDevice>, devices);
        QFETCH(std::vector<int>, expected);
        QCOMPARE(platform::windowsFrameDigitizers(FramePath, devices), expected);
        // Without a Windows HID path of its own, no frame can be matched at all.
        QCOMPARE(platform::windowsFrameDigitizers(QStringLiteral("/dev/hidraw0"), devices), std::vector<int>{});
    }

    // Qt 6.4 names a Windows screen by the monitor's friendly name ("NAME (2)" for a second monitor
    // of one name), by its device name where it has none, and keeps its top-left corner in physical
    // pixels whatever the scale.
    void screenOfMonitor_data()
    {
        QTest::addColumn<WindowsMonitor>("monitor");
        QTest::addColumn<std::vector<DesktopScreen>>("screens");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("by its own name") << Right << Desk << std::optional<int>(1);
        // The monitor's corner is 2880 and the screen's 1920, so a match by corner would find
        // nothing. The name is tried first and is enough when it fits one screen.
        QTest::newRow("by its own name where the corners disagree")
            << monitor("\\\\.\\DISPLAY2", "HP E24", 2880, 0) << Desk << std::optional<int>(1);
        QTest::newRow("the first by its own name") << Left << Desk << std::optional<int>(0);
        // The corner fits neither screen again, which leaves the device name, and that differs in
        // case: DISPLAY2 against display2.
        QTest::newRow("without a friendly name, by its device name, in any case")
            << monitor("\\\\.\\DISPLAY2", QString(), 2880, 0)
            << std::vector<DesktopScreen>{screen("\\\\.\\DISPLAY1", 0, 0), screen("\\\\.\\display2", 1920, 0)}
            << std::optional<int>(1);
        // With the number in brackets set aside both names fit, so the corner has to decide:
        // 1920,0 is the second screen.
        QTest::newRow("two of one model: numbered, told apart by the corner")
            << monitor("\\\\.\\DISPLAY2", "DELL U2415", 1920, 0)
            << std::vector<DesktopScreen>{screen("DELL U2415 (1)", 0, 0), screen("DELL U2415 (2)", 1920, 0)}
            << std::optional<int>(1);
        // Only the last bracket, the one with a number, may be taken off. Dropping "(TV)" as well
        // would leave "Panel", which is not the monitor's name.
        QTest::newRow("a name with brackets of its own")
            << monitor("\\\\.\\DISPLAY2", "Panel (TV)", 0, 1080)
            << std::vector<DesktopScreen>{screen("Panel (TV) (1)", 0, 0), screen("Panel (TV) (2)", 0, 1080)}
            << std::optional<int>(1);
        // Comparing just the start of the name would accept "DELL U2415 Pro" at index 0. The
        // corner, 2880, fits neither screen and cannot put that right.
        QTest::newRow("a longer name of another model is not the monitor's")
            << monitor("\\\\.\\DISPLAY2", "DELL U2415", 2880, 0)
            << std::vector<DesktopScreen>{screen("DELL U2415 Pro", 0, 0), screen("DELL U2415", 1920, 0)}
            << std::optional<int>(1);
        // At 150 % a screen of 1920 by 1080 is a monitor of 2880 by 1620, so the sizes must not be
        // compared. The corner 1920,0 is the same in both.
        QTest::newRow("scaled 150 %: names unknown, the corner alone")
            << monitor("\\\\.\\DISPLAY7", "Unknown", 1920, 0, 2880, 1620)
            << std::vector<DesktopScreen>{screen("A", 0, 0), screen("B", 1920, 0, 1920, 1080)}
            << std::optional<int>(1);
        QTest::newRow("a monitor at a negative corner, left of the primary")
            << monitor("\\\\.\\DISPLAY3", "Side", -1280, -200, 1280, 1024)
            << std::vector<DesktopScreen>{screen("A", 0, 0), screen("B", -1280, -200, 1280, 1024)}
            << std::optional<int>(1);
        QTest::newRow("none of the desktop's screens")
            << monitor("\\\\.\\DISPLAY9", "Gone", 5000, 0) << Desk << std::optional<int>();
        // Either screen would be a coin toss, and a wrong one would report touch as correctly
        // mapped when it is not. The answer is therefore empty, as it is when nothing fits.
        QTest::newRow("two screens at one corner and no name: no guess")
            << monitor("\\\\.\\DISPLAY9", "Gone", 0, 0)
            << std::vector<DesktopScreen>{screen("A", 0, 0), screen("B", 0, 0)} << std::optional<int>();
        QTest::newRow("no screens") << Left << std::vector<DesktopScreen>{} << std::optional<int>();
    }
    void screenOfMonitor()
    {
        // This local variable hides the helper function monitor() for the rest of the slot.
        QFETCH(WindowsMonitor, monitor);
        QFETCH(std::vector<DesktopScreen>, screens);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(platform::windowsScreenOfMonitor(monitor, screens), expected);
    }

    void mappingDecision_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<std::vector<WindowsPointerDevice>>("devices");
        // An index into Desk; it must be 0 or 1, since the lookup in mappingDecision does no range
        // check.
        QTest::addColumn<int>("windowScreen");
        // Held as int so that the enum needs no metatype of its own.
        QTest::addColumn<int>("outcome");
        // Fragments that must all occur in the reason, not the whole text, so its wording can
        // change around them.
        QTest::addColumn<QStringList>("reasonHas");
        // The advice expected when touch goes to another monitor; one row below adds these to its
        // own fragments.
        const QStringList whatToDo{"Tablet PC Settings", "Setup", "Touch input", "this program does not change it",
                                   "calibrate again"};
        QTest::newRow("GetPointerDevices missing")
            << false << std::vector<WindowsPointerDevice>{} << 1 << int(Outcome::Unsupported)
            << QStringList{"cannot list its touch devices", "no GetPointerDevices"};
        // Listing worked but found nothing, which is told apart from the row above by its reason,
        // not by its outcome: both are Unsupported.
        QTest::newRow("no pointer devices at all, as Wine lists")
            << true << std::vector<WindowsPointerDevice>{} << 1 << int(Outcome::Unsupported)
            << QStringList{"no touch digitizer of the frame", FramePath, "among its 0 pointer devices"};
        QTest::newRow("on the window's monitor") << true << std::vector<WindowsPointerDevice>{device(FrameTouch, Right)} << 1
                                                 << int(Outcome::Mapped) << QStringList{};
        QTest::newRow("on the other monitor")
            << true << std::vector<WindowsPointerDevice>{device(FrameTouch, Left)} << 1 << int(Outcome::Elsewhere)
            << QStringList{"onto the monitor \"DELL U2415\" at 0,0 (\\\\.\\DISPLAY1), not onto \"HP E24\" at 1920,0, "
                           "where the window is"}
                   + whatToDo;
        // Taking any frame of this model would find one on the window's monitor and wrongly answer
        // Mapped.
        QTest::newRow("an identical frame on the window's monitor, this one elsewhere")
            << true << std::vector<WindowsPointerDevice>{device(OtherFrameTouch, Right), device(FrameTouch, Left)} << 1
            << int(Outcome::Elsewhere) << QStringList{"\"DELL U2415\" at 0,0"};
        // The count in the reason is of all devices listed, not of those that matched: one is
        // listed and none is the frame's.
        QTest::newRow("only an identical frame listed")
            << true << std::vector<WindowsPointerDevice>{device(OtherFrameTouch, Right)} << 1
            << int(Outcome::Unsupported) << QStringList{"among its 1 pointer devices"};
        // The pen comes first in the list and would give Mapped. The touch collection decides,
        // wherever it stands, because touch is what the window has to receive.
        QTest::newRow("its pen on the window's monitor, its touch elsewhere")
            << true
            << std::vector<WindowsPointerDevice>{device(FramePen, Right, WindowsPointerType::IntegratedPen),
                                                 device(FrameTouch, Left)}
            << 1 << int(Outcome::Elsewhere) << QStringList{"\\\\.\\DISPLAY1"};
        QTest::newRow("no monitor said") << true << std::vector<WindowsPointerDevice>{device(FrameTouch, std::nullopt)}
                                         << 1 << int(Outcome::Unsupported) << QStringList{"does not say which monitor"};
        // Windows did name a monitor, so the outcome is Elsewhere and not Unsupported, even though
        // no screen can be named for it. The reason falls back on the device name and corner.
        QTest::newRow("a monitor that is no screen of the desktop")
            << true << std::vector<WindowsPointerDevice>{device(FrameTouch, monitor("\\\\.\\DISPLAY5", "TV", 4000, 0))}
            << 1 << int(Outcome::Elsewhere) << QStringList{"\\\\.\\DISPLAY5 (at 4000,0), which is none of the desktop's screens"};
        QTest::newRow("the window on the first screen, the frame there")
            << true << std::vector<WindowsPointerDevice>{device(FrameTouch, Left)} << 0 << int(Outcome::Mapped)
            << QStringList{};
    }
    void mappingDecision()
    {
        QFETCH(bool, listed);
        QFETCH(std::vector<WindowsPointerDevice>, devices);
        QFETCH(int, windowScreen);
        QFETCH(int, outcome);
        QFETCH(QStringList, reasonHas);
        platform::FrameDevice frame;
        frame.path = FramePath;
        frame.vendorId = 0x3C5A;
        frame.productId = 0x7D12;
        WindowsPointerDevices listing;
        listing.listed = listed;
        // Passed on into the reason: the first row looks for "no GetPointerDevices", which comes
        // from this text.
        listing.why = listed ? QString() : QStringLiteral("this Windows has no GetPointerDevices");
        listing.devices = devices;
        const FrameMappingResult result = platform::windowsMappingDecision(frame, Desk[size_t(windowScreen)], Desk, listing);
        QCOMPARE(int(result.outcome), outcome);
        // The reason is empty exactly when the outcome is Mapped, so callers may show whatever
        // text they get.
        if (result.outcome == Outcome::Mapped)
            QVERIFY2(result.reason.isEmpty(), qPrintable(result.reason));
        else
            QVERIFY(!result.reason.isEmpty());
        for (const QString &part : reasonHas)
            QVERIFY2(result.reason.contains(part), qPrintable(result.reason + QStringLiteral("\nlacks: ") + part));
    }

    // The raw location in HIMETRIC within GetPointerDeviceRects' pointer device rectangle.
    void framePosition_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<WindowsRect>("range");
        QTest::addColumn<bool>("known");
        QTest::addColumn<double>("fx");
        QTest::addColumn<double>("fy");
        // HIMETRIC counts hundredths of a millimetre, so this frame is 527 mm wide and 296 mm
        // high.
        const WindowsRect frame{0, 0, 52700, 29600};
        QTest::newRow("the middle") << 26350 << 14800 << frame << true << 0.5 << 0.5;
        QTest::newRow("the top-left corner") << 0 << 0 << frame << true << 0.0 << 0.0;
        // The right and bottom edges belong to the range: 52700 of 52700 gives 1.0. One unit
        // further, as with 29601 below, gives no position.
        QTest::newRow("the bottom-right corner") << 52700 << 29600 << frame << true << 1.0 << 1.0;
        // The origin is taken off first: (11000 - 1000) / (41000 - 1000) is 0.25 across, and
        // (15500 - 500) / (20500 - 500) is 0.75 down.
        QTest::newRow("a quarter across, three down, from an offset origin")
            << 1000 + 10000 << 500 + 15000 << WindowsRect{1000, 500, 41000, 20500} << true << 0.25 << 0.75;
        // A location outside is refused, not moved to the nearest edge, so a bad reading cannot
        // pass for a touch on the border.
        QTest::newRow("left of the range") << -1 << 100 << frame << false << 0.0 << 0.0;
        QTest::newRow("below the range") << 100 << 29601 << frame << false << 0.0 << 0.0;
        // A width of 0 would mean dividing by zero.
        QTest::newRow("an empty range") << 0 << 0 << WindowsRect{0, 0, 0, 29600} << false << 0.0 << 0.0;
        // The division alone would not reveal this one: (10 - 100) / (0 - 100) is 0.9, which looks
        // like a proper position. The order of the edges has to be checked.
        QTest::newRow("a range upside down") << 10 << 10 << WindowsRect{100, 100, 0, 0} << false << 0.0 << 0.0;
    }
    void framePosition()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(WindowsRect, range);
        QFETCH(bool, known);
        QFETCH(double, fx);
        QFETCH(double, fy);
        const auto position = platform::windowsFramePosition(x, y, range);
        // A failed QCOMPARE leaves the slot at once, so the optional is read below only when it
        // holds a value. For rows with known false, fx and fy are fillers that nothing compares.
        QCOMPARE(position.has_value(), known);
        if (known) {
            QCOMPARE(position->first, fx);
            QCOMPARE(position->second, fy);
        }
    }
};

// No window is opened, so a QCoreApplication is enough; the moc include after it serves the
// Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestWindowsDigitizers)
#include "tst_windows_digitizers.moc"
