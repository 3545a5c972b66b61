#include "Descriptors.h"
#include "FakeDesktopShell.h"
#include "FakePlatform.h"
#include "FakeSysfs.h"
#include "LogCapture.h"

#include <QPushButton> // before ModalBoxes.h, which uses it

#include "ModalBoxes.h"
#include "Reports.h"

#include "controller/HID.h"
#include "controller/Packets.h"
#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "platform/hid/LinuxHidBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HID_ID holds bus, vendor and product in hex. Vendor and product differ from the frame's, so this
// node must be passed over.
const QByteArray kKeyboardUevent = "HID_ID=0003:0000046D:0000C31C\nHID_NAME=Keyboard\n";
// One collection, page 1 usage 6, without report IDs: 8 input bytes and 1 output byte. Since it
// has an output report of its own, the tests also check that nothing was written to it.
const QByteArray kKeyboardDescriptor = QByteArray::fromHex("05 01 09 06 a1 01 75 08 95 08 81 02 95 01 91 02 c0");

// The vendor and product that the fake frame's nodes report, and the page and usage of the third
// collection of its descriptor.
constexpr int V = 0x3C5A, P = 0x7D12, Page = 0xFF00, Usage = 0;

// The confirmation box comes first, so this text opens each expected list of boxes.
const QString Confirm = QStringLiteral("Confirm to <b>remove</b> calibration?");

// What one click left behind, copied out so that it can be compared after the window and the
// recorders are gone.
struct Clicked {
    QStringList boxes; // texts of the message boxes, in order
    QStringList log;   // lines of the controller's diagnostics
};

// "Remove Calibration", confirmed, in a shown window on the tree; asAUser lets the tree's file
// permissions refuse the program even when the tests run as root.
Clicked clickClear(platform::Platform &host, bool asAUser = false)
{
    // The form is given the host, the shell and the state, so they are declared before it and
    // destroyed after it.
    FakeDesktopShell shell;
    ProgramState state;
    Form form(host, shell, state);
    form.show();
    // QVERIFY contains a plain return and cannot be used in a function that returns a value. The
    // failure is recorded by hand instead, and the empty result ends the helper without a click.
    if (!QTest::qWaitForWindowExposed(&form)) {
        QTest::qFail("main window not exposed", __FILE__, __LINE__);
        return {};
    }
    // Both recorders must exist before the click. They are created after the window is shown,
    // which keeps its start-up out of what the test compares.
    ModalBoxes boxes;
    LogCapture log;
    {
        // The optional lets the permission checks be switched on by a condition yet still end with
        // this block, before the results are gathered.
        std::optional<ScopedPermissionChecks> checks;
        if (asAUser)
            checks.emplace();
        QTest::mouseClick(form.findChild<QPushButton *>("pushButton_Clear"), Qt::LeftButton);
    }
    return {boxes.texts(), log.lines};
}

} // namespace

