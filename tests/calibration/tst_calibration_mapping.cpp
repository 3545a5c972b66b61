#include "CalibrationDriver.h"
#include "LogCapture.h"

#include "calibration/FrameScreens.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"
#include "controller/TouchController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>

#include <optional>
#include <utility>

using Outcome = platform::FrameMappingResult::Outcome;

namespace {

const QRect Left(0, 0, 1920, 1080);
const QRect Right(1920, 0, 1280, 1024);

// Shows the window with the top-left corner of its frame at corner.
void showAt(Form &form, QPoint corner)
{
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.move(corner - (form.geometry().topLeft() - form.pos()));
    QCOMPARE(form.geometry().topLeft(), corner);
}

QPoint cornerOn(const QRect &screen) { return screen.topLeft() + QPoint(100, 100); }

controller::FrameIdentity identityOf(const platform::FakeHidInterface &iface)
{
    return {iface.path, iface.path, iface.serial, iface.usbPath};
}

void writeRecord(platform::FakePlatform &host, const QByteArray &content)
{
    const QString path = host.frameScreensPath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
}

// How the frame reports a touch that lands at the fraction landed of the run's screen: mapped onto it,
// the same fraction; mapped over the whole desktop of both screens (3200 pixels wide, the left 1920 and
// the right 1280), the fraction of the desktop that lands there.
using FrameOf = std::function<std::pair<double, double>(QPointF landed)>;
const FrameOf MappedOntoIt = [](QPointF u) { return std::make_pair(u.x(), u.y()); };
FrameOf overTheDesktop(const QRect &screen)
{
    return [screen](QPointF u) {
        return std::make_pair((screen.x() + u.x() * screen.width()) / 3200.0, (screen.y() + u.y() * screen.height()) / 1080.0);
    };
}

} // namespace

Q_DECLARE_METATYPE(FrameOf)

