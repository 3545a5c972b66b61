/*
 * Runs the form against a desktop of two screens, 1920x1080 at the origin and 1280x1024 to its
 * right, and checks how it lists them, steps between them and maps touch frames onto them.
 * FormFixture builds the form through make(), and f.host stands in for the system, keeping the
 * mapping requests, sleeps and device accesses for the tests to compare. Whatever the form is to
 * find at start has to be set up before make(), because the mappings are requested during that
 * call. The last test plugs in a third monitor through Qt's platform interface.
 */
#include "FormFixture.h"
#include "LogCapture.h"
#include "mainwindow/Placement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

namespace {

// A monitor with its EDID identity, as a platform plugin reports one.
class IdentifiedMonitor : public QPlatformScreen {
public:
    // Starts at x = 3200, where the second screen ends (1920 + 1280), so the three screens do not
    // overlap.
    QRect geometry() const override { return QRect(3200, 0, 1024, 768); }
    int depth() const override { return 32; }
    QImage::Format format() const override { return QImage::Format_RGB32; }
    QString name() const override { return QStringLiteral("HDMI-2"); }
    QString manufacturer() const override { return QStringLiteral("VLM"); }
    QString model() const override { return QStringLiteral("Desk 24"); }
    QString serialNumber() const override { return QStringLiteral("0042"); }
};

// How one frame identifies itself to the fake HID backend. An empty serial stands for a frame that
// can be told apart only by its USB path.
struct Plugged {
    QString serial;
    QString usbPath;
};

} // namespace

// Lets QTest keep such a list in a data column. The macro specialises a Qt template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Plugged>)

