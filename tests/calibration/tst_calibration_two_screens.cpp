#include "CalibrationDriver.h"

#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

class TestCalibrationTwoScreens : public QObject {
    Q_OBJECT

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
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(corner - (form.geometry().topLeft() - form.pos()));
        QCOMPARE(form.geometry().topLeft(), corner);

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
};

QTEST_MAIN(TestCalibrationTwoScreens)
#include "tst_calibration_two_screens.moc"