// The frame is mapped onto the screen of the run before its targets appear, the run's touches show
// whether that mapping holds, and the frame's screen is remembered for the next start.
class TestCalibrationMapping : public QObject {
    Q_OBJECT

private slots:
    void mapsTheFrameOntoTheRunsScreenFirst_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("outcome");
        QTest::newRow("left screen, mapped") << Left << "left" << int(Outcome::Mapped);
        QTest::newRow("right screen, mapped") << Right << "right" << int(Outcome::Mapped);
        QTest::newRow("right screen, the desktop refuses: the run goes on") << Right << "right" << int(Outcome::Failed);
        QTest::newRow("right screen, no desktop known: the run goes on") << Right << "right" << int(Outcome::Unsupported);
    }
    void mapsTheFrameOntoTheRunsScreenFirst()
    {
        QFETCH(QRect, screen);
        QFETCH(QString, name);
        QFETCH(int, outcome);
        FormFixture f(calibrationSettings());
        platform::FakeHidInterface &frame = f.host.hidBackend.addController(64);
        frame.serial = "A1B2";
        frame.usbPath = "1-4.2";
        f.host.mappingAnswer = {Outcome(outcome), outcome == int(Outcome::Mapped) ? QString() : "no xinput device of it"};
        showAt(f.make(), cornerOn(screen));
        if (QTest::currentTestFailed())
            return;
        LogCapture log("velmira.mapping");
        ModalBoxes boxes;
        size_t callsAtFirstTarget = 99;
        size_t reportsAtMapping = 99;
        DialogDriver driver([&](Dialog &d) {
            callsAtFirstTarget = f.host.mappingCalls.size();
            for (const QPoint &t : calibration::targetPixels(5, 2, d.width(), d.height())) {
                f.host.framePosition = MappedOntoIt(QPointF(double(t.x()) / d.width(), double(t.y()) / d.height()));
                tapAt(d, t);
            }
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        f.host.hidBackend.onEnumerate = [&](int) { reportsAtMapping = f.host.hidBackend.allReports().size(); };
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QCOMPARE(driver.geometry, screen);
        // One request, before the first target, for the frame and the run's screen among both.
        QCOMPARE(callsAtFirstTarget, size_t(1));
        QCOMPARE(f.host.mappingCalls.size(), size_t(1));
        const auto &call = f.host.mappingCalls[0];
        QCOMPARE(call.frame.path, frame.path);
        QCOMPARE(call.frame.vendorId, quint16(0x3C5A));
        QCOMPARE(call.frame.productId, quint16(0x7D12));
        QCOMPARE(call.frame.location.serial, QStringLiteral("A1B2"));
        QCOMPARE(call.frame.location.usbPath, QStringLiteral("1-4.2"));
        QCOMPARE(call.screen.name, name);
        QCOMPARE(QRect(call.screen.x, call.screen.y, call.screen.width, call.screen.height), screen);
        QCOMPARE(call.screens.size(), size_t(2));
        QCOMPARE(call.screens[1].name, QStringLiteral("right"));
        QCOMPARE(reportsAtMapping, size_t(0)); // nothing sent to the frame before it was mapped
        // The run itself is as it was.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        QCOMPARE(f.host.hidBackend.allReports().size(), size_t(2));
        QCOMPARE(log.lines.filter("calibration: frame A1B2 onto " + name).size(), 1);
        if (outcome != int(Outcome::Mapped))
            QVERIFY2(log.lines.filter("no xinput device of it").size() == 1, qPrintable(log.lines.join('\n')));
        // One frame is watched too, for its own positions.
        QCOMPARE(f.host.touchWatches.size(), size_t(1));
        // The next start finds the frame's screen.
        const std::optional<calibration::StoredScreen> stored =
            calibration::storedScreenOf(f.host.frameScreensPath(), identityOf(frame));
        QVERIFY(stored);
        QCOMPARE(stored->name, name);
    }

    // The frame's own positions against where its touches landed.
    void theTouchesCheckTheMapping_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<FrameOf>("frameOf");
        QTest::addColumn<bool>("told");
        QTest::addColumn<bool>("written");
        QTest::newRow("mapped onto the right screen") << Right << MappedOntoIt << true << true;
        QTest::newRow("over the whole desktop, on the right screen") << Right << overTheDesktop(Right) << true << false;
        QTest::newRow("over the whole desktop, on the left screen") << Left << overTheDesktop(Left) << true << false;
        QTest::newRow("the system cannot tell the frame's positions") << Right << overTheDesktop(Right) << false << true;
    }
    void theTouchesCheckTheMapping()
    {
        QFETCH(QRect, screen);
        QFETCH(FrameOf, frameOf);
        QFETCH(bool, told);
        QFETCH(bool, written);
        FormFixture f(calibrationSettings());
        platform::FakeHidInterface &frame = f.host.hidBackend.addController(64);
        frame.serial = "A1B2";
        showAt(f.make(), cornerOn(screen));
        if (QTest::currentTestFailed())
            return;
        LogCapture log("velmira.calibration");
        ModalBoxes boxes;
        DialogDriver driver([&](Dialog &d) {
            for (const QPoint &t : calibration::targetPixels(5, 2, d.width(), d.height())) {
                if (told)
                    f.host.framePosition = frameOf(QPointF(double(t.x()) / d.width(), double(t.y()) / d.height()));
                tapAt(d, t);
            }
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        const auto &reports = f.host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0], wire(packets::startCalibration()));
        const QString path = f.host.frameScreensPath();
        if (written) {
            QCOMPARE(hexOf(reports[1], 3), QByteArray("06 55 66"));
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
            QVERIFY(QFileInfo::exists(path));
            return;
        }
        // Refused like any unusable run, and both the box and the line say why and what to do.
        QCOMPARE(reports[1], wire(packets::cancelCalibration()));
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        const QString text = boxes.seen[0].text;
        QVERIFY2(text.startsWith("Calibration has not been updated!\n\n"), qPrintable(text));
        QVERIFY(text.contains("not mapped onto this screen"));
        QVERIFY(text.contains("Map the frame onto this screen"));
        const QStringList refused = log.lines.filter("Calibration refused: the frame is not mapped onto this screen");
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused[0].contains("then calibrate again"));
        QVERIFY(log.lines.filter("written to the controller").isEmpty());
        // A frame that is not where the program thinks is not remembered there.
        QVERIFY(!QFileInfo::exists(path));
    }

    // Windows assigns digitizers to monitors itself: the user is told before the targets, and may start
    // that set-up, calibrate anyway or leave.
    void frameAssignedToAnotherMonitor_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("setUpStarts");
        QTest::addColumn<int>("setUps");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QStringList>("later"); // the boxes after the first
        QTest::newRow("Start Set-up") << "Start Set-up" << true << 1 << 0 << QStringList();
        QTest::newRow("Start Set-up, which does not start")
            << "Start Set-up" << false << 1 << 0
            << QStringList{"The touch screen set-up could not be started. MultiDigiMon.exe is missing."};
        QTest::newRow("Calibrate Anyway") << "Calibrate Anyway" << true << 0 << 1
                                          << QStringList{"Calibration has been updated."};
        QTest::newRow("Cancel") << "Cancel" << true << 0 << 0 << QStringList();
    }
    void frameAssignedToAnotherMonitor()
    {
        QFETCH(QString, answer);
        QFETCH(bool, setUpStarts);
        QFETCH(int, setUps);
        QFETCH(int, dialogs);
        QFETCH(QStringList, later);
        FormFixture f(calibrationSettings());
        f.host.hidBackend.addController(64).serial = "A1B2";
        const QString reason = "Windows maps this touch frame onto \\\\.\\DISPLAY1, not onto \\\\.\\DISPLAY2.";
        f.host.mappingAnswer = {Outcome::Elsewhere, reason};
        if (!setUpStarts)
            f.host.touchScreenSetupAnswer = {false, "MultiDigiMon.exe is missing."};
        showAt(f.make(), cornerOn(Right));
        if (QTest::currentTestFailed())
            return;
        ModalBoxes boxes;
        boxes.answerNext(answer);
        DialogDriver driver(tapThenSave(calibration::targetPixels(5, 2, Right.width(), Right.height())));
        std::vector<int> dialogsAtBoxes;
        ShowRecorder<QMessageBox> atBoxes([&](QMessageBox &) { dialogsAtBoxes.push_back(driver.dialogsSeen); }, true);
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QVERIFY(!boxes.seen.empty());
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Velmira Calibration"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QVERIFY2(boxes.seen[0].text.startsWith(reason + "\n\n"), qPrintable(boxes.seen[0].text));
        QStringList buttons = boxes.seen[0].buttons; // in the order of the style's button layout
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Calibrate Anyway", "Cancel", "Start Set-up"}));
        QCOMPARE(boxes.seen[0].defaultButton, QStringLiteral("Start Set-up"));
        QCOMPARE(boxes.texts().mid(1), later);
        QCOMPARE(f.host.touchScreenSetupsStarted, setUps);
        QCOMPARE(driver.dialogsSeen, dialogs);
        QCOMPARE(dialogsAtBoxes.front(), 0); // before the targets
        // Left before the targets: the frame never entered calibration mode.
        QCOMPARE(f.host.hidBackend.allReports().size(), size_t(dialogs ? 2 : 0));
        QCOMPARE(f.host.hidBackend.openHandles(), 0);
    }

    // With several frames the one to map is the one the record or this start's runs put on the screen,
    // or the one left when the others are known to be elsewhere; otherwise the first touch tells it.
    // That touch is asked for again when it shows that it landed elsewhere than the frame put it.
    void severalFramesMapTheOneForThisScreen_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("knownBefore");
        QTest::addColumn<QString>("firstTouch");
        QTest::newRow("the record puts it on this screen") << QByteArray("[serial R2]\noutput=right\n") << true << "";
        QTest::newRow("the other is on the other screen")
            << QByteArray("[serial L1]\noutput=left\n[serial R2]\noutput=gone\n") << true << "";
        QTest::newRow("nothing known: the first touch tells, and landed elsewhere")
            << QByteArray() << false << "elsewhere";
        QTest::newRow("nothing known: the first touch tells, and was mapped already")
            << QByteArray() << false << "mapped";
        QTest::newRow("nothing known: the first touch tells, where is not told")
            << QByteArray() << false << "untold";
    }
    void severalFramesMapTheOneForThisScreen()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, knownBefore);
        QFETCH(QString, firstTouch);
        FormFixture f(calibrationSettings());
        f.host.hidBackend.addController(64).serial = "L1";
        f.host.hidBackend.addController(64).serial = "R2";
        const QString right = f.host.hidBackend.interfaces[1].path;
        if (!record.isEmpty())
            writeRecord(f.host, record);
        showAt(f.make(), cornerOn(Right));
        if (QTest::currentTestFailed())
            return;
        f.host.mappingCalls.clear(); // those of the start
        ModalBoxes boxes;
        size_t callsAtFirstTarget = 99;
        QList<QPoint> drawn;
        DialogDriver driver([&](Dialog &d) {
            callsAtFirstTarget = f.host.mappingCalls.size();
            drawn = calibration::targetPixels(5, 2, d.width(), d.height());
            f.host.touchingFrame = right;
            const auto fraction = [&d](QPoint t) { return QPointF(double(t.x()) / d.width(), double(t.y()) / d.height()); };
            for (int k = 0; k < drawn.size(); ++k) {
                if (firstTouch == "elsewhere" && k == 0)
                    f.host.framePosition = overTheDesktop(Right)(fraction(drawn[0]));
                else if (firstTouch == "untold" && k == 0)
                    f.host.framePosition.reset();
                else
                    f.host.framePosition = MappedOntoIt(fraction(drawn[k]));
                tapAt(d, drawn[k]);
                if (k == 0 && !knownBefore) {
                    QCOMPARE(f.host.mappingCalls.size(), size_t(1));
                    if (firstTouch == "elsewhere") {
                        // Asked for again, now that the frame is mapped.
                        f.host.framePosition = MappedOntoIt(fraction(drawn[0]));
                        tapAt(d, drawn[0] + QPoint(1, 1));
                    }
                }
            }
            QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QCOMPARE(callsAtFirstTarget, size_t(knownBefore ? 1 : 0));
        QCOMPARE(f.host.mappingCalls.size(), size_t(1));
        QCOMPARE(f.host.mappingCalls[0].frame.location.serial, QStringLiteral("R2"));
        QCOMPARE(f.host.mappingCalls[0].screen.name, QStringLiteral("right"));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        // Every point is where its target was touched (the first one again where it was asked again).
        QCOMPARE(f.form->measuredPoints[0], calibration::toDeviceUnits(drawn[0] + (firstTouch == "elsewhere" ? QPoint(1, 1) : QPoint()),
                                                                       Right.width(), Right.height()));
        for (int k = 1; k < 5; ++k)
            QCOMPARE(f.form->measuredPoints[size_t(k)], calibration::toDeviceUnits(drawn[k], Right.width(), Right.height()));
        QCOMPARE(f.host.hidBackend.interfaces[1].reports.size(), size_t(2)); // start, write
        QCOMPARE(f.host.hidBackend.interfaces[0].reports.size(), size_t(2)); // start, cancel
        QCOMPARE(calibration::storedScreenOf(f.host.frameScreensPath(), identityOf(f.host.hidBackend.interfaces[1]))->name,
                 QStringLiteral("right"));
        // This start's run on the screen is known to the next one without the record.
        QVERIFY(QFile::remove(f.host.frameScreensPath()));
        f.host.mappingCalls.clear();
        DialogDriver again(tapThenSave(drawn));
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);
        QCOMPARE(again.dialogsSeen, 1);
        QCOMPARE(f.host.mappingCalls.size(), size_t(1));
        QCOMPARE(f.host.mappingCalls[0].frame.location.serial, QStringLiteral("R2"));
    }

    // Remove Calibration and the touch mode act on the frame the record keeps on the window's screen.
    void otherButtonsActOnTheRecordedFrame_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("toLeft");
        QTest::addColumn<int>("toRight");
        QTest::newRow("right screen") << Right
                                      << "Calibration has been cleared successfully! It reached the frame of this "
                                         "screen (R2), one of the 2 frames."
                                      << 0 << 1;
        QTest::newRow("left screen") << Left
                                     << "Calibration has been cleared successfully! It reached the frame of this "
                                        "screen (L1), one of the 2 frames."
                                     << 1 << 0;
    }
    void otherButtonsActOnTheRecordedFrame()
    {
        QFETCH(QRect, screen);
        QFETCH(QString, box);
        QFETCH(int, toLeft);
        QFETCH(int, toRight);
        FormFixture f(calibrationSettings());
        f.host.hidBackend.addController(64).serial = "L1";
        f.host.hidBackend.addController(64).serial = "R2";
        writeRecord(f.host, "[serial R2]\noutput=right\n[serial L1]\noutput=left\n");
        showAt(f.make(), cornerOn(screen));
        if (QTest::currentTestFailed())
            return;
        ModalBoxes boxes;
        boxes.answerNext("Yes");
        QTest::mouseClick(f.button("pushButton_Clear"), Qt::LeftButton);
        QCOMPARE(boxes.texts().value(1), box);
        QCOMPARE(int(f.host.hidBackend.interfaces[0].reports.size()), toLeft);
        QCOMPARE(int(f.host.hidBackend.interfaces[1].reports.size()), toRight);
    }
};

QTEST_MAIN(TestCalibrationMapping)
#include "tst_calibration_mapping.moc"
