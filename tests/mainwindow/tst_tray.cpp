#include "FormFixture.h"
#include "ShippedIcon.h"
#include "TrayTicks.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

QByteArray traySettings(const char *systray) { return QByteArray("[config]\nsystray=") + systray + "\n"; }

QString describe(const FakeBalloon &b)
{
    return QStringLiteral("%1|%2|%3|%4").arg(b.title, b.text).arg(int(b.kind)).arg(b.milliseconds);
}

QStringList balloons(const FakeDesktopShell &shell)
{
    QStringList list;
    for (const FakeBalloon &b : shell.balloons)
        list << describe(b);
    return list;
}

const QString HiddenToTray = QStringLiteral("Touchscreen Info|Click to open main window.|1|10000");
const QString HideAction = QStringLiteral("Touchscreeb info|Click to open main window.|1|10000");
const QString Farewell = QStringLiteral("Touchscreen info|You'll miss info after exit.|1|10000");
const QString ResolutionChanged =
    QStringLiteral("Touchscreen Info|Display resolution changed, you may need to recalibrate.|2|10000");

QSystemTrayIcon *trayIcon(const FormFixture &f) { return f.form->findChild<QSystemTrayIcon *>(); }

// Runs the application's event loop, does what starts inside it, and gives exec()'s result (99: nobody
// ended it). exec() itself, not a local QEventLoop: an exit() leaves later local loops ending at once
// until exec() clears that.
int runLoop(const std::function<void()> &inside)
{
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, inside);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    start.start(0);
    watchdog.start(5000);
    return QApplication::exec();
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT

