// Where a frame's touches lie by its own reports, on a real kernel: frames made through /dev/uhid, bound
// by hid-generic or hid-multitouch, watched through their hidraw nodes as the program watches them.
// Needs root and /dev/uhid, so it runs inside the kernel stage's guest (guest-checks.sh), not on the
// build machine, where its frames would touch the desktop.
#include "Descriptors.h"
#include "UhidReplies.h"

#include "platform/hid/LinuxHidBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Position = std::optional<std::pair<double, double>>;

// One device through /dev/uhid. It answers the kernel on a thread of its own: hid-multitouch asks for
// its contact count maximum (feature report 5) while it binds, and waits for the answer.
class UhidFrame {
public:
    UhidFrame(const QByteArray &descriptor, const QByteArray &uniq) : m_uniq(uniq)
    {
        m_fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return;
        uhid_event create{};
        create.type = UHID_CREATE2;
        std::snprintf(reinterpret_cast<char *>(create.u.create2.name), sizeof create.u.create2.name,
                      "Velmira frame %s", uniq.constData());
        std::snprintf(reinterpret_cast<char *>(create.u.create2.uniq), sizeof create.u.create2.uniq, "%s",
                      uniq.constData());
        create.u.create2.bus = 3;
        create.u.create2.vendor = 0x3c5a;
        create.u.create2.product = 0x7d12;
        create.u.create2.rd_size = quint16(descriptor.size());
        std::memcpy(create.u.create2.rd_data, descriptor.constData(), size_t(descriptor.size()));
        m_created = send(create);
        m_server = std::thread([this] { serve(); });
    }
    ~UhidFrame()
    {
        m_stop = true;
        if (m_server.joinable())
            m_server.join();
        if (m_fd >= 0) {
            uhid_event destroy{};
            destroy.type = UHID_DESTROY;
            send(destroy);
            ::close(m_fd);
        }
    }
    UhidFrame(const UhidFrame &) = delete;
    UhidFrame &operator=(const UhidFrame &) = delete;

    bool created() const { return m_created; }

    // The frame's hidraw node ("hidraw3"), waited for; empty when the kernel made none.
    QString node() const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            for (const QString &n : QDir(QStringLiteral("/sys/class/hidraw")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile uevent(QStringLiteral("/sys/class/hidraw/%1/device/uevent").arg(n));
                if (uevent.open(QIODevice::ReadOnly) && uevent.readAll().split('\n').contains("HID_UNIQ=" + m_uniq)
                    && QFile::exists(QStringLiteral("/dev/") + n))
                    return n;
            }
            QTest::qSleep(50);
        }
        return QString();
    }

    // One input report, as the device sends it.
    bool input(const char *hex)
    {
        const QByteArray data = QByteArray::fromHex(hex);
        uhid_event e{};
        e.type = UHID_INPUT2;
        e.u.input2.size = quint16(data.size());
        std::memcpy(e.u.input2.data, data.constData(), size_t(data.size()));
        return send(e);
    }

private:
    bool send(const uhid_event &e) { return ::write(m_fd, &e, sizeof e) == ssize_t(sizeof e); }

    void serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            uhid_event e{};
            if (::read(m_fd, &e, sizeof e) <= 0)
                return;
            if (const std::optional<uhid_event> reply = uhidReply(e, true))
                send(*reply);
        }
    }

    QByteArray m_uniq;
    int m_fd = -1;
    bool m_created = false;
    std::atomic<bool> m_stop{false};
    std::thread m_server;
};

// The touch screen of the single-touch frame without report IDs, beside the vendor collection
// without them: one input report of tip switch, padding, X and Y.
QByteArray unnumberedFrame()
{
    return QByteArray::fromHex("05 0d 09 04 a1 01 09 22 a1 02 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                               " 05 01 09 30 09 31 26 ff 0f 75 10 95 02 81 02 c0 c0")
           + descriptors::vendorWithoutReportIds();
}

// The uevent line naming the driver the kernel bound to the node's device.
QByteArrayList driverOf(const QString &node)
{
    QFile uevent(QStringLiteral("/sys/class/hidraw/%1/device/uevent").arg(node));
    if (!uevent.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines = uevent.readAll().split('\n');
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QByteArray &l) { return !l.startsWith("DRIVER="); }),
                lines.end());
    return lines;
}

} // namespace

