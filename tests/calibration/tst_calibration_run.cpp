#include "CalibrationDriver.h"

#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"
#include "controller/Packets.h"
#include "platform/hid/OverlappedWrite.h"

#include "LogCapture.h"
#include "SimulatedFrame.h"

#include <QFileInfo>

Q_DECLARE_METATYPE(std::vector<int>)

class TestCalibrationRun : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;

    void clickCalibrate(const char *button) { QTest::mouseClick(f->button(button), Qt::LeftButton); }

    // A run left in calibration mode ends with CancelCalibration, one warning, and the controller
    // closed only after that box.
    void expectCancelled(const DialogDriver &driver, const ModalBoxes &boxes, const BoxWatch &watch,
                         int handlesDuringDialog)
    {
        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        const auto &reports = f->host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0], wire(packets::startCalibration()));
        QCOMPARE(reports[1], wire(packets::cancelCalibration()));
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Calibration has not been updated!"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QVERIFY(handlesDuringDialog > 0);
        QCOMPARE(watch.openHandles, std::vector<int>{handlesDuringDialog});
        QCOMPARE(f->host.hidBackend.openHandles(), 0);
    }

private slots:
    void init()
    {
        f = std::make_unique<FormFixture>(calibrationSettings());
    }
    void cleanup() { f.reset(); }

    // A plain tap counts by its press; a touch that moves counts by its inner samples, so a press and
    // lift-off off the target do not matter when the finger rests on it in between.
    void fivePointTapsOnTheDrawnTargets_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::newRow("taps") << false;
        QTest::newRow("touches resting on the target") << true;
    }
    void fivePointTapsOnTheDrawnTargets()
    {
        QFETCH(bool, moving);
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        BoxWatch watch(f->host.hidBackend);
        int handlesDuringDialog = -1;
        size_t reportsBeforeTouches = 0;
        DialogDriver driver([&](Dialog &d) {
            handlesDuringDialog = f->host.hidBackend.openHandles();
            reportsBeforeTouches = f->host.hidBackend.allReports().size();
            for (const QPoint &t : FiveTargets) {
                if (moving) {
                    QTest::mousePress(&d, Qt::LeftButton, Qt::NoModifier, t + QPoint(9, -12));
                    QTest::mouseMove(&d, t);
                    QTest::mouseRelease(&d, Qt::LeftButton, Qt::NoModifier, t + QPoint(-14, 7));
                } else {
                    tapAt(d, t);
                }
            }
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        clickCalibrate("pushButton_cali_5_2");

        QCOMPARE(driver.dialogsSeen, 1); // found as the application's modal window
        QVERIFY(driver.fullScreen);
        QCOMPARE(driver.geometry, QRect(0, 0, 1920, 1080));
        QVERIFY(!driver.scriptLeftItOpen);
        QVERIFY(handlesDuringDialog > 0); // the controller stays open while the user touches
        QCOMPARE(reportsBeforeTouches, size_t(1));

        const auto &reports = f->host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0], wire(packets::startCalibration()));
        QCOMPARE(hexOf(reports[1], 16), QByteArray("06 55 66 00 10 00 00 00 00 00 00 00 10 00 00 FF"));
        QCOMPARE(reports[1].mid(16), QByteArray(48, '\0'));

        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("OK"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Calibration has been updated."));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.seen[0].buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(watch.openHandles, std::vector<int>{handlesDuringDialog}); // still open while the box is up
        QCOMPARE(f->host.hidBackend.openHandles(), 0);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // One screen that is the whole desktop already gets the frame's touches: nothing is mapped, no
    // watch made for one frame, no file written. A screen that is only part of the desktop is mapped.
    void oneScreenMapsOnlyWhenNotTheWholeDesktop_data()
    {
        QTest::addColumn<QSize>("desktop");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("the whole desktop") << QSize(1920, 1080) << false;
        QTest::newRow("part of a larger desktop") << QSize(3840, 1080) << true;
    }
    void oneScreenMapsOnlyWhenNotTheWholeDesktop()
    {
        QFETCH(QSize, desktop);
        QFETCH(bool, mapped);
        f->host.hidBackend.addController(64).serial = "A1B2";
        f->shell.desktop = desktop;
        f->makeShown();
        ModalBoxes boxes;
        DialogDriver driver(tapThenSave(FiveTargets));
        clickCalibrate("pushButton_cali_5_2");
        QCOMPARE(driver.dialogsSeen, 1);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        QCOMPARE(f->host.mappingCalls.size(), size_t(mapped ? 1 : 0));
        QCOMPARE(f->host.touchWatches.size(), size_t(mapped ? 1 : 0));
        QCOMPARE(QFileInfo::exists(f->host.frameScreensPath()), mapped);
        QVERIFY(QFileInfo::exists(QFileInfo(f->host.frameScreensPath()).path()) == mapped);
    }

    void sixteenPointTakesSixteenTouches()
    {
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        bool saveHiddenAfterFifteen = false;
        DialogDriver driver([&](Dialog &d) {
            const QList<QPoint> targets = calibration::targetPixels(16, 1, d.width(), d.height());
            for (int i = 0; i < 15; ++i)
                tapAt(d, targets[i]);
            saveHiddenAfterFifteen = dialogButton(d, "pushButton_Save")->isHidden();
            tapAt(d, targets[15]);
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        clickCalibrate("pushButton_cali_16_2");

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        QVERIFY(saveHiddenAfterFifteen);
        const auto &reports = f->host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0], wire(packets::startCalibration()));
        // Touch k landed on target k, and the fit over the sixteen pairs is what went out.
        const QList<QPoint> drawn = calibration::targetPixels(16, 1, 1920, 1080);
        const auto &measured = f->form->measuredPoints;
        for (int k = 0; k < 16; ++k)
            QCOMPARE(measured[size_t(k)], calibration::toDeviceUnits(drawn[k], 1920, 1080));
        QCOMPARE(measured[15], QPointF(96 * 4096 / 1920, 1026 * 4096 / 1080));
        calibration::AffineMap map;
        calibration::fitAffine(calibration::sixteenPointTargets.data(), measured.data(), 16, map.a, map.b, map.c, map.d,
                               map.e, map.f);
        QCOMPARE(reports[1], wire(packets::writeCalibration(map)));
        // The outer targets lose less to truncation than the inner ones, so the slope is a hair below
        // 1 and a and e truncate to 0x0FFF.
        QCOMPARE(hexOf(reports[1], 16), QByteArray("06 55 66 FF 0F 00 00 00 00 00 00 FF 0F 00 00 FF"));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        QCOMPARE(f->host.hidBackend.openHandles(), 0);
    }

    void leavingWithoutSaving_data()
    {
        QTest::addColumn<int>("taps");
        QTest::addColumn<bool>("escape");
        QTest::newRow("Exit without Saving after all targets") << 5 << false;
        QTest::newRow("Escape after all targets") << 5 << true;
        QTest::newRow("Escape after one target") << 1 << true;
        QTest::newRow("Escape at once") << 0 << true;
    }
    void leavingWithoutSaving()
    {
        QFETCH(int, taps);
        QFETCH(bool, escape);
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        BoxWatch watch(f->host.hidBackend);
        int handlesDuringDialog = -1;
        DialogDriver driver([&](Dialog &d) {
            handlesDuringDialog = f->host.hidBackend.openHandles();
            for (int i = 0; i < taps; ++i)
                tapAt(d, FiveTargets[i]);
            if (escape)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                QTest::mouseClick(dialogButton(d, "pushButton_NotSave"), Qt::LeftButton);
        });
        clickCalibrate("pushButton_cali_5_2");

        expectCancelled(driver, boxes, watch, handlesDuringDialog);
    }

    // Touches that span no plane, or so small a patch that the map would not fit its fields: the
    // controller is taken out of calibration mode instead of being given a broken map, and only start
    // and cancel go out.
    void unusableTouchesAreRefused_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<QList<QPoint>>("touches");
        QTest::newRow("on one line") << 5 << QList<QPoint>{{300, 540}, {600, 540}, {900, 540}, {1200, 540}, {1500, 540}};
        QTest::newRow("on a diagonal")
            << 5 << QList<QPoint>{{150, 135}, {300, 270}, {450, 405}, {600, 540}, {750, 675}};
        // A frame whose vertical axis is dead: once written as a map that sent every touch to row 0.
        QTest::newRow("a dead vertical axis")
            << 5 << QList<QPoint>{{1269, 657}, {731, 657}, {1247, 657}, {1771, 657}, {1496, 657}};
        QTest::newRow("in one small patch")
            << 5 << QList<QPoint>{{288, 162}, {304, 162}, {304, 178}, {288, 178}, {288, 194}};
        // Generated, as frames with a dead or stuck axis give them.
        const struct {
            const char *name;
            simulated::Line line;
            bool withinAPixel;
            int pointCount;
        } generated[] = {{"generated: dead axis, 5 points", simulated::Line::DeadAxis, false, 5},
                         {"generated: dead axis within a pixel, 16 points", simulated::Line::DeadAxis, true, 16},
                         {"generated: one row within a pixel, 5 points", simulated::Line::Horizontal, true, 5},
                         {"generated: slanted within a pixel, 16 points", simulated::Line::Slanted, true, 16}};
        simulated::Random random(4211);
        for (const auto &g : generated) {
            // The dialog takes a touch near the one before it as a repeat; a user would tap elsewhere.
            QList<QPoint> taps;
            do {
                taps.clear();
                for (const QPointF &p :
                     simulated::touchesOnALine(g.line, g.withinAPixel, QSize(1920, 1080), g.pointCount, random))
                    taps << p.toPoint();
            } while (simulated::hasRepeat(taps));
            QTest::newRow(g.name) << g.pointCount << taps;
        }
    }
    void unusableTouchesAreRefused()
    {
        QFETCH(int, pointCount);
        QFETCH(QList<QPoint>, touches);
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        BoxWatch watch(f->host.hidBackend);
        int handlesDuringDialog = -1;
        DialogDriver driver([&](Dialog &d) {
            handlesDuringDialog = f->host.hidBackend.openHandles();
            tapThenSave(touches)(d);
        });
        clickCalibrate(pointCount == 5 ? "pushButton_cali_5_2" : "pushButton_cali_16_2");

        expectCancelled(driver, boxes, watch, handlesDuringDialog);
    }

    // One touch far from where the others put it bends the whole map: the run is refused and the log
    // names the touch and its distance.
    void aMisplacedTouchIsRefused_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<int>("misplaced");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QString>("logged");
        // A palm at (950, 799) took target 2 at (1602, 157) in a real run. The two right-hand corners of
        // the 5-point layout are foreseen from each other and the left column alike, so the fit shows
        // an error of either at both; the log names the one it shows worst.
        QTest::newRow("5 points: target 2 taken by a palm")
            << 5 << 1 << QPoint(950, 799) - QPoint(1632, 162)
            << "touch 3 of 5 lies 481.3 mm from where the others put it (the limit is 14.5 mm)";
        // The offscreen screen has 100 dpi: 60 px are 15.2 mm.
        QTest::newRow("5 points: target 3 touched 60 px below")
            << 5 << 2 << QPoint(0, 60) << "touch 2 of 5 lies 15.3 mm from where the others put it (the limit is 14.5 mm)";
        QTest::newRow("5 points: target 5 touched 60 px to the right")
            << 5 << 4 << QPoint(60, 0) << "touch 5 of 5 lies 15.2 mm from where the others put it (the limit is 14.5 mm)";
        QTest::newRow("16 points: target 11 touched 60 px off")
            << 16 << 10 << QPoint(36, 48) << "touch 11 of 16 lies 15.3 mm from where the others put it (the limit is 14.5 mm)";
    }
    void aMisplacedTouchIsRefused()
    {
        QFETCH(int, pointCount);
        QFETCH(int, misplaced);
        QFETCH(QPoint, offset);
        QFETCH(QString, logged);
        QList<QPoint> taps = calibration::targetPixels(pointCount, pointCount == 5 ? 2 : 1, 1920, 1080);
        taps[misplaced] += offset;
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        BoxWatch watch(f->host.hidBackend);
        int handlesDuringDialog = -1;
        LogCapture log("velmira.calibration");
        DialogDriver driver([&](Dialog &d) {
            handlesDuringDialog = f->host.hidBackend.openHandles();
            tapThenSave(taps)(d);
        });
        clickCalibrate(pointCount == 5 ? "pushButton_cali_5_2" : "pushButton_cali_16_2");

        expectCancelled(driver, boxes, watch, handlesDuringDialog);
        const QStringList refusals = log.lines.filter(QStringLiteral("Calibration refused"));
        QCOMPARE(refusals, QStringList{QStringLiteral("velmira.calibration: Calibration refused: ") + logged});
    }

    // Taps 9 px (2.3 mm) off in the pattern that puts a right-hand corner of the 5-point layout farthest
    // from where the others put it (12.9 mm): an ordinary hand, written.
    void alternatingTapsAreWritten()
    {
        QList<QPoint> taps = calibration::targetPixels(5, 2, 1920, 1080);
        const QPoint offsets[] = {{-9, -9}, {9, 9}, {-9, -9}, {9, 9}, {0, 0}};
        for (int i = 0; i < 5; ++i)
            taps[i] += offsets[i];
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        LogCapture log("velmira.calibration");
        DialogDriver driver(tapThenSave(taps));
        clickCalibrate("pushButton_cali_5_2");

        QCOMPARE(driver.dialogsSeen, 1);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        QCOMPARE(log.lines.filter(QStringLiteral("Calibration refused")), QStringList());
    }

    // Frames of real installations through the whole run: start and the fit of the touches on the
    // wire, and the map the controller takes from it puts every target back where it was drawn, up to
    // the error of the touches and the rounding.
    void realisticFramesAreWritten_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<double>("noise");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("5 points, touches off by up to 10 px") << 5 << 10.0 << quint32(11);
        QTest::newRow("5 points, exact touches") << 5 << 0.0 << quint32(12);
        QTest::newRow("16 points, touches off by up to 10 px") << 16 << 10.0 << quint32(13);
        QTest::newRow("16 points, exact touches") << 16 << 0.0 << quint32(14);
    }
    void realisticFramesAreWritten()
    {
        QFETCH(int, pointCount);
        QFETCH(double, noise);
        QFETCH(quint32, seed);
        const QSize screen(1920, 1080);
        const int layoutMode = pointCount == 5 ? 2 : 1;
        simulated::Random random(seed);
        const simulated::Frame frame = simulated::realisticFrame(random, screen);
        const QList<QPoint> taps = simulated::tapsOnTargets(frame, screen, pointCount, layoutMode, random, noise);
        QVERIFY(!simulated::hasRepeat(taps));
        f->host.hidBackend.addController(64);
        f->makeShown();
        ModalBoxes boxes;
        DialogDriver driver(tapThenSave(taps));
        clickCalibrate(pointCount == 5 ? "pushButton_cali_5_2" : "pushButton_cali_16_2");

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        const auto &reports = f->host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0], wire(packets::startCalibration()));
        const QPointF *targets =
            pointCount == 5 ? calibration::fivePointTargets.data() : calibration::sixteenPointTargets.data();
        calibration::AffineMap map;
        calibration::fitAffine(targets, f->form->measuredPoints.data(), pointCount, map.a, map.b, map.c, map.d, map.e,
                               map.f);
        QCOMPARE(reports[1], wire(packets::writeCalibration(map)));

        const std::optional<calibration::AffineMap> written = simulated::writtenMap(reports[1]);
        QVERIFY(written);
        const QList<QPoint> drawn = calibration::targetPixels(pointCount, layoutMode, screen.width(), screen.height());
        double worst = 0;
        for (const QPoint &target : drawn) {
            const QPointF raw = frame.reported(target, screen);
            const QPointF out = (*written)(QPointF(raw.x() * 4096 / screen.width(), raw.y() * 4096 / screen.height()));
            const QPointF pixel(out.x() * screen.width() / 4096, out.y() * screen.height() / 4096);
            worst = std::max(worst, std::hypot(pixel.x() - target.x(), pixel.y() - target.y()));
        }
        // A touch is off by up to hypot(noise, noise); the fit can carry up to about twice that to a
        // target. Exact touches lose only the rounding of pixels, device units and fields.
        QVERIFY2(worst <= 2 * std::hypot(noise, noise) + 2, qPrintable(QStringLiteral("a target lands %1 px off; written %2")
                                                   .arg(worst)
                                                   .arg(QString::fromLatin1(hexOf(reports[1], 16)))));
    }

    void noControllerShowsNoDialog()
    {
        f->makeShown();
        ModalBoxes boxes;
        DialogDriver driver([](Dialog &d) { d.reject(); });
        clickCalibrate("pushButton_cali_16_2");

        QCOMPARE(driver.dialogsSeen, 0);
        QVERIFY(f->host.hidBackend.allReports().empty());
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("No device found, please check connection!"));
    }

    void startRefusedShowsNoDialog()
    {
        f->host.hidBackend.addController(64).writeFails = true;
        f->makeShown();
        ModalBoxes boxes;
        DialogDriver driver([](Dialog &d) { d.reject(); });
        clickCalibrate("pushButton_cali_5_2");

        QCOMPARE(driver.dialogsSeen, 0);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("No device found, please check connection!")});
        QCOMPARE(f->host.hidBackend.openHandles(), 0);
    }

    // A failed WriteCalibration is followed by one CancelCalibration, whatever comes of it, so a
    // controller that is still listening leaves calibration mode; then the warning, then the close.
    void writeFailureIsCancelled_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<std::vector<int>>("lost");
        QTest::addColumn<int>("onTheWire");
        QTest::newRow("controller gone after the start") << "lost" << std::vector<int>{1, 2} << 1;
        QTest::newRow("only the write lost") << "lost" << std::vector<int>{1} << 2;
        // The system counts 10 of the write's 64 bytes: a cut report is a failed write.
        QTest::newRow("the write cut short") << "cut" << std::vector<int>{1} << 2;
        // The frame never takes the write: it is given up after the bound, as any failed write.
        QTest::newRow("the write never completes") << "stuck" << std::vector<int>{1} << 2;
    }
    void writeFailureIsCancelled()
    {
        QFETCH(QString, fault);
        QFETCH(std::vector<int>, lost);
        QFETCH(int, onTheWire);
        platform::FakeHidInterface &iface = f->host.hidBackend.addController(64);
        if (fault == "lost")
            iface.lostWrites = lost;
        for (int n : lost) {
            if (fault == "cut")
                iface.cutWrites[n] = 10;
            if (fault == "stuck")
                iface.stuckWrites.push_back(n);
        }
        f->makeShown();
        ModalBoxes boxes;
        BoxWatch watch(f->host.hidBackend);
        DialogDriver driver(tapThenSave(FiveTargets));
        clickCalibrate("pushButton_cali_5_2");

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        const auto &tried = f->host.hidBackend.allAttempts();
        QCOMPARE(tried.size(), size_t(3));
        QCOMPARE(tried[0], wire(packets::startCalibration()));
        QCOMPARE(hexOf(tried[1], 16), QByteArray("06 55 66 00 10 00 00 00 00 00 00 00 10 00 00 FF"));
        QCOMPARE(tried[2], wire(packets::cancelCalibration()));
        const auto &reports = f->host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(onTheWire));
        QCOMPARE(reports.back(), onTheWire == 1 ? wire(packets::startCalibration()) : wire(packets::cancelCalibration()));
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Calibration has not been updated!"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(watch.writesTried, std::vector<int>{3}); // the cancel was tried before the box came up
        QCOMPARE(watch.openHandles.size(), size_t(1));
        QVERIFY(watch.openHandles[0] > 0);
        QCOMPARE(f->host.hidBackend.openHandles(), 0);
        QCOMPARE(f->host.hidBackend.writeWaits,
                 fault == "stuck" ? std::vector<int>{platform::WriteBoundMs} : std::vector<int>{});
    }

    // What each frame of a desk received, one word per report: start, cancel, write (the identity
    // map that exact taps on the drawn targets give), or what else.
    QStringList receivedByEachFrame(int frames) const
    {
        QStringList each;
        for (int i = 0; i < frames; ++i) {
            QStringList words;
            for (const QByteArray &report : f->host.hidBackend.interfaces[size_t(i)].reports) {
                if (report == wire(packets::startCalibration()))
                    words << "start";
                else if (report == wire(packets::cancelCalibration()))
                    words << "cancel";
                else if (hexOf(report, 16) == "06 55 66 00 10 00 00 00 00 00 00 00 10 00 00 FF")
                    words << "write";
                else
                    words << QString::fromLatin1(hexOf(report, 16));
            }
            each << words.join(' ');
        }
        return each;
    }

    // A desk of identical frames (same IDs, serials differing): every frame enters calibration mode,
    // the frame the touches come from gets the map, every other one leaves calibration mode with the
    // calibration it had. A touch from another frame takes no target; a run that ends without a map,
    // or whose frame the system cannot tell, leaves every frame as it was.
    void severalFramesTheTouchesChoose_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("touched");   // the frame of the five taps on the targets; -1: not told
        QTest::addColumn<int>("strayFrom"); // a frame that is touched before the third target, -1: none
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("box");
        const QString updated = "Calibration has been updated.", notUpdated = "Calibration has not been updated!";
        QTest::newRow("one frame, as ever") << 1 << 0 << -1 << "save" << QStringList{"start write"} << updated;
        QTest::newRow("two frames, the first touched")
            << 2 << 0 << -1 << "save" << QStringList{"start write", "start cancel"} << updated;
        QTest::newRow("two frames, the second touched")
            << 2 << 1 << -1 << "save" << QStringList{"start cancel", "start write"} << updated;
        QTest::newRow("three frames, the first touched")
            << 3 << 0 << -1 << "save" << QStringList{"start write", "start cancel", "start cancel"} << updated;
        QTest::newRow("three frames, the middle touched")
            << 3 << 1 << -1 << "save" << QStringList{"start cancel", "start write", "start cancel"} << updated;
        QTest::newRow("three frames, the last touched")
            << 3 << 2 << -1 << "save" << QStringList{"start cancel", "start cancel", "start write"} << updated;
        QTest::newRow("a touch from the wrong frame mid-run")
            << 2 << 1 << 0 << "save" << QStringList{"start cancel", "start write"} << updated;
        QTest::newRow("three frames, a touch from the wrong frame mid-run")
            << 3 << 0 << 2 << "save" << QStringList{"start write", "start cancel", "start cancel"} << updated;
        QTest::newRow("two frames, Escape")
            << 2 << 1 << -1 << "escape" << QStringList{"start cancel", "start cancel"} << notUpdated;
        QTest::newRow("three frames, Escape at once")
            << 3 << 1 << -1 << "escape at once" << QStringList{"start cancel", "start cancel", "start cancel"} << notUpdated;
        QTest::newRow("two frames, a refused run")
            << 2 << 0 << -1 << "misplaced" << QStringList{"start cancel", "start cancel"} << notUpdated;
        QTest::newRow("two frames, the write fails")
            << 2 << 1 << -1 << "write fails" << QStringList{"start cancel", "start cancel"} << notUpdated;
        QTest::newRow("two frames, the system cannot tell")
            << 2 << -1 << -1 << "save" << QStringList{"start cancel", "start cancel"} << notUpdated;
    }
    void severalFramesTheTouchesChoose()
    {
        QFETCH(int, frames);
        QFETCH(int, touched);
        QFETCH(int, strayFrom);
        QFETCH(QString, ending);
        QFETCH(QStringList, received);
        QFETCH(QString, box);
        platform::FakePlatform &host = f->host;
        for (int i = 0; i < frames; ++i)
            host.hidBackend.addController(64).serial = QStringLiteral("SER-%1").arg(i);
        if (ending == "write fails")
            host.hidBackend.interfaces[size_t(touched)].lostWrites = {1};
        host.touchSourcesKnown = touched >= 0;
        f->makeShown();
        ModalBoxes boxes;
        LogCapture log("velmira.calibration");
        const auto touchFrom = [&host](int frame) { host.touchingFrame = host.hidBackend.interfaces[size_t(frame)].path; };
        DialogDriver driver([&](Dialog &d) {
            if (ending == "escape at once") {
                QTest::keyClick(&d, Qt::Key_Escape);
                return;
            }
            for (int k = 0; k < FiveTargets.size(); ++k) {
                if (k == 2 && strayFrom >= 0) {
                    touchFrom(strayFrom);
                    tapAt(d, QPoint(1000, 700));
                }
                touchFrom(std::max(touched, 0));
                tapAt(d, FiveTargets[k] + (ending == "misplaced" && k == 4 ? QPoint(0, 300) : QPoint()));
            }
            if (ending == "escape")
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        clickCalibrate("pushButton_cali_5_2");

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        QCOMPARE(receivedByEachFrame(frames), received);
        QCOMPARE(boxes.texts(), QStringList{box});
        QCOMPARE(host.hidBackend.openHandles(), 0);
        // One frame is not watched at all; several are, all of them.
        QCOMPARE(host.touchWatches.size(), size_t(frames > 1 ? 1 : 0));
        const QStringList written = log.lines.filter("written to the controller");
        if (box != QLatin1String("Calibration has been updated.")) {
            QCOMPARE(written, QStringList());
        } else {
            QCOMPARE(written.size(), 1);
            // The line names the frame as velmira-touch --device takes it, and only with several.
            const QString device = QStringLiteral("velmira-touch --device SER-%1 write ").arg(touched);
            QCOMPARE(written[0].contains(device), frames > 1);
            QCOMPARE(written[0].contains("velmira-touch write "), frames == 1);
        }
        if (touched < 0)
            QCOMPARE(log.lines.filter("Calibration refused").size(), 1);
    }

    // After a calibration here, Remove Calibration and the touch mode act on the frame whose touches
    // land on the window's screen; before any, on every frame. The box says how many frames they reached.
    void otherButtonsActOnTheScreensFrame_data()
    {
        QTest::addColumn<int>("calibrated"); // the frame calibrated on the window's screen first; -1: none
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("box");
        QTest::newRow("clear, nothing calibrated") << -1 << "pushButton_Clear" << QStringList{"06 55 88 FF", "06 55 88 FF"}
                                                   << "Calibration has been cleared successfully! It reached 2 of the 2 frames.";
        QTest::newRow("clear, after the second was calibrated")
            << 1 << "pushButton_Clear" << QStringList{"", "06 55 88 FF"}
            << "Calibration has been cleared successfully! It reached the frame of this screen (SER-1), one of the 2 frames.";
        QTest::newRow("touch mode, nothing calibrated") << -1 << "pushButton_Change" << QStringList{"06 55 22 11", "06 55 22 11"}
                                                        << "Changed to single touch. It reached 2 of the 2 frames.";
        QTest::newRow("touch mode, after the first was calibrated")
            << 0 << "pushButton_Change" << QStringList{"06 55 22 11", ""}
            << "Changed to single touch. It reached the frame of this screen (SER-0), one of the 2 frames.";
    }
    void otherButtonsActOnTheScreensFrame()
    {
        QFETCH(int, calibrated);
        QFETCH(QString, button);
        QFETCH(QStringList, received);
        QFETCH(QString, box);
        platform::FakePlatform &host = f->host;
        for (int i = 0; i < 2; ++i)
            host.hidBackend.addController(64).serial = QStringLiteral("SER-%1").arg(i);
        f->makeShown();
        ModalBoxes boxes;
        if (calibrated >= 0) {
            host.touchingFrame = host.hidBackend.interfaces[size_t(calibrated)].path;
            DialogDriver driver(tapThenSave(FiveTargets));
            clickCalibrate("pushButton_cali_5_2");
            QCOMPARE(boxes.texts(), QStringList{"Calibration has been updated."});
            for (platform::FakeHidInterface &iface : host.hidBackend.interfaces)
                iface.reports.clear();
        }
        QTest::mouseClick(f->button(qPrintable(button)), Qt::LeftButton);
        QStringList got;
        for (const platform::FakeHidInterface &iface : host.hidBackend.interfaces)
            got << (iface.reports.empty() ? QString() : QString::fromLatin1(hexOf(iface.reports.back(), 4)));
        QCOMPARE(got, received);
        QCOMPARE(boxes.texts().last(), box);
        QCOMPARE(host.hidBackend.openHandles(), 0);
    }
};

QTEST_MAIN(TestCalibrationRun)
#include "tst_calibration_run.moc"