private slots:
    void setUp_data()
    {
        QTest::addColumn<QByteArray>("systray");
        QTest::addColumn<bool>("tray");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("any nonzero") << QByteArray("-7") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("not a number") << QByteArray("yes") << false;
    }
    void setUp()
    {
        QFETCH(QByteArray, systray);
        QFETCH(bool, tray);
        FormFixture f(traySettings(systray.constData()));
        f.make();

        QCOMPARE(f.host.autostartWrites.size(), size_t(1));
        QCOMPARE(f.host.autostartWrites[0].enabled, tray);
        QCOMPARE(f.host.autostartWrites[0].programPath, f.host.programPath);
        QCOMPARE(f.button("pushButton_Exit")->text(), tray ? QStringLiteral("Hide to tray") : QStringLiteral("Exit"));
        QVERIFY(!f.form->isVisible()); // showing is the start-up's business
        // The test runs without arguments: no start-up balloon.
        QVERIFY(f.shell.balloons.empty());
        // Tray mode's watch is the window's one timer, every half second; without tray mode it has none.
        QCOMPARE(timerIntervals(f.form.get()), tray ? QList<int>{500} : QList<int>());

        QSystemTrayIcon *icon = trayIcon(f);
        QCOMPARE(icon != nullptr, tray);
        if (!tray)
            return;
        QCOMPARE(icon->toolTip(), QStringLiteral("IR touchscreen"));
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->contextMenu()->parent(), f.form.get());
        QStringList texts;
        for (QAction *action : icon->contextMenu()->actions())
            texts << action->text();
        QCOMPARE(texts, QStringList({"Show main window", "Hide main window", "Close program and exit"}));

        // The pictures the package installs into the icon theme, at every size it ships.
        QCOMPARE(compareIconWithFiles(icon->icon(), [](int size) { return shippedIconFile(VELMIRA_ICON_DIR, size); }),
                 sameAtSizes(shippedIconSizes(VELMIRA_ICON_DIR)));
    }

    // With a notification area the window hides to it; without one it is minimised instead, since
    // nothing could bring a hidden window back.
    void hidesToTray_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("trayThere");
        QTest::addColumn<QString>("balloon");
        for (const bool tray : {true, false}) {
            const char *where = tray ? "" : ", no tray";
            const QString none;
            QTest::addRow("close request%s", where) << "close" << tray << (tray ? HiddenToTray : none);
            QTest::addRow("Alt+F4 style close event%s", where) << "close event" << tray << (tray ? HiddenToTray : none);
            QTest::addRow("Hide to tray%s", where) << "button" << tray << (tray ? HiddenToTray : none);
            QTest::addRow("Hide main window%s", where) << "action" << tray << (tray ? HideAction : none);
        }
    }
    void hidesToTray()
    {
        QFETCH(QString, how);
        QFETCH(bool, trayThere);
        QFETCH(QString, balloon);
        FormFixture f(traySettings("1"));
        Form &form = f.makeShown();
        // Asked at the moment of hiding, not at start.
        f.shell.trayAvailable = trayThere;

        if (how == "close") {
            QVERIFY(!form.close());
        } else if (how == "close event") {
            QCloseEvent event;
            QApplication::sendEvent(&form, &event);
            QVERIFY(!event.isAccepted());
        } else if (how == "button") {
            QTest::mouseClick(f.button("pushButton_Exit"), Qt::LeftButton);
        } else {
            trayMenuAction(*f.form, "Hide main window")->trigger();
        }
        QCOMPARE(form.isHidden(), trayThere);
        QCOMPARE(form.isMinimized(), !trayThere);
        QCOMPARE(balloons(f.shell), balloon.isEmpty() ? QStringList() : QStringList{balloon});
        QVERIFY(trayIcon(f)->isVisible());
        QVERIFY(f.host.sleeps.empty());
    }

    void hideActionWhileHiddenShowsItsBalloonAgain()
    {
        FormFixture f(traySettings("1"));
        f.make();
        trayMenuAction(*f.form, "Hide main window")->trigger();
        trayMenuAction(*f.form, "Hide main window")->trigger();
        QCOMPARE(balloons(f.shell), QStringList({HideAction, HideAction}));
        QVERIFY(f.form->isHidden());
    }

    void showsWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shown");
        QTest::newRow("show action") << "action" << 0 << true;
        QTest::newRow("balloon clicked") << "balloon" << 0 << true;
        QTest::newRow("click") << "icon" << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << "icon" << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("right click") << "icon" << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("middle click") << "icon" << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("unknown") << "icon" << int(QSystemTrayIcon::Unknown) << false;
    }
    void showsWindow()
    {
        QFETCH(QString, how);
        QFETCH(int, reason);
        QFETCH(bool, shown);
        FormFixture f(traySettings("1"));
        Form &form = f.make();
        form.showMinimized();
        form.hide();
        QSystemTrayIcon *icon = trayIcon(f);
        if (how == "action") {
            trayMenuAction(*f.form, "Show main window")->trigger();
        } else if (how == "balloon") {
            emit icon->messageClicked();
        } else {
            emit icon->activated(QSystemTrayIcon::ActivationReason(reason));
        }
        QCOMPARE(form.isVisible(), shown);
        if (shown)
            QVERIFY(!(form.windowState() & Qt::WindowMinimized)); // in its normal state
        QVERIFY(f.shell.balloons.empty());
    }

    // The farewell balloon first, then the 3 s wait with the window still up, then exit code 0. The
    // loop runs during the wait, but nothing reaches the program: no click, key or close request, no
    // tray signal, no tick of the resolution watch, no second exit. The ticks that fall due in the
    // wait are dealt by the test, the way the event loop delivers them.
    void exitFromTrayMenu()
    {
        FormFixture f(traySettings("1"));
        Form &form = f.makeShown();
        TimerEventCounter ticks(&form);
        QVERIFY(ticks.tick()); // the watch has its reference size
        QStringList atWait;
        int ticksInWait = -1;
        f.host.onEventWait = [&](int) {
            atWait = balloons(f.shell) << QString::number(form.isVisible());
            const QPoint at = form.pos();
            const int before = ticks.count;
            QTest::mouseClick(f.button("pushButton_Exit"), Qt::LeftButton);
            QTest::keyClick(&form, Qt::Key_Return);
            QVERIFY(!form.close());
            trayMenuAction(*f.form, "Hide main window")->trigger();
            trayMenuAction(*f.form, "Close program and exit")->trigger();
            emit trayIcon(f)->activated(QSystemTrayIcon::Trigger);
            f.shell.desktop = QSize(1280, 720);
            ticks.tick(2); // over two ticks of the watch fall due
            QCoreApplication::processEvents(); // and the loop runs
            ticksInWait = ticks.count - before;
            atWait << QString::number(form.isVisible()) << QString::number(form.pos() == at);
        };

        const int code = runLoop([&] { trayMenuAction(*f.form, "Close program and exit")->trigger(); });

        QCOMPARE(code, 0);
        QVERIFY(f.host.sleeps.empty());
        QCOMPARE(f.host.eventWaits, std::vector<int>{3000});
        QCOMPARE(atWait, QStringList({Farewell, "1", "1", "1"}));
        QCOMPARE(ticksInWait, 0);
        QCOMPARE(balloons(f.shell), QStringList{Farewell});
        // Afterwards the program takes input again (a test goes on in this process).
        f.host.onEventWait = nullptr;
        QTest::mouseClick(f.button("pushButton_Exit"), Qt::LeftButton);
        QVERIFY(form.isHidden());
    }

    void trayOffExitButtonEndsTheLoop()
    {
        FormFixture f(traySettings("0"));
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int code = runLoop([&] { QTest::mouseClick(f.button("pushButton_Exit"), Qt::LeftButton); });
        QCOMPARE(code, 0);
        QVERIFY(f.host.sleeps.empty());
        QVERIFY(form.close()); // a close request is accepted as it comes
        QVERIFY(f.shell.balloons.empty());
    }

    void trayOffHasNoWatch()
    {
        FormFixture f(traySettings("0"));
        f.make();
        TimerEventCounter ticks(f.form.get());
        f.shell.desktop = QSize(1280, 720);
        QCOMPARE(timerIntervals(f.form.get()), QList<int>());
        QVERIFY(!ticks.tick()); // no timer to tick
        QCoreApplication::processEvents();
        QCOMPARE(ticks.count, 0);
        QVERIFY(f.shell.balloons.empty());
    }

    // A tray that goes while the window is hidden in it (its host crashed or was replaced) leaves
    // nothing to bring the window back: after a grace of 5 s without one the window is shown
    // minimised. Each absence: the tray goes, a tick notices, the clock moves on, a tick looks again,
    // the tray comes back.
    void lostTray_data()
    {
        QTest::addColumn<QByteArray>("systray");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("absences");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hidden to tray, gone for the grace") << QByteArray("1") << "hide" << QList<int>{5000} << "minimised";
        QTest::newRow("hidden start, gone for the grace") << QByteArray("1") << "never shown" << QList<int>{5000}
                                                          << "minimised";
        QTest::newRow("gone a little less, then back") << QByteArray("1") << "hide" << QList<int>{4999} << "hidden";
        QTest::newRow("gone twice, each time less") << QByteArray("1") << "hide" << QList<int>{4999, 4999} << "hidden";
        QTest::newRow("window shown") << QByteArray("1") << "show" << QList<int>{60000} << "shown";
        QTest::newRow("tray mode off") << QByteArray("0") << "never shown" << QList<int>{60000} << "hidden";
    }
    void lostTray()
    {
        QFETCH(QByteArray, systray);
        QFETCH(QString, start);
        QFETCH(QList<int>, absences);
        QFETCH(QString, expected);
        FormFixture f(traySettings(systray.constData()));
        Form &form = start == "never shown" ? f.make() : f.makeShown();
        if (start == "hide")
            trayMenuAction(form, "Hide main window")->trigger();
        QCOMPARE(form.isHidden(), start != "show");
        TimerEventCounter ticks(&form);
        const bool trayMode = systray != "0";
        // Tray mode off has no timer at all: the loop runs and no tick comes.
        const auto tick = [&] {
            if (trayMode)
                return ticks.tick();
            QCoreApplication::processEvents();
            return timerIntervals(&form).isEmpty() && ticks.count == 0;
        };
        QVERIFY(tick());
        const QStringList balloonsBefore = balloons(f.shell);

        for (const int ms : absences) {
            f.shell.trayAvailable = false;
            QVERIFY(tick());
            f.host.clockMs += ms;
            QVERIFY(tick());
            f.shell.trayAvailable = true;
            QVERIFY(tick());
        }
        const QString state = form.isHidden() ? "hidden" : form.isMinimized() ? "minimised" : "shown";
        QCOMPARE(state, expected);
        QCOMPARE(balloons(f.shell), balloonsBefore);
        if (trayMode)
            QVERIFY(trayIcon(f)->isVisible());
    }

    // The first tick takes the size as the reference; a change then warns and takes the new size. The
    // warning comes with the real timer's next tick; the test deals the others itself.
    void resolutionWatch()
    {
        FormFixture f(traySettings("1"));
        f.make(); // hidden: the watch runs all the same
        TimerEventCounter ticks(f.form.get());
        QVERIFY(ticks.tick());
        f.shell.balloons.clear();

        QElapsedTimer clock;
        clock.start();
        f.shell.desktop = QSize(1280, 720);
        QTRY_COMPARE_WITH_TIMEOUT(balloons(f.shell), QStringList{ResolutionChanged}, 2000);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));

        QVERIFY(ticks.tick(3)); // the size stays: nothing more
        QCOMPARE(balloons(f.shell), QStringList{ResolutionChanged});

        f.shell.desktop = QSize(1280, 1080); // only the height differs from the last seen
        QVERIFY(ticks.tick());
        QCOMPARE(balloons(f.shell), QStringList({ResolutionChanged, ResolutionChanged}));

        f.shell.desktop = QSize(1920, 1080);
        QVERIFY(ticks.tick(2));
        QCOMPARE(balloons(f.shell), QStringList({ResolutionChanged, ResolutionChanged, ResolutionChanged}));
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
