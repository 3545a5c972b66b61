#include "FakeDesktopShell.h"
#include "FakePlatform.h"
#include "ModalBoxes.h"

#include "mainwindow/Form.h"
#include "FakePlatform.h"
#include "mainwindow/ProgramState.h"
#include "platform/hid/OverlappedWrite.h"
#include "platform/hid/WindowsHidBackend.h"

#include <QElapsedTimer>
#include <QTest>

#include <windows.h>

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

    // Writes on a real overlapped handle: the write end of a pipe whose other end never reads. A write
    // that fits its buffer completes at once; one that does not is given up after the bound, cancelled,
    // and fails with the timeout.
    void pipeWritesAreBounded_data()
    {
        QTest::addColumn<int>("buffer");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("ok");
        QTest::newRow("the pipe takes the report") << 4096 << 64 << true;
        QTest::newRow("nobody takes the report") << 64 << 4096 << false;
    }
    void pipeWritesAreBounded()
    {
        QFETCH(int, buffer);
        QFETCH(int, length);
        QFETCH(bool, ok);
        const std::wstring name = L"\\\\.\\pipe\\velmira-write-bound-" + std::to_wstring(GetCurrentProcessId());
        const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, DWORD(buffer), 0, nullptr);
        QVERIFY(server != INVALID_HANDLE_VALUE);
        const HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                          nullptr);
        QVERIFY(client != INVALID_HANDLE_VALUE);
        platform::WindowsHidBackend backend;
        const QByteArray report(length, '\x06');
        quint32 written = 0xDEAD;
        QElapsedTimer clock;
        clock.start();
        const bool done = backend.write(reinterpret_cast<platform::HidHandle>(client),
                                        reinterpret_cast<const quint8 *>(report.constData()), quint32(length), &written);
        const qint64 took = clock.elapsed();
        const quint32 code = backend.lastError();
        CloseHandle(client);
        CloseHandle(server);
        QCOMPARE(done, ok);
        QCOMPARE(written, ok ? quint32(length) : quint32(0));
        if (ok) {
            QVERIFY2(took < platform::WriteBoundMs, qPrintable(QString::number(took)));
        } else {
            QCOMPARE(code, platform::error::Timeout);
            QVERIFY2(took >= platform::WriteBoundMs - 50 && took < 4 * platform::WriteBoundMs,
                     qPrintable(QString::number(took)));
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
        FakeDesktopShell shell;
        ProgramState state;
        Form form(host, shell, state);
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
