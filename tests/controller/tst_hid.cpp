#include "controller/HID.h"
#include "platform/FakePlatform.h"

#include <QTest>

using platform::FakeHidBackend;
using platform::FakeHidInterface;

namespace {

constexpr int V = 0x3C5A, P = 0x7D12, Page = 0xFF00, Usage = 0;

QByteArray payload63()
{
    QByteArray p(63, '\0');
    for (int i = 0; i < p.size(); ++i)
        p[i] = char(i + 1);
    return p;
}

bool write63(HID &hid)
{
    const QByteArray p = payload63();
    quint32 written = 0xDEAD;
    return hid.writeReport(6, reinterpret_cast<const quint8 *>(p.constData()), quint32(p.size()), &written);
}

} // namespace

class TestHid : public QObject {
    Q_OBJECT

private slots:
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
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.outputReportLength(), outputLength);
        backend.setLastError(0);
        QCOMPARE(write63(hid), sent);
        if (sent) {
            QCOMPARE(iface.reports.size(), size_t(1));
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
        QTest::addColumn<quint32>("length");
        QTest::newRow("2^32 - 1") << quint32(0xFFFFFFFFu);
        QTest::newRow("2^32 - 2") << quint32(0xFFFFFFFEu);
    }
    void lengthNearTwoToThe32IsRefused()
    {
        QFETCH(quint32, length);
        FakeHidBackend backend;
        FakeHidInterface &iface = backend.addController(0xFFFF);
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        const quint8 byte = 0x42;
        backend.setLastError(0);
        QVERIFY(!hid.writeReport(6, &byte, length, nullptr));
        QCOMPARE(backend.lastError(), platform::error::InsufficientBuffer);
        QVERIFY(iface.reports.empty());
    }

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

    void reopeningAnOpenObjectLeaksNothing()
    {
        FakeHidBackend backend;
        backend.addController();
        HID hid(backend);
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QVERIFY(hid.open(V, P, Page, Usage, 0));
        QCOMPARE(backend.openHandles(), 3);
    }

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
        backend.addInterface(V, P, 0xFEFF, 0x0100, 80);            // same combined key
        backend.addController(96);

        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage), 3);
        const QList<int> lengths{64, 80, 96};
        for (int i = 0; i < 3; ++i) {
            HID hid(backend);
            QVERIFY(hid.open(V, P, Page, Usage, i));
            QCOMPARE(hid.outputReportLength(), lengths[i]);
            QCOMPARE(backend.openHandles(), 3);
        }
        // Each match was opened for writing exactly once, the others never.
        QList<int> writeOpens;
        for (const FakeHidInterface &iface : backend.interfaces)
            writeOpens << iface.writeOpens;
        QCOMPARE(writeOpens, QList<int>({0, 0, 0, 0, 0, 0, 1, 1, 1}));

        HID beyond(backend);
        QVERIFY(!beyond.open(V, P, Page, Usage, 3));
        QVERIFY(!beyond.isOpen());
        QCOMPARE(backend.openHandles(), 0);
        QVERIFY(!write63(beyond));
        QCOMPARE(backend.openHandles(), 0);
    }

    void noInterfaces()
    {
        FakeHidBackend backend;
        QCOMPARE(HID::countDevices(backend, V, P, Page, Usage), 0);
        HID hid(backend);
        QVERIFY(!hid.open(V, P, Page, Usage, 0));
        QCOMPARE(hid.outputReportLength(), 0);
    }
};

QTEST_APPLESS_MAIN(TestHid)
#include "tst_hid.moc"
