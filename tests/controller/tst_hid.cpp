#include "controller/HID.h"
#include "FakePlatform.h"
#include "platform/hid/HidDeviceNames.h"
#include "platform/hid/OverlappedWrite.h"

#include <QTest>

#include <set>

using platform::FakeHidBackend;
using platform::FakeHidInterface;

namespace {

// The identity that interfaces made by addController() answer to; selection() varies one part at a
// time to get interfaces that must not match.
constexpr int V = 0x3C5A, P = 0x7D12, Page = 0xFF00, Usage = 0;

// Bytes 1 to 63, all different and none zero, so a shifted or lost byte shows up in a comparison
// and padding cannot be mistaken for payload.
QByteArray payload63()
{
    QByteArray p(63, '\0');
    for (int i = 0; i < p.size(); ++i)
        p[i] = char(i + 1);
    return p;
}

// Sends the 63 bytes under report ID 6, which makes a packet of 64 with the ID. Only success or
// failure is returned; the count is dropped here and tested in writtenCountDecides().
bool write63(HID &hid)
{
    const QByteArray p = payload63();
    quint32 written = 0xDEAD;
    return hid.writeReport(6, reinterpret_cast<const quint8 *>(p.constData()), quint32(p.size()), &written);
}

// A write on an overlapped handle that plays a script: how it starts, whether it completes within the
// wait, and what its end gives. Records what the write routine asked of it.
struct ScriptedWrite : platform::PendingWrite {
    Start started = Start::Pending;
    bool completesInTime = false;
    bool cancelEnds = true;   // the cancelled write ends within its bound
    bool endsWell = false;    // the result finish() gives
    bool cancelled = false;
    quint32 count = 64;
    QStringList calls;
    quint32 error = 0;

    Start start(quint32 *c) override
    {
        calls << "start";
        *c = count;
        if (started == Start::Failed)
            error = platform::error::GenFailure;
        return started;
    }
    bool waitMs(int ms) override
    {
        calls << QStringLiteral("wait %1").arg(ms);
        return cancelled ? cancelEnds : completesInTime;
    }
    bool cancel() override
    {
        calls << "cancel";
        cancelled = true;
        return true;
    }
    void abandon() override { calls << "abandon"; }
    bool finish(quint32 *c) override
    {
        calls << "finish";
        *c = endsWell ? count : 0;
        if (!endsWell)
            error = 995; // the system's "aborted"
        return endsWell;
    }
    void setLastError(quint32 code) override { error = code; }
};

} // namespace

// Lets the enum travel in the test table through addColumn() and QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace, and before the first use of the type.
Q_DECLARE_METATYPE(platform::PendingWrite::Start)