class TestHidraw : public QObject {
    Q_OBJECT

private slots:
    void listsOneInterfacePerTopLevelCollection()
    {
        FakeSysfs fs;
        // The nodes are added out of order on purpose. The expected list is sorted by number: as
        // plain text, hidraw10 would come before hidraw2.
        fs.addNode("hidraw10", kKeyboardUevent, kKeyboardDescriptor);
        fs.addNode("hidraw2", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        fs.addNode("hidraw3", FakeSysfs::kFrameUevent, QByteArray::fromHex("a1 01")); // unparseable
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        const QString d = fs.dev() + '/';
        // The part after '#' is the index of the top-level collection. The frame has three and
        // gives #0 to #2; hidraw3, whose collection is never closed, is still listed once as #0.
        QCOMPARE(backend.interfacePaths(), QStringList({d + "hidraw2#0", d + "hidraw2#1", d + "hidraw2#2",
                                                        d + "hidraw3#0", d + "hidraw10#0"}));

        // Index 2 is the vendor collection, the last of the frame's three. The handle stands for
        // that collection, so caps() must return its page and lengths and not those of the
        // digitizer or mouse.
        const platform::HidHandle h = backend.open(d + "hidraw2#2", platform::HidAccess::Query);
        QVERIFY(h != platform::InvalidHidHandle);
        platform::HidAttributes a;
        QVERIFY(backend.attributes(h, a));
        QCOMPARE(a.vendorId, quint16(0x3C5A));
        QCOMPARE(a.productId, quint16(0x7D12));
        platform::HidCaps c;
        QVERIFY(backend.caps(h, c));
        QCOMPARE(c.usagePage, quint16(0xFF00));
        QCOMPARE(c.usage, quint16(0));
        // 63 bytes of payload and the ID byte.
        QCOMPARE(c.outputReportByteLength, quint16(64));
        QCOMPARE(c.inputReportByteLength, quint16(64));
        QCOMPARE(c.featureReportByteLength, quint16(0));
        QString product;
        QVERIFY(backend.productString(h, product));
        QCOMPARE(product, QStringLiteral("Velmira Touch Frame"));
        backend.close(h);

        // The node without a usable descriptor has no capabilities, so it matches nothing.
        const platform::HidHandle bad = backend.open(d + "hidraw3#0", platform::HidAccess::Query);
        // Opening succeeds even though the descriptor is unusable; the failure appears when the
        // capabilities are asked for. Callers must therefore check caps() as well as the handle.
        QVERIFY(bad != platform::InvalidHidHandle);
        QVERIFY(!backend.caps(bad, c));
        backend.close(bad);

        // Five interfaces are listed and one matches. The frame's other two collections differ in
        // page, the keyboard in its IDs, and hidraw3 has the right IDs but no capabilities.
        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage), 1);
    }

    // The keyboard takes the lower node number, so a command sent to the first node found would
    // end up in the wrong place and fail the test.
    void clearReachesTheDeviceNode()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", kKeyboardUevent, kKeyboardDescriptor);
        fs.addNode("hidraw1", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        HidrawPlatform host(fs.sys(), fs.dev());
        const Clicked clicked = clickClear(host);

        QCOMPARE(clicked.boxes, QStringList({Confirm, "Calibration has been cleared successfully!"}));
        // The whole content of the node is compared, so a missing, repeated or longer report fails
        // too. toHex(' ') makes a mismatch readable.
        QCOMPARE(fs.written("hidraw1").toHex(' '), expectedReport("065588ff").toHex(' '));
        QCOMPARE(fs.written("hidraw0"), QByteArray());
        // One frame was opened, so one wait is recorded. The host notes the wait in a list, which
        // lets the test check it.
        QCOMPARE(host.sleeps, std::vector<int>{600});
    }

    // Only a collection that declares output report 6 with room for a whole packet is the controller;
    // a vendor collection whose longest output report merely has the same length is not.
    void onlyTheDeclaredReportIsWritten_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QString>("outputReports"); // empty for the controller
        // These two come first, as in the real frame, and put the vendor collection at index 2.
        const QByteArray others = descriptors::digitizer() + descriptors::mouse();
        QTest::newRow("the frame") << others + descriptors::vendor() << QString();
        QTest::newRow("report 5 only") << others + descriptors::vendorReport5Only() << "5 of 63 bytes";
        QTest::newRow("report 6 as input only") << others + descriptors::vendorReport6InputOnly() << "7 of 63 bytes";
        // The longest output report is 63 bytes plus ID, just as on the frame, so the collection's
        // overall length cannot tell them apart. The lengths of the individual reports can: report
        // 6 has 8 bytes where 63 are needed.
        QTest::newRow("a short report 6 beside report 7")
            << others + descriptors::vendorReport6Short() << "6 of 8 bytes, 7 of 63 bytes";
        // Report IDs are global items: a device that uses none has no other collection that sets one.
        QTest::newRow("no report IDs") << descriptors::vendorWithoutReportIds() << "0 of 63 bytes";
    }
    void onlyTheDeclaredReportIsWritten()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QString, outputReports);
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptor);
        // The row without report IDs is the one whose text starts with '0'. Its descriptor holds
        // the vendor collection alone, so the index is 0 there and 2 in the other refused rows.
        const QString vendorPath = fs.dev() + (outputReports.startsWith('0') ? "/hidraw0#0" : "/hidraw0#2");
        HidrawPlatform host(fs.sys(), fs.dev());
        const Clicked clicked = clickClear(host);

        if (outputReports.isEmpty()) {
            QCOMPARE(fs.written("hidraw0").toHex(' '), expectedReport("065588ff").toHex(' '));
            QCOMPARE(clicked.boxes, QStringList({Confirm, "Calibration has been cleared successfully!"}));
            QCOMPARE(clicked.log, QStringList());
        } else {
            // A collection that is turned down must receive no bytes at all. The user sees the
            // ordinary "no device" message, while the log line names the path and the output
            // reports that were found.
            QCOMPARE(fs.written("hidraw0"), QByteArray());
            QCOMPARE(clicked.boxes, QStringList({Confirm, "No device found, please check connection!"}));
            QCOMPARE(clicked.log, QStringList("velmira.controller: the vendor collection of 3c5a:7d12 at " + vendorPath
                                            + " declares no output report 6 of at least 63 bytes (its "
                                              "output reports: " + outputReports + ")"));
            QVERIFY(host.sleeps.empty());
        }
    }

    // Two frames: the second one's node cannot be opened for writing. The command goes to the first,
    // and standard error names the node that failed and why.
    void brokenLastNodeKeepsTheWorkingOne_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("reason");
        QTest::newRow("node missing") << "missing" << "ENOENT (No such file or directory)";
        QTest::newRow("node is a folder") << "folder" << "EISDIR (Is a directory)";
        // The hint about the udev rule is expected for a refused node, but not for a missing one
        // or a folder.
        QTest::newRow("node refused")
            << "refused"
            << "EACCES (Permission denied)" + kUdevRuleHint;
    }
    void brokenLastNodeKeepsTheWorkingOne()
    {
        QFETCH(QString, broken);
        QFETCH(QString, reason);
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        // The last argument says whether the node exists in the dev folder. With false the device
        // is still described in the sys folder, so it is found but cannot be written to.
        fs.addNode("hidraw1", FakeSysfs::kFrameUevent, descriptors::touchFrame(), broken != "missing");
        if (broken == "folder") {
            // A folder takes the place of the node under the same name, so the path exists but
            // opening it for writing fails with EISDIR.
            QVERIFY(QFile::remove(fs.dev() + "/hidraw1"));
            QVERIFY(QDir().mkpath(fs.dev() + "/hidraw1"));
        } else if (broken == "refused") {
            fs.refuseNode("hidraw1");
        }
        HidrawPlatform host(fs.sys(), fs.dev());
        // Permission checks must be on for the "refused" row, because root would otherwise open
        // the node despite its file mode.
        const Clicked clicked = clickClear(host, true);

        QCOMPARE(clicked.boxes, QStringList({Confirm, "Calibration has been cleared successfully!"}));
        QCOMPARE(fs.written("hidraw0").toHex(' '), expectedReport("065588ff").toHex(' '));
        // Two waits, although the second frame could not be opened for writing: both were found
        // and tried. The success message must survive the failure of the last one.
        QCOMPARE(host.sleeps, std::vector<int>({600, 600}));
        QCOMPARE(clicked.log, QStringList("velmira.controller: cannot open " + fs.dev() + "/hidraw1 for writing: " + reason));
    }

    void eachReportIsOneWholeWrite()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        HID hid(backend);
        // The last argument picks among the matching interfaces, so 0 is the first match and not
        // collection #0. The path checked next ends in #2.
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.devicePath(), fs.dev() + "/hidraw0#2");
        const packets::Packet on = packets::setTouchMode(true);
        const packets::Packet off = packets::setTouchMode(false);
        quint32 written = 0;
        QVERIFY(hid.writeReport(packets::ReportId, on.data(), packets::PayloadLength, &written));
        // The call passes the payload and its length, but the count that comes back includes the
        // ID byte: 63 + 1 = 64.
        QCOMPARE(written, 64u);
        QVERIFY(hid.writeReport(packets::ReportId, off.data(), packets::PayloadLength, &written));
        hid.close();
        // The node must hold both reports back to back in the order of the calls, with nothing
        // between them. The commands differ in their fourth byte, 11 for on and 22 for off, so a
        // swap would show.
        const QByteArray expected = expectedReport("06552211") + expectedReport("06552222");
        QCOMPARE(fs.written("hidraw0").toHex(' '), expected.toHex(' '));
    }

    void missingDeviceNodeFailsTheWrite()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame(), false);
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        HID hid(backend);
        // open() succeeds because the device can be identified without its node. The reason is
        // kept in lastError(), and the write is what fails, so a true result from open() does not
        // promise that writing works.
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.lastError(), platform::error::FileNotFound);
        const packets::Packet p = packets::clearCalibration();
        QVERIFY(!hid.writeReport(packets::ReportId, p.data(), packets::PayloadLength, nullptr));
    }

    // The count is taken while the frame is present and the node is removed afterwards. open()
    // must look again and report failure, so a caller cannot rely on an earlier count.
    void unpluggedBetweenCountingAndOpening()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage), 1);
        fs.removeNode("hidraw0");
        HID hid(backend);
        QVERIFY(!hid.open(V, P, Page, Usage, 0));
        QCOMPARE(fs.written("hidraw0"), QByteArray());
    }

    // Each path is appended to the dev folder, which holds a real hidraw0 with three collections.
    // The refusal thus comes from the form of the path and not from a lack of devices.
    void pathsOutsideTheRootsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no collection") << "/hidraw0";
        // Joined to the dev folder, ".." would lead to its parent, although the text still starts
        // with the right folder. Checking the prefix alone would let it through.
        QTest::newRow("parent folder") << "/..#0";
        QTest::newRow("nested") << "/x/hidraw0#0";
        QTest::newRow("negative collection") << "/hidraw0#-1";
        QTest::newRow("collection not a number") << "/hidraw0#x";
    }
    void pathsOutsideTheRootsAreRefused()
    {
        QFETCH(QString, path);
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        QCOMPARE(backend.open(fs.dev() + path, platform::HidAccess::Write), platform::InvalidHidHandle);
        // The name and index are well formed here, but the folder is not the one given to the
        // backend.
        QCOMPARE(backend.open("/elsewhere/hidraw0#0", platform::HidAccess::Write), platform::InvalidHidHandle);
    }

    // What tells identical frames apart: HID_UNIQ is the serial, the USB device above the HID device
    // names the port. A uhid frame (no USB parent) has no USB path, and the ports are not guessed
    // from a folder that only looks like one.
    void locationOfAFrame_data()
    {
        QTest::addColumn<QString>("parent"); // the HID device's folder under the tree's devices/
        QTest::addColumn<QByteArray>("uniq");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("usbPath");
        QTest::newRow("USB, behind a hub") << "pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.0" << QByteArray("HID_UNIQ=VT0042\n")
                                           << "VT0042" << "3-1.4";
        QTest::newRow("USB, on a root port, no serial") << "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.1" << QByteArray("HID_UNIQ=\n")
                                                        << "" << "1-2";
        QTest::newRow("uhid") << "virtual/misc/uhid" << QByteArray("HID_UNIQ=frame-right\n") << "frame-right" << "";
        QTest::newRow("not a port") << "platform/i2c-1/i2c-ELAN0001:00" << QByteArray() << "" << "";
    }
    void locationOfAFrame()
    {
        QFETCH(QString, parent);
        QFETCH(QByteArray, uniq);
        QFETCH(QString, serial);
        QFETCH(QString, usbPath);
        FakeSysfs fs;
        const QString hid = fs.dir.filePath("devices/" + parent + "/0003:3C5A:7D12.0001");
        QVERIFY(QDir().mkpath(hid));
        FakeSysfs::write(hid + "/uevent", FakeSysfs::kFrameUevent + uniq);
        QVERIFY(QDir().mkpath(fs.sys() + "/hidraw4"));
        QVERIFY(QFile::link(hid, fs.sys() + "/hidraw4/device"));
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        const platform::HidDeviceLocation location = backend.location(fs.dev() + "/hidraw4#0");
        QCOMPARE(location.serial, serial);
        QCOMPARE(location.usbPath, usbPath);
    }

    // The touched frame is the one whose node has input reports when the touch arrives: FIFOs stand
    // in for the nodes, each written as a frame sends its reports.
    void inputReportsTellTheTouchedFrame()
    {
        FakeSysfs fs;
        QStringList paths;
        for (const char *node : {"hidraw1", "hidraw2", "hidraw3"}) {
            QVERIFY(mkfifo(QFile::encodeName(fs.dev() + '/' + node).constData(), 0600) == 0);
            paths << fs.dev() + '/' + node + "#0";
        }
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        std::unique_ptr<platform::TouchSourceWatch> watch = backend.watchInputs(paths);
        QVERIFY(watch);
        std::vector<int> writers;
        for (const char *node : {"hidraw1", "hidraw2", "hidraw3"})
            writers.push_back(::open(QFile::encodeName(fs.dev() + '/' + node).constData(), O_WRONLY | O_NONBLOCK));
        const auto report = [&writers](int frame) { QCOMPARE(::write(writers[size_t(frame)], "\x01\x07\x00\x10", 4), ssize_t(4)); };

        QCOMPARE(watch->currentSource(), std::optional<int>()); // nothing arrived yet
        report(1);
        report(1);
        QCOMPARE(watch->currentSource(), std::optional<int>(1));
        // A contact resting still sends nothing new: still the frame of the last reports.
        QCOMPARE(watch->currentSource(), std::optional<int>(1));
        report(2);
        QCOMPARE(watch->currentSource(), std::optional<int>(2));
        // The last frame's reports after its lift, beside another frame's press: the other frame.
        report(2);
        report(0);
        QCOMPARE(watch->currentSource(), std::optional<int>(0));
        // Two other frames at once: no telling which one this touch is.
        report(1);
        report(2);
        QCOMPARE(watch->currentSource(), std::optional<int>());
        report(1);
        QCOMPARE(watch->currentSource(), std::optional<int>(1));
        for (const int fd : writers)
            ::close(fd);

        // A node that cannot be opened for reading: the watch cannot tell, and says so.
        QVERIFY(QFile::remove(fs.dev() + "/hidraw3"));
        QVERIFY(!backend.watchInputs(paths));
    }

    // Where the frame's own report put the touch: FIFOs stand in for the nodes again, their
    // descriptors come from the tree. A FIFO joins what was written since the last read, so each
    // question here follows one report.
    void inputReportsTellWhereTheFrameWasTouched()
    {
        using Position = std::optional<std::pair<double, double>>;
        FakeSysfs fs;
        fs.addNode("hidraw1", FakeSysfs::kFrameUevent, descriptors::touchFrame(), false);
        fs.addNode("hidraw2", FakeSysfs::kFrameUevent, descriptors::multiTouchDigitizer() + descriptors::vendor(), false);
        fs.addNode("hidraw3", FakeSysfs::kFrameUevent, descriptors::vendor(), false); // no touch screen
        std::vector<int> writers;
        for (const char *node : {"hidraw1", "hidraw2", "hidraw3"})
            QVERIFY(mkfifo(QFile::encodeName(fs.dev() + '/' + node).constData(), 0600) == 0);
        platform::LinuxHidBackend backend(fs.sys(), fs.dev());
        const QString d = fs.dev() + '/';

        // One frame: the program watches a single frame to check where its touches land.
        std::unique_ptr<platform::TouchSourceWatch> one = backend.watchInputs({d + "hidraw1#2"});
        QVERIFY(one);
        const int single = ::open(QFile::encodeName(d + "hidraw1").constData(), O_WRONLY | O_NONBLOCK);
        const auto send = [](int fd, const char *hex) {
            const QByteArray r = QByteArray::fromHex(hex);
            QCOMPARE(::write(fd, r.constData(), size_t(r.size())), ssize_t(r.size()));
        };
        QCOMPARE(one->currentFramePosition(), Position()); // nothing reported yet
        send(single, "01 01 33 03 99 09");
        QCOMPARE(one->currentFramePosition(), Position({0.2, 0.6}));
        QCOMPARE(one->currentSource(), std::optional<int>(0));
        QCOMPARE(one->currentFramePosition(), Position({0.2, 0.6})); // a contact resting still
        send(single, "01 00 00 00 00 00"); // lifted, reported at 0, 0
        QCOMPARE(one->currentFramePosition(), Position({0.2, 0.6}));
        send(single, "03 01 7f 7f"); // the mouse collection's report
        QCOMPARE(one->currentFramePosition(), Position({0.2, 0.6}));
        send(single, "01 01 ff 0f ff 0f");
        QCOMPARE(one->currentFramePosition(), Position({1.0, 1.0}));
        send(single, "01 01 00 10 00 00"); // beyond the frame's range: no telling where
        QCOMPARE(one->currentFramePosition(), Position());
        send(single, "01 01 00 00 00 00");
        QCOMPARE(one->currentFramePosition(), Position({0.0, 0.0}));
        one.reset();

        // Three frames; each question of one event may come first.
        std::unique_ptr<platform::TouchSourceWatch> watch =
            backend.watchInputs({d + "hidraw1#2", d + "hidraw2#1", d + "hidraw3#0"});
        QVERIFY(watch);
        for (const char *node : {"hidraw2", "hidraw3"})
            writers.push_back(::open(QFile::encodeName(d + node).constData(), O_WRONLY | O_NONBLOCK));
        const int multi = writers[0], plain = writers[1];
        send(multi, "04 01 07 33 03 99 09 01 08 ff 0f ff 0f 02"); // its first contact and a second one
        QCOMPARE(watch->currentFramePosition(), Position({0.2, 0.6}));
        QCOMPARE(watch->currentSource(), std::optional<int>(1));
        send(single, "01 01 ff 0f 00 00");
        QCOMPARE(watch->currentSource(), std::optional<int>(0));
        QCOMPARE(watch->currentFramePosition(), Position({1.0, 0.0}));
        // The frame without a touch screen collection is told, but not where.
        send(plain, "06 01 02 03");
        QCOMPARE(watch->currentSource(), std::optional<int>(2));
        QCOMPARE(watch->currentFramePosition(), Position());
        // Two other frames at once: neither question has an answer, whichever comes first, and
        // none comes back while nothing new arrives.
        send(single, "01 01 33 03 99 09");
        send(multi, "04 01 07 ff 0f ff 0f 00 00 00 00 00 00 01");
        QCOMPARE(watch->currentFramePosition(), Position());
        QCOMPARE(watch->currentSource(), std::optional<int>());
        QCOMPARE(watch->currentFramePosition(), Position());
        send(multi, "04 01 07 ff 0f 00 00 00 00 00 00 00 00 01");
        QCOMPARE(watch->currentSource(), std::optional<int>(1));
        QCOMPARE(watch->currentFramePosition(), Position({1.0, 0.0}));
        for (const int fd : writers)
            ::close(fd);
        ::close(single);
    }

    // The HID_ID and HID_NAME lines of a hidraw node's device/uevent.
    void uevent_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("hasId");
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("name");
        QTest::newRow("kernel's form")
            << QByteArray("DRIVER=hid-generic\nHID_ID=0003:00003C5A:00007D12\nHID_NAME=Velmira Touch\n"
                          "HID_PHYS=usb-0000:00:14.0-1/input0\nHID_UNIQ=VT0042\nMODALIAS=hid:b0003g0001v00003C5Ap00007D12\n")
            << true << 0x3C5A << 0x7D12 << "Velmira Touch";
        QTest::newRow("the id and the name, nothing more")
            << QByteArray("HID_ID=0003:00003C5A:00007D12\nHID_NAME=Velmira Touch Frame\n") << true << 0x3C5A << 0x7D12
            << "Velmira Touch Frame";
        QTest::newRow("lower case, no final newline")
            << QByteArray("HID_ID=0003:00003c5a:00007d12") << true << 0x3C5A << 0x7D12 << "";
        QTest::newRow("name keeps '=' and spaces") << QByteArray("HID_NAME= A=B \nHID_ID=3:1:2")
                                                   << true << 1 << 2 << " A=B ";
        QTest::newRow("first occurrence counts")
            << QByteArray("HID_ID=0003:00000001:00000002\nHID_ID=0003:00003C5A:00007D12\nHID_NAME=one\nHID_NAME=two")
            << true << 1 << 2 << "one";
        QTest::newRow("no HID_ID") << QByteArray("HID_NAME=x\n") << false << 0 << 0 << "x";
        QTest::newRow("two fields") << QByteArray("HID_ID=00003C5A:00007D12") << false << 0 << 0 << "";
        QTest::newRow("four fields") << QByteArray("HID_ID=0003:00003C5A:00007D12:1") << false << 0 << 0 << "";
        QTest::newRow("empty field") << QByteArray("HID_ID=0003::00007D12") << false << 0 << 0 << "";
        QTest::newRow("not hex") << QByteArray("HID_ID=0003:00003C5G:00007D12") << false << 0 << 0 << "";
        QTest::newRow("0x prefix") << QByteArray("HID_ID=0003:0x3C5A:00007D12") << false << 0 << 0 << "";
        QTest::newRow("sign") << QByteArray("HID_ID=0003:+3C5A:00007D12") << false << 0 << 0 << "";
        QTest::newRow("vendor beyond 16 bits") << QByteArray("HID_ID=0003:00013C5A:00007D12") << false << 0 << 0 << "";
        QTest::newRow("more than 8 digits") << QByteArray("HID_ID=0003:000003C5A:00007D12") << false << 0 << 0 << "";
        QTest::newRow("binary junk") << QByteArray("\0\xff=\n=\n\n", 7) << false << 0 << 0 << "";
    }
    void uevent()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, hasId);
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(QString, name);
        const platform::HidUevent u = platform::parseHidUevent(text);
        QCOMPARE(u.hasId, hasId);
        QCOMPARE(int(u.vendorId), vendor);
        QCOMPARE(int(u.productId), product);
        QCOMPARE(u.name, name);
        QCOMPARE(u.uniq, text.contains("HID_UNIQ=VT0042\n") ? QStringLiteral("VT0042") : QString());
    }
};

// The tests that click need a window, so this main creates the application object that widgets
// require.
QTEST_MAIN(TestHidraw)
#include "tst_hidraw.moc"
