#include "RealTray.h"

#include "FormFixture.h"

#include "app/Application.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Share of the pixels inside the balloon's shape that the X server shows as the balloon drew them.
double shareOnScreen(QWidget *balloon)
{
    const QRect g = balloon->geometry();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = balloon->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRegion shape = balloon->mask().isEmpty() ? QRegion(balloon->rect()) : balloon->mask();
    int inside = 0;
    int same = 0;
    for (int y = 0; y < g.height() && y < screen.height() && y < drawn.height(); ++y) {
        for (int x = 0; x < g.width() && x < screen.width() && x < drawn.width(); ++x) {
            if (!shape.contains(QPoint(x, y)))
                continue;
            ++inside;
            same += screen.pixel(x, y) == drawn.pixel(x, y);
        }
    }
    return inside > 0 ? double(same) / inside : 0.0;
}

// The real tray and the real clock, for the lost-tray watch's grace.
class RealClockTrayPlatform : public RealTrayPlatform {
public:
    qint64 monotonicMs() override { return Platform::monotonicMs(); }
};

} // namespace


// On a real X server with a real tray: the icon is embedded and balloons are drawn at it.
class TestX11Tray : public QObject {
    Q_OBJECT

private slots:
    void iconSitsInTheTrayAndBalloonsShow()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        RealTrayPlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        RealTrayShell shell;
        ProgramState state;
        Form form(host, shell, state);
        auto *icon = form.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        // Embedded: the tray gave the icon a place on the screen, at the bottom right where it sits.
        QTRY_VERIFY_WITH_TIMEOUT(dockedBottomRight(icon), 10000);
        QVERIFY(!form.isVisible());

        form.hideWindow();
        QCOMPARE(shell.balloons.size(), size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(balloonShowing(QStringLiteral("Click to open main window.")), 5000);
        QWidget *balloon = balloonShowing(QStringLiteral("Click to open main window."));
        QVERIFY(balloon->findChildren<QLabel *>().size() >= 2);
        bool titled = false;
        for (const QLabel *label : balloon->findChildren<QLabel *>())
            titled = titled || label->text().contains(QStringLiteral("Touchscreeb info"));
        QVERIFY(titled);
        // Near the icon it belongs to.
        QVERIFY(balloon->geometry().adjusted(-60, -60, 60, 60).intersects(icon->geometry()));
    }


    // "Close program and exit" on a real tray: the farewell balloon is on the screen, drawn, during the
    // three seconds the program stays, and then the program ends with 0.
    void farewellIsOnScreenWhileTheProgramWaits()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        RealTrayPlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        RealTrayShell shell;
        QTemporaryDir lockDir;
        const QString farewell = QStringLiteral("You'll miss info after exit.");

        QElapsedTimer sinceExit;
        double share = -1;
        bool windowUp = false;
        QTimer drive; // runs inside the program's own event loop
        connect(&drive, &QTimer::timeout, [&] {
            Form *form = programWindow();
            auto *icon = form ? form->findChild<QSystemTrayIcon *>() : nullptr;
            if (!icon || !dockedBottomRight(icon) || !form->isVisible())
                return;
            drive.stop();
            QTimer::singleShot(1500, [&, form] {
                windowUp = form->isVisible();
                if (QWidget *balloon = balloonShowing(farewell))
                    share = shareOnScreen(balloon);
                if (const QString dir = qEnvironmentVariable("VELMIRA_SCREENSHOT_DIR"); !dir.isEmpty())
                    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath("farewell.png"));
            });
            sinceExit.start();
            if (QAction *action = trayMenuAction(*form, QStringLiteral("Close program and exit")))
                action->trigger();
            else
                QCoreApplication::exit(99); // fails below instead of running on
        });
        drive.start(50);

        const int code = runApplication(*qApp, host, shell, lockDir.path());

        QCOMPARE(code, 0);
        QVERIFY2(sinceExit.elapsed() >= 3000 && sinceExit.elapsed() < 4500, qPrintable(QString::number(sinceExit.elapsed())));
        QVERIFY(windowUp);
        QVERIFY2(share > 0.95, qPrintable(QString::number(share)));
        QVERIFY(!shell.balloons.empty());
        QCOMPARE(shell.balloons.back().text, farewell);
    }

    // The tray host goes while the window is hidden in it: within the 5 s grace and a tick the window
    // is mapped again, minimised; a tray started again takes the icon back. Last: the wrapper's tray
    // is gone after it.
    void lostTrayBringsTheWindowBack()
    {
        const int trayPid = qEnvironmentVariableIntValue("VELMIRA_TEST_TRAY_PID");
        QVERIFY(trayPid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        RealClockTrayPlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        RealTrayShell shell;
        ProgramState state;
        Form form(host, shell, state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *icon = form.findChild<QSystemTrayIcon *>();
        QTRY_VERIFY_WITH_TIMEOUT(dockedBottomRight(icon), 10000);
        // Qt's XEmbed icon window; it is made anew for each tray, so it is looked up each time.
        const auto trayHolding = [] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->inherits("QSystemTrayIconSys") && w->testAttribute(Qt::WA_WState_Created))
                    return parentWindow(w);
            }
            return QString();
        };
        const QString firstTray = trayHolding();
        QVERIFY(!firstTray.isEmpty());
        form.hideWindow();
        QVERIFY(form.isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(mapState(&form), QStringLiteral("IsUnMapped"), 200);

        QCOMPARE(::kill(trayPid, SIGTERM), 0);
        QElapsedTimer gone;
        gone.start();
        QTRY_VERIFY_WITH_TIMEOUT(form.isMinimized() && mapState(&form) == QStringLiteral("IsViewable"), 8000);
        // The grace is 5 s, seen on the 500 ms ticks: up to a tick late, plus this poll's own step and the
        // X round trips, which a sanitizer build on a busy machine has stretched past 6 s.
        QVERIFY2(gone.elapsed() >= 5000 && gone.elapsed() < 6500, qPrintable(QString::number(gone.elapsed())));
        QCOMPARE(shell.balloons.size(), size_t(1)); // the one of the hiding only

        QProcess tray;
        QVERIFY(startTray(tray));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!trayHolding().isEmpty() && trayHolding() != firstTray && dockedBottomRight(icon), 10000);
        QVERIFY(form.isMinimized()); // the tray's return leaves the window where it is
        tray.terminate();
        QVERIFY(tray.waitForFinished(5000));
    }
};

QTEST_MAIN(TestX11Tray)
#include "tst_x11_tray.moc"