class TestHid : public QObject {
    Q_OBJECT

private slots:
    // On Windows a touch names the digitizer collection it came from; the frame is the vendor
    // collection of the same device instance, among the frames' controller collections.
    void windowsTouchFindsItsFrame_data()
    {
        QTest::addColumn<QString>("touched");
        QTest::addColumn<int>("frame"); // -1: none, or no telling
        const QString guid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        QTest::newRow("the first frame's digitizer") << "\\\\?\\HID#VID_3C5A&PID_7D12&MI_00&Col02#7&1a2b3c4d&0&0001" + guid << 0;
        QTest::newRow("the second frame's digitizer") << "\\\\?\\hid#vid_3c5a&pid_7d12&mi_00&col02#7&5e6f7a8b&0&0001" + guid << 1;
        QTest::newRow("the second frame's mouse collection") << "\\\\?\\hid#vid_3c5a&pid_7d12&mi_00&col03#7&5e6f7a8b&0&0002" + guid << 1;
        QTest::newRow("another device") << "\\\\?\\hid#vid_04f3&pid_2b7c&col01#5&2c3d&0&0000" + guid << -1;
        QTest::newRow("a device of one collection, same instance digits")
            << "\\\\?\\hid#vid_3c5a&pid_7d12&mi_00#7&1a2b3c4d&0&0001" + guid << -1;
        QTest::newRow("not a HID name") << "\\\\?\\usb#vid_3c5a&pid_7d12#7&1a2b3c4d&0" + guid << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void windowsTouchFindsItsFrame()
    {
        QFETCH(QString, touched);
        QFETCH(int, frame);
        const QString guid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        const QStringList controllers{"\\\\?\\hid#vid_3c5a&pid_7d12&mi_00&col01#7&1a2b3c4d&0&0000" + guid,
                                      "\\\\?\\hid#vid_3c5a&pid_7d12&mi_00&col01#7&5e6f7a8b&0&0000" + guid};
        QCOMPARE(platform::windowsSameDevice(touched, controllers), frame < 0 ? std::nullopt : std::optional<int>(frame));
        // The same frame listed twice cannot be told from itself: no answer rather than a guess.
        if (frame >= 0)
            QCOMPARE(platform::windowsSameDevice(touched, controllers + QStringList{controllers[frame]}), std::nullopt);
    }

    // The output length includes the ID byte, so 64 is the smallest that holds 1 + 63 bytes.
    void reportIsPaddedToTheOutputLength_data()
    {
        QTest::addColumn<int>("outputLength");
        QTest::addColumn<bool>("sent");
        QTest::newRow("64: id and payload") << 64 << true;
        QTest::newRow("65: one zero after the payload") << 65 << true;
        QTest::newRow("200: zeros to the end") << 200 << true;
        QTest::newRow("63: too short") << 63 << false;
        QTest::newRow("0: no output report") << 0 << false;
    }
    void reportIsPaddedToTheOutputLength()
    {
        QFETCH(int, outputLength);
        QFETCH(bool, sent);
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController(quint16(outputLength));
        HID hid(backend);
        // Opening asks for no particular report here, so it succeeds even with lengths 63 and 0;
        // the refusal comes from the write.
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.outputReportLength(), outputLength);
        // Without this reset an error left by open() could pass for the one the write must set.
        backend.setLastError(0);
        QCOMPARE(write63(hid), sent);
        if (sent) {
            QCOMPARE(iface.reports.size(), size_t(1));
            // The padding fills the rest of the device's length: none for 64, one zero for 65, 136
            // zeros for 200.
            const QByteArray expected = char(6) + payload63() + QByteArray(outputLength - 64, '\0');
            QCOMPARE(iface.reports[0].toHex(), expected.toHex());
        } else {
            QVERIFY(iface.reports.empty());
            QCOMPARE(backend.lastError(), platform::error::InsufficientBuffer);
        }
    }

    // A length whose + 1 wraps in 32 bits must still be refused, not copied over the buffer.
    void lengthNearTwoToThe32IsRefused_data()
    {
        // In 32 bits 0xFFFFFFFF + 1 is 0, which would look like a report that fits; 0xFFFFFFFE + 1
        // is 0xFFFFFFFF, the largest sum that does not wrap.
        QTest::addColumn<quint32>("length");
        QTest::newRow("2^32 - 1") << quint32(0xFFFFFFFFu);
        QTest::newRow("2^32 - 2") << quint32(0xFFFFFFFEu);
    }
    void lengthNearTwoToThe32IsRefused()
    {
        QFETCH(quint32, length);
        FakeHidBackend backend;
        // The largest length 16 bits can hold, so the refusal cannot be put down to a small
        // device.
        FakeHidInterface &iface = backend.addController(0xFFFF);
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        // Only one byte stands behind the pointer, so the length must be refused before any
        // payload is read. The null last argument shows that the caller need not ask for the
        // count.
        const quint8 byte = 0x42;
        backend.setLastError(0);
        QVERIFY(!hid.writeReport(6, &byte, length, nullptr));
        QCOMPARE(backend.lastError(), platform::error::InsufficientBuffer);
        QVERIFY(iface.reports.empty());
    }

    // The device length 8 splits into the ID, two payload bytes and five zeros, then into the ID,
    // one byte and six zeros. An uncleared buffer would show cd again in the second report.
    void shortPayloadIsZeroPadded()
    {
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController(8);
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        const quint8 two[] = {0xAB, 0xCD};
        QVERIFY(hid.writeReport(9, two, 2, nullptr));
        // A second, shorter report: the buffer is cleared, nothing of the first one leaks.
        QVERIFY(hid.writeReport(9, two, 1, nullptr));
        QCOMPARE(iface.reports.at(0).toHex(), QByteArray("09abcd0000000000"));
        QCOMPARE(iface.reports.at(1).toHex(), QByteArray("09ab000000000000"));
    }

