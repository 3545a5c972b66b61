#include "FormFixture.h"
#include "TrayTicks.h"

#include <QTest>

// Its own process: the resolution watch takes its reference at the first timer event of the process.
class TestTrayFirstTick : public QObject {
    Q_OBJECT

private slots:
    void changeBeforeTheFirstTickIsTheReference()
    {
        platform::FakePlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        Form form(host);
        TimerEventCounter ticks(&form);
        host.desktop = QSize(1280, 720); // changed before the first tick
        QVERIFY(ticks.waitTicks(2));
        QVERIFY(host.balloons.empty());

        host.desktop = QSize(1920, 1080);
        QVERIFY(ticks.waitTicks(1));
        QCOMPARE(host.balloons.size(), size_t(1));
        QCOMPARE(host.balloons[0].title, QStringLiteral("Touchscreen Info"));
        QCOMPARE(host.balloons[0].kind, QSystemTrayIcon::Warning);
    }
};

QTEST_MAIN(TestTrayFirstTick)
#include "tst_tray_first_tick.moc"
