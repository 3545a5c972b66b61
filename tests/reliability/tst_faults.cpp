/*
 * Drives the real form on a fake host with a controller that disappears and with settings files
 * that make no sense. The fixture supplies the host, whose records of sent reports, open handles
 * and autostart writes show what the program did behind its window. In the first test the helpers
 * that operate dialogs and collect message boxes must exist before the click, since the click runs
 * the whole calibration before it returns.
 */
#include "FormFixture.h"
#include "ModalBoxes.h"
#include "CalibrationDriver.h"

#include "controller/Packets.h"

#include <QRandomGenerator>
#include <QTest>

// Bad input from the device, the files and the system, each through the program's real paths: a clear
// outcome, never a crash, a hang or a wrong write.
class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void controllerUnpluggedDuringCalibration()
    {
        FormFixture f(calibrationSettings());
        platform::FakeHidInterface &frame = f.host.hidBackend.addController(64);
        Form &form = f.makeShown();
        ModalBoxes boxes;
        DialogDriver driver([&](Dialog &d) {
            frame.present = false; // pulled out while the targets are up
            tapThenSave(FiveTargets)(d);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        // The start command went out before the unplugging; nothing may follow it, whatever was
        // tapped and saved.
        QCOMPARE(f.host.hidBackend.allReports(), std::vector<QByteArray>{wire(packets::startCalibration())});
        QCOMPARE(boxes.texts(), QStringList{"Calibration has not been updated!"});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        // The handle is closed even though the device behind it is gone.
        QCOMPARE(f.host.hidBackend.openHandles(), 0);
        QVERIFY(form.isVisible());

        // The next command finds no controller and says so, once.
        frame.present = false;
        // Queued before the click, because the question comes up while the click is still being
        // handled.
        boxes.answerNext("Yes");
        QTest::mouseClick(f.button("pushButton_Clear"), Qt::LeftButton);
        QCOMPARE(boxes.texts().last(), QStringLiteral("No device found, please check connection!"));
        QCOMPARE(f.host.hidBackend.allReports().size(), size_t(1));
    }

    void badSettingsFilesStartNormally_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("visibleButtons");
        // A fixed seed gives the same garbage in each run, so a failure can be repeated.
        QRandomGenerator random(20261222);
        QByteArray garbage(64 * 1024, '\0');
        for (char &c : garbage)
            c = char(random.bounded(256));
        QTest::newRow("binary garbage") << garbage << 5;
        // The newline puts [config] on a line of its own. The key after the garbage still counts:
        // 6 buttons instead of 5.
        QTest::newRow("garbage, then the keys") << garbage + "\n[config]\ncaliModeSelect=8\n" << 6;
        QByteArray large;
        const QByteArray line = "junk_key_that_means_nothing=some value that goes on and on\n";
        while (large.size() < 8 * 1024 * 1024)
            large += line;
        QTest::newRow("8 MiB, the keys at the end") << large + "[config]\ncaliModeSelect=136\n" << 7;
        // Both numbers are outside the range of a 32-bit int. The outcome is that of a file
        // without the keys: 5 buttons and tray mode off.
        QTest::newRow("huge numbers") << QByteArray("[config]\nsystray=" + QByteArray(5000, '9') + "\ncaliModeSelect=-99999999999999\n") << 5;
    }
    void badSettingsFilesStartNormally()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, visibleButtons);
        FormFixture f(content);
        Form &form = f.make();
        QCOMPARE(f.visibleCaptions().size(), visibleButtons);
        QCOMPARE(f.button("pushButton_Exit")->text(), QStringLiteral("Exit")); // tray mode stays off
        // Starting writes the autostart state exactly once, and bad settings must not turn it on.
        QCOMPARE(f.host.autostartWrites.size(), size_t(1));
        QVERIFY(!f.host.autostartWrites[0].enabled);
        QCOMPARE(form.pos(), QPoint(770, 212));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