    // Walks one object through never opened, open, closed, closed twice and open again. Writing
    // without an open device fails with DeviceNotConnected in both closed states.
    void closedObjectsAreNotConnected()
    {
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController();
        HID hid(backend);
        backend.setLastError(0);
        QVERIFY(!write63(hid));
        QCOMPARE(backend.lastError(), platform::error::DeviceNotConnected);

        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(backend.openHandles(), 3);
        QCOMPARE(hid.product(), QStringLiteral("Fake Product"));
        QCOMPARE(hid.manufacturer(), QStringLiteral("Fake Manufacturer"));
        QCOMPARE(hid.devicePath(), iface.path);
        hid.close();
        QCOMPARE(backend.openHandles(), 0);
        QVERIFY(!hid.isOpen());
        // A second close must do nothing; releasing the handles twice would upset the count below.
        hid.close();
        QCOMPARE(backend.openHandles(), 0);
        backend.setLastError(0);
        QVERIFY(!write63(hid));
        QCOMPARE(backend.lastError(), platform::error::DeviceNotConnected);
        QVERIFY(iface.reports.empty());

        // The same object opens again.
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QVERIFY(write63(hid));
        QCOMPARE(iface.reports.size(), size_t(1));
    }

    // The inner block ends the object's life before the count is checked, with no call to close().
    void destructionReleasesTheHandles()
    {
        FakeHidBackend backend;
        backend.addController();
        {
            HID hid(backend);
            QVERIFY(hid.open(V, P, Page, Usage, 0));
            QCOMPARE(backend.openHandles(), 3);
        }
        QCOMPARE(backend.openHandles(), 0);
    }

    // The second open() has to give up the three handles of the first, or the count would be 6.
    void reopeningAnOpenObjectLeaksNothing()
    {
        FakeHidBackend backend;
        backend.addController();
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(backend.openHandles(), 3);
    }

