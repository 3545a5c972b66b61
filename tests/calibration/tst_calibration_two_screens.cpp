#include "CalibrationDriver.h"

#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

#include <QScopeGuard>
#include <QScreen>
#include <qpa/qwindowsysteminterface.h>

namespace {

// What the windowing system reports when a screen is reconfigured (a new mode, a moved monitor).
void reconfigure(QScreen *screen, const QRect &geometry)
{
    QWindowSystemInterface::handleScreenGeometryChange(screen, geometry, geometry);
    QCoreApplication::processEvents();
}

} // namespace

class TestCalibrationTwoScreens : public QObject {
    Q_OBJECT

    // Shows the window with the top-left corner of its frame at corner.
    static void showAt(Form &form, QPoint corner)
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(corner - (form.geometry().topLeft() - form.pos()));
        QCOMPARE(form.geometry().topLeft(), corner);
    }

private slots:
    void init() { Dialog::lastTouch = QPoint(-200, -200); }

    void calibratesTheWindowsScreen_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<QRect>("screen");
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        QTest::newRow("window on the first screen") << QPoint(770, 212) << left;
        QTest::newRow("window on the second screen") << QPoint(2370, 191) << right;
        QTest::newRow("corner on the left edge of the second: the last screen") << QPoint(1920, 300) << right;
        QTest::newRow("corner off every screen: the last screen") << QPoint(4000, 2000) << right;
    }
    void calibratesTheWindowsScreen()
    {
        QFETCH(QPoint, corner);
        QFETCH(QRect, screen);
        FormFixture f(calibrationSettings());
        f.host.hidBackend.addController(64);
        Form &form = f.make();
        showAt(form, corner);
        if (QTest::currentTestFailed())
            return;

        ModalBoxes boxes;
        QList<QPoint> drawn;
        DialogDriver driver([&](Dialog &d) {
            drawn = calibration::targetPixels(5, 2, d.width(), d.height());
            for (const QPoint &t : drawn)
                tapAt(d, t);
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        QVERIFY(driver.fullScreen);
        QCOMPARE(driver.geometry, screen);
        QCOMPARE(drawn.size(), 5);
        for (int k = 0; k < 5; ++k)
            QCOMPARE(form.measuredPoints[size_t(k)],
                     calibration::toDeviceUnits(drawn[k], screen.width(), screen.height()));
        if (screen.width() == 1280)
            QCOMPARE(form.measuredPoints[0], QPointF(614, 612)); // (192, 153) against 1280 x 1024
        QCOMPARE(f.host.hidBackend.allReports().size(), size_t(2));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
    }

    // A change of the dialog's own screen ends the run as Escape does: its layout and its scale no
    // longer fit. Another screen may change freely.
    void aScreenChangeDuringTheRun_data()
    {
        QTest::addColumn<int>("changed"); // index of the screen that changes; the dialog is on 1
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("tapsBefore");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the dialog's screen shrinks to 800 x 600") << 1 << QRect(1920, 0, 800, 600) << 2 << true;
        QTest::newRow("the dialog's screen grows, all targets taken") << 1 << QRect(1920, 0, 2560, 1440) << 5 << true;
        QTest::newRow("the dialog's screen moves, at once") << 1 << QRect(1920, 56, 1280, 1024) << 0 << true;
        QTest::newRow("the other screen changes") << 0 << QRect(0, 0, 800, 600) << 2 << false;
    }
    void aScreenChangeDuringTheRun()
    {
        QFETCH(int, changed);
        QFETCH(QRect, geometry);
        QFETCH(int, tapsBefore);
        QFETCH(bool, ends);
        FormFixture f(calibrationSettings());
        f.host.hidBackend.addController(64);
        showAt(f.make(), QPoint(2370, 191));
        if (QTest::currentTestFailed())
            return;
        QScreen *screen = QGuiApplication::screens().at(changed);
        const QRect before = screen->geometry();
        const auto restore = qScopeGuard([&] { reconfigure(screen, before); });

        ModalBoxes boxes;
        bool openAfterChange = false;
        DialogDriver driver([&](Dialog &d) {
            const QList<QPoint> drawn = calibration::targetPixels(5, 2, d.width(), d.height());
            for (int k = 0; k < tapsBefore; ++k)
                tapAt(d, drawn[k]);
            reconfigure(screen, geometry);
            QCOMPARE(screen->geometry(), geometry);
            openAfterChange = d.isVisible();
            if (!openAfterChange)
                return;
            for (int k = tapsBefore; k < 5; ++k)
                tapAt(d, drawn[k]);
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QCOMPARE(driver.geometry, QRect(1920, 0, 1280, 1024));
        QVERIFY(!driver.scriptLeftItOpen);
        QCOMPARE(openAfterChange, !ends);
        const auto &reports = f.host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0], wire(packets::startCalibration()));
        if (ends) {
            QCOMPARE(reports[1], wire(packets::cancelCalibration()));
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has not been updated!")});
            QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        } else {
            QCOMPARE(hexOf(reports[1], 3), QByteArray("06 55 66")); // WriteCalibration
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        }
        QCOMPARE(f.host.hidBackend.openHandles(), 0);
    }
};

QTEST_MAIN(TestCalibrationTwoScreens)
#include "tst_calibration_two_screens.moc"
