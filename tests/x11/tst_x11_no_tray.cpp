#include "RealTray.h"

#include "FormFixture.h"
#include "ModalBoxes.h"

#include <QAction>
#include <QCloseEvent>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

// The picture of the cursor that the X server shows right now, asked on a connection of our own.
QImage cursorShown()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QImage();
    QImage image;
    if (XFixesCursorImage *cursor = XFixesGetCursorImage(display)) {
        image = QImage(cursor->width, cursor->height, QImage::Format_ARGB32);
        for (int y = 0; y < cursor->height; ++y) {
            for (int x = 0; x < cursor->width; ++x)
                image.setPixel(x, y, QRgb(cursor->pixels[y * cursor->width + x]));
        }
        XFree(cursor);
    }
    XCloseDisplay(display);
    return image;
}
} // namespace

// On a real X server without any tray, as on a stock GNOME desktop: tray mode never hides the window
// out of reach, and a tray that comes later takes the icon. And the busy cursor is really shown.
class TestX11NoTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void hidingMinimisesInstead_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "close";
        QTest::newRow("Hide to tray") << "button";
        QTest::newRow("Hide main window") << "action";
    }
    void hidingMinimisesInstead()
    {
        QFETCH(QString, how);
        RealTrayPlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        RealTrayShell shell;
        ProgramState state;
        Form form(host, shell, state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (how == "close")
            QVERIFY(!form.close());
        else if (how == "button")
            QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("pushButton_Exit")), Qt::LeftButton);
        else {
            QAction *hide = trayMenuAction(form, QStringLiteral("Hide main window"));
            QVERIFY(hide);
            hide->trigger();
        }
        QVERIFY(form.isMinimized());
        // Still mapped: no window manager here to iconify it, and nothing withdrew it.
        QCOMPARE(mapState(&form), QStringLiteral("IsViewable"));
        QVERIFY(shell.balloons.empty()); // no balloon about a tray that is not there
    }

    // The busy cursor is what the X server shows over the window while the controller settles (the
    // GUI thread blocked), and the cursor of before comes back after the command.
    void busyCursorIsShownWhileTheControllerSettles()
    {
        RealTrayPlatform host;
        host.hidBackend.addController(64);
        RealTrayShell shell;
        ProgramState state;
        Form form(host, shell, state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCursor::setPos(form.mapToGlobal(QPoint(20, 20))); // the margin left of the buttons
        QTRY_VERIFY(!cursorShown().isNull());
        QTest::qWait(100);
        const QImage before = cursorShown();
        QImage during;
        host.onSleep = [&](int) { during = cursorShown(); };
        ModalBoxes boxes; // Yes to the confirmation, Ok to the outcome
        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("pushButton_Clear")), Qt::LeftButton);
        QCOMPARE(boxes.texts().size(), 2);
        QVERIFY(!during.isNull());
        QVERIFY(during != before);
        QCursor::setPos(form.mapToGlobal(QPoint(20, 20)));
        QTRY_COMPARE(cursorShown(), before);
    }

    void aTrayThatComesLaterTakesTheIcon()
    {
        RealTrayPlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        RealTrayShell shell;
        ProgramState state;
        Form form(host, shell, state);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *icon = form.findChild<QSystemTrayIcon *>();
        QTest::qWait(200);
        QVERIFY(!dockedBottomRight(icon));

        QProcess tray;
        QVERIFY(startTray(tray));
        QTRY_VERIFY_WITH_TIMEOUT(dockedBottomRight(icon), 10000);
        // With the tray there, closing hides the window to it again.
        QVERIFY(!form.close());
        QVERIFY(form.isHidden());
        QCOMPARE(shell.balloons.size(), size_t(1));
        tray.terminate();
        QVERIFY(tray.waitForFinished(5000));
    }
};

QTEST_MAIN(TestX11NoTray)
#include "tst_x11_no_tray.moc"
