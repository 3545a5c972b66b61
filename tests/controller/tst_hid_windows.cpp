#include "ModalBoxes.h"

#include "mainwindow/Form.h"
#include "platform/FakePlatform.h"
#include "platform/WindowsHidBackend.h"

#include <QTest>

namespace {

// The fake system, but with the real SetupAPI walk and HID class calls.
class SetupApiPlatform : public platform::FakePlatform {
public:
    platform::WindowsHidBackend backend;
    platform::HidBackend &hid() override { return backend; }
};

} // namespace

// The commands on the system's real device list with no frame in it.
class TestHidWindows : public QObject {
    Q_OBJECT

private slots:
    // Every interface the walk lists is a device path that opens for a query of its attributes; none
    // may be a frame, or a test would talk to real hardware.
    void walkListsOpenableInterfacesAndNoFrame()
    {
        platform::WindowsHidBackend backend;
        for (const QString &path : backend.interfacePaths()) {
            const platform::HidHandle handle = backend.open(path, platform::HidAccess::Query);
            QVERIFY2(handle != platform::InvalidHidHandle, qPrintable(path));
            platform::HidAttributes attributes;
            const bool read = backend.attributes(handle, attributes);
            backend.close(handle);
            QVERIFY2(read, qPrintable(path));
            if (attributes.vendorId == 0x3C5A && attributes.productId == 0x7D12)
                QFAIL("a touch frame is connected: these tests need a system without one");
        }
    }

    void commandsFindNoDevice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Remove Calibration")
            << "pushButton_Clear"
            << QStringList{"Confirm to <b>remove</b> calibration?", "No device found, please check connection!"};
        QTest::newRow("Change to Single Touch")
            << "pushButton_Change" << QStringList{"No device found, please check connection!"};
    }
    void commandsFindNoDevice()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, texts);
        SetupApiPlatform host;
        Form form(host);
        ModalBoxes boxes;
        boxes.answerNext("Yes");
        QTest::mouseClick(form.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(boxes.texts(), texts);
        QCOMPARE(boxes.seen.back().title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen.back().icon, QMessageBox::Warning);
        QVERIFY(host.sleeps.empty()); // nothing was found, so nothing was opened and waited for
    }
};

QTEST_MAIN(TestHidWindows)
#include "tst_hid_windows.moc"
