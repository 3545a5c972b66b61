#include "CalibrationDriver.h"

#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

#include <QScopeGuard>
#include <QScreen>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <optional>
#include <utility>

namespace {

// What the windowing system reports when a screen is reconfigured (a new mode, a moved monitor).
void reconfigure(QScreen *screen, const QRect &geometry)
{
    QWindowSystemInterface::handleScreenGeometryChange(screen, geometry, geometry);
    QCoreApplication::processEvents();
}

// A monitor of the test's own, for plugging in and unplugging: the offscreen platform's own screens
// are never unplugged, since it deletes them again at exit. It shares one desktop with every screen
// there is, as the monitors of an X screen do, so a window moves off it as it is, still shown.
class Monitor : public QPlatformScreen {
public:
    explicit Monitor(const QRect &geometry) : m_geometry(geometry) {}
    QRect geometry() const override { return m_geometry; }
    int depth() const override { return 32; }
    QImage::Format format() const override { return QImage::Format_RGB32; }
    QList<QPlatformScreen *> virtualSiblings() const override
    {
        QList<QPlatformScreen *> all;
        for (QScreen *each : QGuiApplication::screens())
            all.append(each->handle());
        return all;
    }

private:
    QRect m_geometry;
};

// Two Monitors plugged in for as long as this lives: the primary screen, and beside it one that may be
// unplugged before. The primary is the test's own too: the offscreen screens do not count a Monitor
// among their siblings, so Qt would neither place a window on one nor move a window from one to
// them as it is.
class PluggedMonitors {
public:
    PluggedMonitors()
        : m_primary(new Monitor(QRect(3200, 0, 1024, 768))), m_unpluggable(new Monitor(QRect(4224, 0, 800, 600)))
    {
        QWindowSystemInterface::handleScreenAdded(m_primary, true);
        QWindowSystemInterface::handleScreenAdded(m_unpluggable);
    }
    ~PluggedMonitors()
    {
        unplug();
        QWindowSystemInterface::handleScreenRemoved(m_primary);
    }
    PluggedMonitors(const PluggedMonitors &) = delete;
    PluggedMonitors &operator=(const PluggedMonitors &) = delete;

    QScreen *unpluggable() const { return m_unpluggable ? m_unpluggable->screen() : nullptr; }
    // Qt deletes the monitor with its screen.
    void unplug()
    {
        if (m_unpluggable)
            QWindowSystemInterface::handleScreenRemoved(std::exchange(m_unpluggable, nullptr));
        QCoreApplication::processEvents();
    }

private:
    Monitor *m_primary;
    Monitor *m_unpluggable;
};

// The unpluggable monitor in the tables below, where the offscreen screens are 0 and 1.
constexpr int Plugged = 2;
// A geometry that stands for the screen being unplugged.
const QRect Unplugged;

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
        QSizeF millimetres;
        DialogDriver driver([&](Dialog &d) {
            millimetres = d.screenMillimetres();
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
        // The touches are judged in the millimetres of the run's own screen (100 dpi on each here, so
        // the two differ by their sizes).
        QCOMPARE(millimetres, QGuiApplication::screenAt(screen.center())->physicalSize());
        QVERIFY(millimetres.width() > 0);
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
    // longer fit. So does unplugging it, after which Qt shows the dialog on another screen. Another
    // screen may change or go freely.
    void aScreenChangeDuringTheRun_data()
    {
        QTest::addColumn<int>("dialogOn"); // index of the screen that holds the window and the dialog
        QTest::addColumn<int>("changed");  // index of the screen that changes
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("tapsBefore");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the dialog's screen shrinks to 800 x 600") << 1 << 1 << QRect(1920, 0, 800, 600) << 2 << true;
        QTest::newRow("the dialog's screen grows, all targets taken")
            << 1 << 1 << QRect(1920, 0, 2560, 1440) << 5 << true;
        QTest::newRow("the dialog's screen moves, at once") << 1 << 1 << QRect(1920, 56, 1280, 1024) << 0 << true;
        QTest::newRow("the other screen changes") << 1 << 0 << QRect(0, 0, 800, 600) << 2 << false;
        QTest::newRow("the dialog's screen is unplugged, at once") << Plugged << Plugged << Unplugged << 0 << true;
        QTest::newRow("the dialog's screen is unplugged, all targets taken")
            << Plugged << Plugged << Unplugged << 5 << true;
        QTest::newRow("another screen is unplugged") << 1 << Plugged << Unplugged << 2 << false;
    }
    void aScreenChangeDuringTheRun()
    {
        QFETCH(int, dialogOn);
        QFETCH(int, changed);
        QFETCH(QRect, geometry);
        QFETCH(int, tapsBefore);
        QFETCH(bool, ends);
        const QList<QScreen *> offscreen = QGuiApplication::screens();
        std::optional<PluggedMonitors> monitors;
        if (dialogOn == Plugged || changed == Plugged)
            monitors.emplace();
        const auto screenOf = [&](int index) {
            return index == Plugged ? monitors->unpluggable() : offscreen.at(index);
        };
        QScreen *home = screenOf(dialogOn);
        const QRect homeGeometry = home->geometry();
        QScreen *screen = screenOf(changed);
        const QRect before = screen->geometry();
        const auto restore = qScopeGuard([&] {
            if (geometry != Unplugged)
                reconfigure(screen, before);
        });
        FormFixture f(calibrationSettings());
        f.host.hidBackend.addController(64);
        showAt(f.make(), homeGeometry.topLeft() + QPoint(100, 100));
        if (QTest::currentTestFailed())
            return;

        ModalBoxes boxes;
        bool openAfterChange = false;
        DialogDriver driver([&](Dialog &d) {
            QCOMPARE(d.windowHandle()->screen(), home);
            const QList<QPoint> drawn = calibration::targetPixels(5, 2, d.width(), d.height());
            for (int k = 0; k < tapsBefore; ++k)
                tapAt(d, drawn[k]);
            if (geometry == Unplugged) {
                monitors->unplug();
                QCOMPARE(QGuiApplication::screens().size(), 3);
            } else {
                reconfigure(screen, geometry);
                QCOMPARE(screen->geometry(), geometry);
            }
            openAfterChange = d.isVisible();
            if (!openAfterChange)
                return;
            for (int k = tapsBefore; k < 5; ++k)
                tapAt(d, drawn[k]);
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QCOMPARE(driver.geometry, homeGeometry);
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