    // open() returns true although the write handle was denied, and the reason is kept in
    // lastError(). A caller that needs to write cannot go by the return value alone.
    void writeHandleRefused()
    {
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController();
        iface.writeOpenable = false;
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.lastError(), platform::error::AccessDenied);
        QVERIFY(!write63(hid));
        QVERIFY(iface.reports.empty());
        hid.close();
        QCOMPARE(backend.openHandles(), 0);
    }

    // The device's own failure code must still be there once writeReport() has returned, since
    // callers read it only then.
    void failedWriteKeepsItsError()
    {
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController();
        iface.writeFails = true;
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QVERIFY(!write63(hid));
        QCOMPARE(hid.lastError(), platform::error::GenFailure);
    }

    // Interfaces that cannot be examined, other devices and other collections are neither counted nor
    // opened; the i-th match of countDevices is the i-th match of open.
    void selection()
    {
        FakeHidBackend backend;
        backend.addInterface(V, P, 0x000D, 0x0004, 0);              // digitizer of the same frame
        backend.addInterface(0x1234, P, Page, Usage, 64);          // other vendor
        backend.addInterface(V, 0x7D13, Page, Usage, 64);          // other product
        backend.addController().queryOpenable = false;
        backend.addController().attributesReadable = false;
        backend.addController().hasPreparsedData = false;
        backend.addController(64);
        // Taking page * 0x100 + usage, 0xFEFF * 0x100 + 0x0100 and 0xFF00 * 0x100 + 0 are both
        // 0xFF0000, so this collection matches too and is the 80 in the list of lengths.
        backend.addInterface(V, P, 0xFEFF, 0x0100, 80);            // same combined key
        backend.addController(96);

        // Of the nine interfaces those at 6, 7 and 8 match, which are matches 0, 1 and 2 for
        // open().
        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage), 3);
        const QList<int> lengths{64, 80, 96};
        for (int i = 0; i < 3; ++i) {
            HID hid(backend);
            QVERIFY(hid.open(V, P, Page, Usage, i));
            QCOMPARE(hid.outputReportLength(), lengths[i]);
            // The object of the previous round is gone by now, and the interfaces that were
            // examined and passed over have left no handle open.
            QCOMPARE(backend.openHandles(), 3);
        }
        // Each match was opened for writing exactly once, the others never.
        QList<int> writeOpens;
        for (const FakeHidInterface &iface : backend.interfaces)
            writeOpens << iface.writeOpens;
        QCOMPARE(writeOpens, QList<int>({0, 0, 0, 0, 0, 0, 1, 1, 1}));

        HID beyond(backend);
        // Index 3 is one past the last match. The failed open must leave the object closed, with
        // nothing held from the walk.
        QVERIFY(!beyond.open(V, P, Page, Usage, 3));
        QVERIFY(!beyond.isOpen());
        QCOMPARE(backend.openHandles(), 0);
        QVERIFY(!write63(beyond));
        QCOMPARE(backend.openHandles(), 0);
    }

    // The system's count decides: Windows counts a numbered report without its ID byte, hidraw counts
    // it whole; anything less is a report cut short, and the line says both counts.
    void writtenCountDecides_data()
    {
        // The line runs between 63 and 62: a report of 64 bytes may be counted one short for its
        // ID, but not two.
        QTest::addColumn<quint32>("counted");
        QTest::addColumn<bool>("whole");
        QTest::newRow("64 of 64: every byte counted") << quint32(64) << true;
        QTest::newRow("63 of 64: the ID byte not counted") << quint32(63) << true;
        QTest::newRow("62 of 64: one payload byte short") << quint32(62) << false;
        QTest::newRow("10 of 64: cut report") << quint32(10) << false;
        QTest::newRow("0 of 64: nothing") << quint32(0) << false;
    }
    void writtenCountDecides()
    {
        QFETCH(quint32, counted);
        QFETCH(bool, whole);
        FakeHidBackend backend;
        backend.addController(64).countedAs = counted;
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        const QByteArray p = payload63();
        quint32 written = 0xDEAD;
        QCOMPARE(hid.writeReport(6, reinterpret_cast<const quint8 *>(p.constData()), 63, &written), whole);
        // The system's count is handed to the caller even when the write is judged a failure.
        QCOMPARE(written, counted);
        if (whole) {
            QCOMPARE(hid.lastError(), quint32(0));
        } else {
            // The system reported success here, so the error is set by the object itself, and set
            // on the backend as well so that both agree.
            QCOMPARE(hid.lastError(), platform::error::GenFailure);
            QCOMPARE(backend.lastError(), platform::error::GenFailure);
            QCOMPARE(hid.lastErrorText(),
                     QStringLiteral("the report was cut short: the system wrote %1 of its 64 bytes").arg(counted));
        }
    }

    // A write that the frame does not take is waited for up to the bound, then cancelled, and its end
    // is waited for before the buffer is given up; a write that ended meanwhile counts as done.
    void boundedWriteGivesUpAfterTheBound_data()
    {
        QTest::addColumn<platform::PendingWrite::Start>("started");
        QTest::addColumn<bool>("completesInTime");
        QTest::addColumn<bool>("cancelEnds");
        QTest::addColumn<bool>("endsWell");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("error");
        QTest::addColumn<QStringList>("calls");
        using S = platform::PendingWrite::Start;
        const QString wait = QStringLiteral("wait %1").arg(platform::WriteBoundMs);
        const QString waitCancel = QStringLiteral("wait %1").arg(platform::CancelBoundMs);
        QTest::newRow("done at once") << S::Done << false << true << false << true << quint32(0) << QStringList{"start"};
        QTest::newRow("refused at once") << S::Failed << false << true << false << false << platform::error::GenFailure
                                         << QStringList{"start"};
        QTest::newRow("pending, done within the bound")
            << S::Pending << true << true << true << true << quint32(0) << QStringList{"start", wait, "finish"};
        QTest::newRow("pending, failed within the bound")
            << S::Pending << true << true << false << false << quint32(995) << QStringList{"start", wait, "finish"};
        QTest::newRow("never completes: cancelled, timed out")
            << S::Pending << false << true << false << false << platform::error::Timeout
            << QStringList{"start", wait, "cancel", waitCancel, "finish"};
        QTest::newRow("completed as it was cancelled")
            << S::Pending << false << true << true << true << quint32(0)
            << QStringList{"start", wait, "cancel", waitCancel, "finish"};
        // A driver that ignores the cancellation: the wait for it is bounded too, and the buffer left.
        QTest::newRow("cancellation never ends: abandoned, timed out")
            << S::Pending << false << false << false << false << platform::error::Timeout
            << QStringList{"start", wait, "cancel", waitCancel, "abandon"};
    }
    void boundedWriteGivesUpAfterTheBound()
    {
        QFETCH(platform::PendingWrite::Start, started);
        QFETCH(bool, completesInTime);
        QFETCH(bool, cancelEnds);
        QFETCH(bool, endsWell);
        QFETCH(bool, ok);
        QFETCH(quint32, error);
        QFETCH(QStringList, calls);
        ScriptedWrite io;
        io.started = started;
        io.completesInTime = completesInTime;
        io.cancelEnds = cancelEnds;
        io.endsWell = endsWell;
        quint32 written = 0xDEAD;
        QCOMPARE(platform::boundedWrite(io, platform::WriteBoundMs, &written), ok);
        QCOMPARE(io.calls, calls);
        QCOMPARE(io.error, error);
        QCOMPARE(written, ok ? quint32(64) : quint32(0));
    }

    // A never-completing write through the HID object: given up after the bound, nothing reached the
    // frame, and the object says why; also where the system never ends the cancelled write.
    void writeThatNeverCompletesFails_data()
    {
        QTest::addColumn<bool>("cancellationEnds");
        QTest::newRow("the cancellation ends the write") << true;
        QTest::newRow("the cancellation never ends it") << false;
    }
    void writeThatNeverCompletesFails()
    {
        QFETCH(bool, cancellationEnds);
        FakeHidBackend backend;
        backend.cancellationsNeverEnd = !cancellationEnds;
        FakeHidInterface &iface = backend.addController(64);
        iface.stuckWrites = {0};
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QVERIFY(!write63(hid));
        QCOMPARE(backend.writeWaits, std::vector<int>{platform::WriteBoundMs});
        QCOMPARE(backend.writeCancels, 1);
        QCOMPARE(backend.cancelWaits, std::vector<int>{platform::CancelBoundMs});
        QCOMPARE(backend.writesAbandoned, cancellationEnds ? 0 : 1);
        QCOMPARE(hid.lastError(), platform::error::Timeout);
        QVERIFY(iface.reports.empty());
        // The next write goes through: nothing of the cancelled one is left.
        QVERIFY(write63(hid));
        QCOMPARE(iface.reports.size(), size_t(1));
    }

    // Which reports a collection declares, from asking for each ID as Windows answers it: each report
    // of a type is as long as the type's longest.
    void declaredReportsAskForEveryId_data()
    {
        // The lengths include the ID byte, so 63 leaves report 6 with 62 bytes, one too few, and
        // 65 leaves 64, which is enough.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("byteLength");
        QTest::addColumn<bool>("controller");
        QTest::newRow("report 6 alone") << QList<int>{6} << 64 << true;
        QTest::newRow("several output reports, 6 among them") << QList<int>{2, 6, 9} << 64 << true;
        QTest::newRow("several output reports, 6 not among them") << QList<int>{2, 5, 7} << 64 << false;
        QTest::newRow("report 6 in a type too short") << QList<int>{3, 6} << 63 << false;
        QTest::newRow("no report IDs") << QList<int>{0} << 64 << false;
        QTest::newRow("IDs at both ends") << QList<int>{1, 6, 255} << 65 << true;
        QTest::newRow("no output report") << QList<int>{} << 0 << false;
    }
    // First compares the list built from the 256 questions, then gives that list to a fake
    // interface and checks that counting, opening and writing agree with it.
    void declaredReportsAskForEveryId()
    {
        QFETCH(QList<int>, ids);
        QFETCH(int, byteLength);
        QFETCH(bool, controller);
        std::set<int> asked;
        const std::vector<platform::HidReport> reports =
            platform::declaredReports(platform::HidReportType::Output, quint16(byteLength), [&](quint8 id) {
                asked.insert(id);
                return ids.contains(id);
            });
        std::vector<platform::HidReport> expected;
        // The payload size is the length without the ID byte. In the row of length 0 there are no
        // IDs, so the loop does not run and 0 - 1 is never formed.
        for (int id : ids)
            expected.push_back({platform::HidReportType::Output, quint8(id), quint16(byteLength - 1)});
        QVERIFY(reports == expected);
        // All IDs from 0 to 255 are asked for, and none when the type has length 0.
        QCOMPARE(asked.size(), size_t(byteLength > 0 ? 256 : 0));

        // Such a collection is the controller exactly when it declares report 6 with room for a packet;
        // its command goes out at the type's length, with ID 6.
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController(quint16(byteLength));
        // An input report with the right ID and the right size. It must not satisfy the
        // requirement, or the rows without an output report 6 would count as a controller.
        iface.caps.reports = {{platform::HidReportType::Input, 6, 63}};
        iface.caps.reports.insert(iface.caps.reports.end(), reports.begin(), reports.end());
        // ID 6 with at least 63 bytes of payload. It goes to countDevices() and open() alike, so
        // that index 0 means the same collection in both.
        const HID::RequiredReport command{6, 63};
        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage, command), controller ? 1 : 0);
        if (controller) {
            HID hid(backend);
            QVERIFY(hid.open(V, P, Page, Usage, 0, command));
            QVERIFY(write63(hid));
            QCOMPARE(iface.reports.at(0).size(), byteLength);
            QCOMPARE(iface.reports.at(0).at(0), char(6));
        }
    }

    // With nothing to examine the count is 0 and the open fails, and the object still answers
    // outputReportLength() with 0.
    void noInterfaces()
    {
        FakeHidBackend backend;
        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage), 0);
        HID hid(backend);
        QVERIFY(!hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.outputReportLength(), 0);
    }
};

// No application object is created; the HID class and the fake are called directly and these tests
// use no event loop.
QTEST_APPLESS_MAIN(TestHid)
#include "tst_hid.moc"
