#include "FormFixture.h"
#include "LogCapture.h"
#include "TrayTicks.h"
#include "mainwindow/DesktopShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

namespace {

void writeRecord(platform::FakePlatform &host, const QByteArray &content)
{
    const QString path = host.frameScreensPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
}

// What the windowing system reports when a screen is reconfigured (a new mode, a moved monitor).
void reconfigure(QScreen *screen, const QRect &geometry)
{
    QWindowSystemInterface::handleScreenGeometryChange(screen, geometry, geometry);
    QCoreApplication::processEvents();
}

const QByteArray TraySettings("[config]\nsystray=1\n");

} // namespace

// Left 1920 x 1080 and right 1280 x 1024: the watch compares the whole desktop, not one screen.
class TestTrayTwoScreens : public QObject {
    Q_OBJECT

private slots:
    void desktopSizeCoversAllScreens()
    {
        QtDesktopShell desktop;
        QCOMPARE(desktop.desktopSize(), QSize(3200, 1080));
    }

    // The desktop may lose a frame's mapping when its screens change (a monitor plugged in, a new
    // mode): tray mode maps the frames back once the change has settled. Without tray mode nothing
    // watches.
    void screensChangedMapsTheFramesBack_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("afterChange");
        QTest::newRow("tray mode") << TraySettings << 1;
        QTest::newRow("tray mode off") << QByteArray("[config]\nsystray=0\n") << 0;
    }
    void screensChangedMapsTheFramesBack()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, afterChange);
        FormFixture f(settings);
        f.host.hidBackend.addController(64).serial = "R2";
        writeRecord(f.host, "[serial R2]\noutput=right\n");
        LogCapture log("velmira.mapping");
        f.make();
        QCOMPARE(f.host.mappingCalls.size(), size_t(1)); // at the start

        QScreen *right = QGuiApplication::screens().at(1);
        const QRect before = right->geometry();
        const auto restore = qScopeGuard([&] { reconfigure(right, before); });
        reconfigure(right, QRect(1920, 0, 1024, 768));
        reconfigure(right, QRect(1920, 0, 1600, 900)); // one burst, one restore
        QTest::qWait(1200);
        QCOMPARE(f.host.mappingCalls.size(), size_t(1 + afterChange));
        QCOMPARE(log.lines.filter("screens changed: frame R2 onto right (1600x900 at 1920,0): mapped").size(), afterChange);
        if (afterChange) {
            const auto &call = f.host.mappingCalls.back();
            QCOMPARE(QRect(call.screen.x, call.screen.y, call.screen.width, call.screen.height), QRect(1920, 0, 1600, 900));
        }
    }

    // A frame plugged in while the program sits in the tray is mapped onto its screen a tick of the tray's
    // timer after its interface appears (the desktop takes the device a moment after); an attempt the
    // desktop could not yet take is tried again a second later, at most three in all. Ticks that see the
    // same interfaces do nothing.
    void aFramePluggedInIsMappedBack_data()
    {
        QTest::addColumn<int>("refusals"); // attempts the desktop answers Failed before it takes one
        QTest::addColumn<int>("attempts");
        QTest::newRow("taken at once") << 0 << 1;
        QTest::newRow("taken at the second attempt") << 1 << 2;
        QTest::newRow("never taken") << 5 << 3;
    }
    void aFramePluggedInIsMappedBack()
    {
        QFETCH(int, refusals);
        QFETCH(int, attempts);
        FormFixture f(TraySettings);
        writeRecord(f.host, "[serial R2]\noutput=right\n");
        f.host.mappingAnswers.assign(size_t(refusals), {platform::FrameMappingResult::Outcome::Failed, "no device yet"});
        LogCapture log("velmira.mapping");
        Form &form = f.make();
        TimerEventCounter ticks(&form);
        QVERIFY(ticks.tick(2));
        QVERIFY(f.host.mappingCalls.empty());
        platform::FakeHidInterface &frame = f.host.hidBackend.addController(64);
        frame.serial = "R2";
        QVERIFY(ticks.tick(1));
        QVERIFY(f.host.mappingCalls.empty()); // the tick that sees it waits
        QVERIFY(ticks.tick(1));
        QCOMPARE(f.host.mappingCalls.size(), size_t(1));
        QCOMPARE(f.host.mappingCalls[0].frame.path, frame.path);
        QCOMPARE(f.host.mappingCalls[0].screen.name, QStringLiteral("right"));
        QVERIFY(ticks.tick(8));
        QCOMPARE(int(f.host.mappingCalls.size()), attempts);
        QCOMPARE(log.lines.filter("frame plugged in: frame R2 onto right").size(), attempts);
        QVERIFY(f.host.hidBackend.allAttempts().empty());
    }

    // Without a frame remembered, the tray's ticks do not even list the interfaces.
    void nothingRememberedNothingListed()
    {
        FormFixture f(TraySettings);
        Form &form = f.make();
        TimerEventCounter ticks(&form);
        QVERIFY(ticks.tick(3));
        QCOMPARE(f.host.hidBackend.enumerations, 0);
    }
};

QTEST_MAIN(TestTrayTwoScreens)
#include "tst_tray_two_screens.moc"
