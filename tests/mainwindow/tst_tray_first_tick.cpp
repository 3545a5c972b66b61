#include "FormFixture.h"
#include "TrayTicks.h"

#include <QTest>

#include <algorithm>

// The resolution watch takes its reference at the first timer event of the process, and keeps it
// from one window to the next.
class TestTrayFirstTick : public QObject {
    Q_OBJECT

private slots:
    void changeBeforeTheFirstTickIsTheReference()
    {
        platform::FakePlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        FakeDesktopShell shell;
        ProgramState state;
        Form form(host, shell, state);
        TimerEventCounter ticks(&form);
        shell.desktop = QSize(1280, 720); // changed before the first tick
        QVERIFY(ticks.waitTicks(2));
        QVERIFY(shell.balloons.empty());

        shell.desktop = QSize(1920, 1080);
        QVERIFY(ticks.waitTicks(1));
        QCOMPARE(shell.balloons.size(), size_t(1));
        QCOMPARE(shell.balloons[0].title, QStringLiteral("Touchscreen Info"));
        QCOMPARE(shell.balloons[0].kind, QSystemTrayIcon::Warning);
    }

    // A second window of the same process compares with what the first one saw last: a change while
    // no window watched is still a change.
    void referenceOutlivesTheWindow()
    {
        const QString changed = QStringLiteral("Display resolution changed, you may need to recalibrate.");
        const auto warnings = [&](const FakeDesktopShell &shell) {
            return std::count_if(shell.balloons.begin(), shell.balloons.end(),
                                 [&](const FakeBalloon &b) { return b.text == changed; });
        };
        FormFixture f("[config]\nsystray=1\n");
        {
            Form &first = f.make();
            TimerEventCounter ticks(&first);
            QVERIFY(ticks.waitTicks(1));
            f.form.reset();
        }
        QCOMPARE(warnings(f.shell), 0);
        f.shell.desktop = QSize(1280, 720);
        Form &second = f.make();
        TimerEventCounter ticks(&second);
        QVERIFY(ticks.waitTicks(1));
        QCOMPARE(warnings(f.shell), 1);
    }
};

QTEST_MAIN(TestTrayFirstTick)
#include "tst_tray_first_tick.moc"