class TestFormTwoScreens : public QObject {
    Q_OBJECT

private slots:
    void screensAreListedInDesktopOrder()
    {
        FormFixture f;
        Form &form = f.make();
        QList<ScreenRect> screens{{1, 2, 3, 4}}; // emptied first
        form.collectScreens(screens);
        QCOMPARE(screens, (QList<ScreenRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}));
    }

    // The positions show that x follows the width of the screen: 770 on the first, 2370 - 1920 =
    // 450 on the second. The difference of 320 is half of the 640 pixels between the two widths.
    void stepsThroughAndWraps()
    {
        FormFixture f;
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.pos(), QPoint(770, 212));
        QTest::mouseClick(f.button("pushButton_Screen"), Qt::LeftButton);
        QCOMPARE(form.pos(), QPoint(2370, 191));
        // Return acts like the button here. The form is on the last screen by now, so this step is
        // the one that wraps round to the first.
        QTest::keyClick(&form, Qt::Key_Return);
        QCOMPARE(form.pos(), QPoint(770, 212));
    }

    void cornerOnNoScreenGoesToTheFirst_data()
    {
        QTest::addColumn<QPoint>("corner");
        // The second screen's rectangle begins at x = 1920, yet a corner exactly on that edge
        // counts as on no screen: the edge itself is outside.
        QTest::newRow("left edge of the second screen") << QPoint(1920, 300);
        QTest::newRow("off every screen") << QPoint(4000, 2000);
    }
    void cornerOnNoScreenGoesToTheFirst()
    {
        QFETCH(QPoint, corner);
        FormFixture f;
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Put the inner corner, the one the screen test looks at, exactly there.
        form.move(corner - (form.geometry().topLeft() - form.pos()));
        // Makes sure the platform put the window exactly there. One pixel further right, the first
        // row would test an ordinary position on the second screen.
        QCOMPARE(form.geometry().topLeft(), corner);
        QList<ScreenRect> screens;
        form.collectScreens(screens);
        // The precondition of the click below: with no current screen there is nothing to step on
        // from, so the first screen is taken.
        QVERIFY(!form.findWindowScreen(screens));
        QTest::mouseClick(f.button("pushButton_Screen"), Qt::LeftButton);
        QCOMPARE(form.pos(), QPoint(770, 212));
    }

    // Every start, the autostart's hidden one in tray mode too, maps each frame the record knows back
    // onto its screen when that screen is there: the desktops forget it when X restarts or the frame
    // is plugged in again. Only the frames are looked at: nothing is opened for writing or sent.
    void restoresTheRecordedMappingsAtStart_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QList<Plugged>>("frames");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("mapped"); // "serial or USB path -> screen", in order
        const QByteArray plain("[config]\nsystray=0\n");
        const QByteArray tray("[config]\nsystray=1\n");
        // Lists L1 before R2, while the two-frame row below plugs R2 in first and expects its
        // request first: the order follows the frames, not the record.
        const QByteArray both("[serial L1]\noutput=left\n[serial R2]\noutput=right\n");
        QTest::newRow("a frame on the right screen") << plain << QList<Plugged>{{"R2", "1-4"}} << both
                                                     << QStringList{"R2 -> right"};
        QTest::newRow("tray mode") << tray << QList<Plugged>{{"R2", "1-4"}} << both << QStringList{"R2 -> right"};
        QTest::newRow("two frames, each onto its own")
            << plain << QList<Plugged>{{"R2", "1-4"}, {"L1", "1-5"}} << both << QStringList{"R2 -> right", "L1 -> left"};
        // The serial is left empty, so the entry has to be found through its usb section.
        QTest::newRow("by its USB path") << plain << QList<Plugged>{{{}, "1-4.2"}}
                                         << QByteArray("[usb 1-4.2]\noutput=left\n") << QStringList{"1-4.2 -> left"};
        QTest::newRow("its screen is not there") << plain << QList<Plugged>{{"R2", "1-4"}}
                                                 << QByteArray("[serial R2]\noutput=HDMI-3\n") << QStringList{};
        QTest::newRow("a frame not in the record") << plain << QList<Plugged>{{"X9", "1-4"}} << both << QStringList{};
        // A null array means that no file is written at all; the test asks isNull(), not
        // isEmpty(), to tell this apart from an empty record.
        QTest::newRow("no record") << plain << QList<Plugged>{{"R2", "1-4"}} << QByteArray() << QStringList{};
    }
    void restoresTheRecordedMappingsAtStart()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QList<Plugged>, frames);
        QFETCH(QByteArray, record);
        QFETCH(QStringList, mapped);
        FormFixture f(settings);
        for (const Plugged &frame : frames) {
            platform::FakeHidInterface &iface = f.host.hidBackend.addController(64);
            iface.serial = frame.serial;
            iface.usbPath = frame.usbPath;
        }
        const QString path = f.host.frameScreensPath();
        if (!record.isNull()) {
            // QFile::open() creates the file but not the directories above it.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            // The file object ends with this block, which flushes and closes it before make()
            // reads the record.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(record) == record.size());
        }
        // Has to exist before make(), or the lines logged during the start would be missed.
        LogCapture log("velmira.mapping");
        f.make();
        QStringList calls;
        for (const auto &call : f.host.mappingCalls) {
            // Names the frame as the data rows do: by its serial, or by its USB path where the
            // serial is empty.
            const QString frame = call.frame.location.serial.isEmpty() ? call.frame.location.usbPath : call.frame.location.serial;
            calls << frame + " -> " + call.screen.name;
            // Each request carries the whole desktop besides its target, so both screens are
            // expected even when only one is mapped to.
            QCOMPARE(call.screens.size(), size_t(2));
        }
        QCOMPARE(calls, mapped);
        // One success line for each expected mapping, and none where nothing is to be mapped.
        QCOMPARE(log.lines.filter(QRegularExpression("^velmira.mapping: start: frame .* onto .*: mapped$")).size(),
                 mapped.size());
        QVERIFY(f.host.hidBackend.allAttempts().empty());
        QVERIFY(f.host.sleeps.empty());
        QCOMPARE(f.host.hidBackend.openHandles(), 0);
        // Restoring writes nothing of its own.
        QCOMPARE(QFileInfo::exists(path), !record.isNull());
    }

    // A monitor moved to another connector is found by its EDID identity, which the request names too.
    void aMonitorOnAnotherConnectorIsFoundByItsIdentity()
    {
        auto *monitor = new IdentifiedMonitor; // Qt deletes it with its screen
        QWindowSystemInterface::handleScreenAdded(monitor);
        // Declared before the fixture and so destroyed after it: the form is gone before its
        // screen is. The guard also runs when a failed check returns early, so the third screen
        // does not stay for a later test.
        const auto unplug = qScopeGuard([monitor] { QWindowSystemInterface::handleScreenRemoved(monitor); });
        FormFixture f;
        f.host.hidBackend.addController(64).serial = "R2";
        const QString path = f.host.frameScreensPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        // The connector recorded is HDMI-1, while the monitor reports HDMI-2. Only manufacturer,
        // model and serial number agree, so a match by connector name alone would find nothing.
        const QByteArray record("[serial R2]\noutput=HDMI-1\nmanufacturer=VLM\nmodel=Desk 24\nserialNumber=0042\n");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(record) == record.size());
        // Unlike in the test above, the file object lives until the end of the function, so it is
        // closed by hand to get the bytes onto disk before make().
        file.close();
        f.make();
        QCOMPARE(f.host.mappingCalls.size(), size_t(1));
        const platform::DesktopScreen &screen = f.host.mappingCalls[0].screen;
        QCOMPARE(screen.name, QStringLiteral("HDMI-2"));
        QCOMPARE(screen.manufacturer, QStringLiteral("VLM"));
        QCOMPARE(screen.model, QStringLiteral("Desk 24"));
        QCOMPARE(screen.serialNumber, QStringLiteral("0042"));
        // The request has to carry the geometry of the monitor found, not only its names.
        QCOMPARE(QRect(screen.x, screen.y, screen.width, screen.height), QRect(3200, 0, 1024, 768));
        QCOMPARE(f.host.mappingCalls[0].screens.size(), size_t(3));
    }
};

// Creates a full application object, which the widgets need; the guiless variant would not do.
QTEST_MAIN(TestFormTwoScreens)
#include "tst_form_two_screens.moc"