class TestHidrawUhid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/dev/uhid")))
            QSKIP("no /dev/uhid: this suite runs in the kernel stage's guest");
    }

    // One frame, watched alone: a touch's reports, then its lift reported at 0, 0, all read at one
    // question, as a quick tap leaves them; then a touch at the far corner.
    void oneFrame_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QByteArray>("down");  // at (819, 2457) of 0..4095: 0.2, 0.6
        QTest::addColumn<QByteArray>("moved"); // at (1638, 3276): 0.4, 0.8
        QTest::addColumn<QByteArray>("lift");
        QTest::addColumn<QByteArray>("corner"); // at (4095, 0)
        QTest::addColumn<QByteArray>("driver");
        QTest::newRow("single-touch frame (hid-generic)")
            << descriptors::touchFrame() << QByteArray("01 01 33 03 99 09") << QByteArray("01 01 66 06 cc 0c")
            << QByteArray("01 00 00 00 00 00") << QByteArray("01 01 ff 0f 00 00") << QByteArray("hid-generic");
        QTest::newRow("two-contact frame (hid-multitouch)")
            << descriptors::multiTouchDigitizer() + descriptors::vendor()
            << QByteArray("04 01 01 33 03 99 09 00 00 00 00 00 00 01")
            << QByteArray("04 01 01 66 06 cc 0c 00 00 00 00 00 00 01")
            << QByteArray("04 00 01 00 00 00 00 00 00 00 00 00 00 01")
            << QByteArray("04 01 02 ff 0f 00 00 00 00 00 00 00 00 01") << QByteArray("hid-multitouch");
        QTest::newRow("no report IDs") << unnumberedFrame() << QByteArray("01 33 03 99 09")
                                       << QByteArray("01 66 06 cc 0c") << QByteArray("00 00 00 00 00")
                                       << QByteArray("01 ff 0f 00 00") << QByteArray("hid-generic");
    }
    void oneFrame()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QByteArray, down);
        QFETCH(QByteArray, moved);
        QFETCH(QByteArray, lift);
        QFETCH(QByteArray, corner);
        QFETCH(QByteArray, driver);
        UhidFrame frame(descriptor, "POS-" + QByteArray(QTest::currentDataTag()).left(6).toHex());
        QVERIFY(frame.created());
        const QString node = frame.node();
        QVERIFY2(!node.isEmpty(), "no hidraw node for the frame");
        QCOMPARE(driverOf(node), QByteArrayList{"DRIVER=" + driver});
        platform::LinuxHidBackend backend;
        std::unique_ptr<platform::TouchSourceWatch> watch = backend.watchInputs({"/dev/" + node + "#0"});
        QVERIFY(watch);
        QCOMPARE(watch->currentFramePosition(), Position());

        QVERIFY(frame.input(down.constData()));
        QCOMPARE(watch->currentSource(), std::optional<int>(0));
        QCOMPARE(watch->currentFramePosition(), Position({0.2, 0.6}));
        QVERIFY(frame.input(moved.constData()));
        QVERIFY(frame.input(lift.constData()));
        QCOMPARE(watch->currentFramePosition(), Position({0.4, 0.8}));
        QCOMPARE(watch->currentSource(), std::optional<int>(0));
        QVERIFY(frame.input(corner.constData()));
        QCOMPARE(watch->currentFramePosition(), Position({1.0, 0.0}));
    }

    // Two frames: the touched one is told, and where its report put the touch.
    void twoFrames()
    {
        UhidFrame left(descriptors::touchFrame(), "POS-LEFT");
        UhidFrame right(descriptors::multiTouchDigitizer() + descriptors::vendor(), "POS-RIGHT");
        QVERIFY(left.created() && right.created());
        const QString leftNode = left.node(), rightNode = right.node();
        QVERIFY(!leftNode.isEmpty() && !rightNode.isEmpty());
        platform::LinuxHidBackend backend;
        std::unique_ptr<platform::TouchSourceWatch> watch =
            backend.watchInputs({"/dev/" + leftNode + "#2", "/dev/" + rightNode + "#1"});
        QVERIFY(watch);
        QVERIFY(right.input("04 01 01 66 06 cc 0c 00 00 00 00 00 00 01"));
        QCOMPARE(watch->currentFramePosition(), Position({0.4, 0.8}));
        QCOMPARE(watch->currentSource(), std::optional<int>(1));
        QVERIFY(right.input("04 00 01 66 06 cc 0c 00 00 00 00 00 00 01"));
        QVERIFY(left.input("01 01 33 03 99 09"));
        QCOMPARE(watch->currentSource(), std::optional<int>(0));
        QCOMPARE(watch->currentFramePosition(), Position({0.2, 0.6}));
    }
};

QTEST_APPLESS_MAIN(TestHidrawUhid)
#include "tst_hidraw_uhid.moc"
