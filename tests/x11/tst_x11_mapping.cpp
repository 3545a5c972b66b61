// The frame's mapping onto one screen on X: the matrix for each layout, which X devices are the frame's,
// and what is written, reported and left alone, against an X server in memory and a sysfs tree.

#include "LogCapture.h"
#include "platform/screens/X11Mapping.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <map>

using namespace platform;
using namespace platform::x11;
using Outcome = FrameMappingResult::Outcome;

Q_DECLARE_METATYPE(platform::x11::Matrix)
Q_DECLARE_METATYPE(platform::x11::OutputArea)

namespace {

bool near(const Matrix &a, const Matrix &b)
{
    for (int i = 0; i < 9; ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-6f)
            return false;
    }
    return true;
}

// A sysfs tree shaped as the kernel makes it: class/input/eventN and class/hidraw/hidrawM are links
// into the HID device's folder (devices/.../0003:3C5A:7D12.NNNN), which holds input/inputK/eventN and
// hidraw/hidrawM; each input device's "device" link points back at the HID device.
struct Sysfs {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }

    // A HID device with its hidraw node and its evdev nodes.
    void addHidDevice(const QString &id, const QString &hidraw, const QStringList &events)
    {
        const QString hid = root() + "/devices/virtual/misc/uhid/" + id;
        QVERIFY(QDir().mkpath(hid + "/hidraw/" + hidraw));
        QVERIFY(QDir().mkpath(root() + "/class/input"));
        QVERIFY(QDir().mkpath(root() + "/class/hidraw"));
        QVERIFY(QFile::link(hid + "/hidraw/" + hidraw, root() + "/class/hidraw/" + hidraw));
        QVERIFY(QFile::link(hid, hid + "/hidraw/" + hidraw + "/device"));
        int input = m_inputs;
        for (const QString &event : events) {
            const QString inputDir = hid + "/input/input" + QString::number(input++);
            QVERIFY(QDir().mkpath(inputDir + "/" + event));
            QVERIFY(QFile::link(hid, inputDir + "/device"));
            QVERIFY(QFile::link(inputDir, inputDir + "/" + event + "/device"));
            QVERIFY(QFile::link(inputDir + "/" + event, root() + "/class/input/" + event));
        }
        m_inputs = input;
    }

private:
    int m_inputs = 3;
};

// An X server in memory: its devices, outputs and monitors as a test lays them out; it keeps what is
// written, and a device may refuse.
class FakeX final : public X11Input {
public:
    QSize root{3840, 1080};
    std::map<QString, OutputArea> outputs{{"DUMMY0", {0, 0, 1920, 1080, Rotate0}}, {"DUMMY1", {1920, 0, 1920, 1080, Rotate0}}};
    std::map<QString, OutputArea> monitors;
    std::vector<InputDevice> devices;
    std::map<int, QString> refusals;
    std::vector<std::pair<int, Matrix>> writes;

    QSize rootSize() override { return root; }
    std::optional<OutputArea> outputArea(const QString &name) override
    {
        const auto it = outputs.find(name);
        return it == outputs.end() ? std::nullopt : std::optional<OutputArea>(it->second);
    }
    std::optional<OutputArea> monitorArea(const QString &name) override
    {
        const auto it = monitors.find(name);
        return it == monitors.end() ? std::nullopt : std::optional<OutputArea>(it->second);
    }
    std::vector<InputDevice> slaveDevices() override { return devices; }
    QString setTransformation(int id, const Matrix &m) override
    {
        if (refusals.count(id))
            return refusals[id];
        writes.emplace_back(id, m);
        for (InputDevice &d : devices) {
            if (d.id == id)
                d.transformation = m;
        }
        return {};
    }
};

InputDevice device(int id, const QString &node, std::optional<Matrix> transformation = identityMatrix())
{
    InputDevice d;
    d.id = id;
    d.name = "Velmira Touch Frame";
    d.deviceNode = node;
    d.transformation = transformation;
    return d;
}

const Matrix kRightOfTwo{0.5f, 0, 0.5f, 0, 1, 0, 0, 0, 1};

} // namespace

class TestX11Mapping : public QObject {
    Q_OBJECT

    Sysfs sysfs;
    FrameDevice frame;
    DesktopScreen right;

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("velmira.mapping.debug=true"));
        // The frame (a touchscreen and a pointer), another frame of the same kind, and a keyboard.
        sysfs.addHidDevice("0003:3C5A:7D12.0001", "hidraw3", {"event5", "event6"});
        sysfs.addHidDevice("0003:3C5A:7D12.0002", "hidraw4", {"event7"});
        sysfs.addHidDevice("0003:046D:C31C.0003", "hidraw0", {"event2"});
        frame.path = "/dev/hidraw3";
        frame.vendorId = 0x3C5A;
        frame.productId = 0x7D12;
        right.name = "DUMMY1";
        right.x = 1920;
        right.width = 1920;
        right.height = 1080;
    }

    // The upright rows' matrices are what `xinput map-to-output` wrote for the same outputs on Xorg
    // (dummy driver, laid out with xrandr). That driver cannot rotate: the rotated and reflected rows
    // follow xinput's table of the sixteen cases, which tst_x11_mapping_xephyr compares with xinput on
    // an output that covers the whole root.
    void matrix_data()
    {
        QTest::addColumn<OutputArea>("area");
        QTest::addColumn<QSize>("root");
        QTest::addColumn<Matrix>("expected");
        QTest::newRow("one screen, the whole desktop") << OutputArea{0, 0, 1920, 1080, Rotate0} << QSize(1920, 1080)
                                                       << Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
        QTest::newRow("left of two side by side") << OutputArea{0, 0, 1920, 1080, Rotate0} << QSize(3840, 1080)
                                                  << Matrix{0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
        QTest::newRow("right of two side by side") << OutputArea{1920, 0, 1920, 1080, Rotate0} << QSize(3840, 1080) << kRightOfTwo;
        QTest::newRow("lower of two stacked") << OutputArea{0, 1080, 1920, 1080, Rotate0} << QSize(1920, 2160)
                                              << Matrix{1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1};
        // 1280 × 1024 right of 1920 × 1080, 56 px down: the root is 3200 × 1080.
        QTest::newRow("smaller, offset down") << OutputArea{1920, 56, 1280, 1024, Rotate0} << QSize(3200, 1080)
                                              << Matrix{0.4f, 0, 0.6f, 0, 0.948148131f, 0.0518518537f, 0, 0, 1};
        QTest::newRow("larger, left of a smaller one") << OutputArea{0, 0, 2560, 1440, Rotate0} << QSize(3840, 1440)
                                                       << Matrix{0.666666687f, 0, 0, 0, 1, 0, 0, 0, 1};
        // Rotated outputs: the CRTC is 1080 × 1920 right of a 1920 × 1080 one.
        QTest::newRow("rotated left") << OutputArea{1920, 0, 1080, 1920, Rotate90} << QSize(3000, 1920)
                                      << Matrix{0, -0.36f, 1, 1, 0, 0, 0, 0, 1};
        QTest::newRow("rotated right") << OutputArea{1920, 0, 1080, 1920, Rotate270} << QSize(3000, 1920)
                                       << Matrix{0, 0.36f, 0.64f, -1, 0, 1, 0, 0, 1};
        QTest::newRow("inverted") << OutputArea{1920, 0, 1920, 1080, Rotate180} << QSize(3840, 1080)
                                  << Matrix{-0.5f, 0, 1, 0, -1, 1, 0, 0, 1};
        QTest::newRow("reflected in x") << OutputArea{1920, 0, 1920, 1080, Rotate0 | ReflectX} << QSize(3840, 1080)
                                        << Matrix{-0.5f, 0, 1, 0, 1, 0, 0, 0, 1};
        QTest::newRow("reflected in y") << OutputArea{1920, 0, 1920, 1080, Rotate0 | ReflectY} << QSize(3840, 1080)
                                        << Matrix{0.5f, 0, 0.5f, 0, -1, 1, 0, 0, 1};
        QTest::newRow("rotated left, reflected in x") << OutputArea{1920, 0, 1080, 1920, Rotate90 | ReflectX} << QSize(3000, 1920)
                                                      << Matrix{0, 0.36f, 0.64f, 1, 0, 0, 0, 0, 1};
        QTest::newRow("inverted and reflected in both, as upright") << OutputArea{1920, 0, 1920, 1080, Rotate180 | ReflectX | ReflectY}
                                                                    << QSize(3840, 1080) << kRightOfTwo;
    }
    void matrix()
    {
        QFETCH(OutputArea, area);
        QFETCH(QSize, root);
        QFETCH(Matrix, expected);
        const Matrix m = transformationMatrix(area, root.width(), root.height());
        QVERIFY2(near(m, expected), qPrintable(matrixText(m) + " instead of " + matrixText(expected)));
    }

    // Whatever the rotation and reflection, the device's range covers exactly the output: its four
    // corners land on the output's four corners, in root pixels.
    void everyOrientationCoversTheOutput()
    {
        const OutputArea output{1920, 56, 1280, 1024, Rotate0};
        const QSize root(3200, 1080);
        const QList<QPointF> corners{{1920, 56}, {3200, 56}, {1920, 1080}, {3200, 1080}};
        for (unsigned rotation : {Rotate0, Rotate90, Rotate180, Rotate270}) {
            for (unsigned reflection : {0u, unsigned(ReflectX), unsigned(ReflectY), unsigned(ReflectX | ReflectY)}) {
                OutputArea area = output;
                area.rotation = rotation | reflection;
                const Matrix m = transformationMatrix(area, root.width(), root.height());
                QList<QPointF> landed;
                for (const QPointF &u : QList<QPointF>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    const double x = (m[0] * u.x() + m[1] * u.y() + m[2]) * root.width();
                    const double y = (m[3] * u.x() + m[4] * u.y() + m[5]) * root.height();
                    landed << QPointF(std::round(x * 1000) / 1000, std::round(y * 1000) / 1000);
                }
                for (const QPointF &corner : corners)
                    QVERIFY2(landed.contains(corner), qPrintable(QStringLiteral("rotation %1: %2").arg(area.rotation).arg(matrixText(m))));
            }
        }
    }

    void sameHidDevice_data()
    {
        QTest::addColumn<QString>("eventNode");
        QTest::addColumn<QString>("hidraw");
        QTest::addColumn<bool>("same");
        QTest::newRow("the frame's touchscreen") << "/dev/input/event5" << "/dev/hidraw3" << true;
        QTest::newRow("the frame's pointer") << "/dev/input/event6" << "/dev/hidraw3" << true;
        QTest::newRow("the other frame's") << "/dev/input/event7" << "/dev/hidraw3" << false;
        QTest::newRow("the other frame's, asked for it") << "/dev/input/event7" << "/dev/hidraw4" << true;
        QTest::newRow("a keyboard") << "/dev/input/event2" << "/dev/hidraw3" << false;
        QTest::newRow("no such node in sysfs") << "/dev/input/event9" << "/dev/hidraw3" << false;
        QTest::newRow("a path out of the node folder") << "/dev/input/../../class/input/event5" << "/dev/hidraw3" << false;
        QTest::newRow("not an event node") << "/dev/input/mouse0" << "/dev/hidraw3" << false;
        QTest::newRow("a node name with more after the number") << "/dev/input/event5x" << "/dev/hidraw3" << false;
        QTest::newRow("the frame not a hidraw node") << "/dev/input/event5" << "/dev/usb/hiddev0" << false;
    }
    void sameHidDevice()
    {
        QFETCH(QString, eventNode);
        QFETCH(QString, hidraw);
        QFETCH(bool, same);
        QCOMPARE(x11::sameHidDevice(sysfs.root(), eventNode, hidraw), same);
    }

    // The touchscreen and the pointer of the frame get the matrix; another frame's device, the frame's
    // device without valuators and devices without a node are left alone.
    void mapsEveryDeviceOfTheFrame()
    {
        FakeX x;
        InputDevice xtest = device(4, QString());
        xtest.name = "Virtual core XTEST pointer";
        x.devices = {xtest, device(11, "/dev/input/event5"), device(12, "/dev/input/event6"), device(13, "/dev/input/event7"),
                     device(14, "/dev/input/event2"), device(15, "/dev/input/event5", std::nullopt)};
        LogCapture log("velmira.mapping");
        const FrameMappingResult r = mapFrameOn(x, sysfs.root(), frame, right);
        QCOMPARE(r.outcome, Outcome::Mapped);
        QCOMPARE(r.reason, QString());
        QCOMPARE(x.writes.size(), std::size_t(2));
        QCOMPARE(x.writes[0].first, 11);
        QCOMPARE(x.writes[1].first, 12);
        QVERIFY(near(x.writes[0].second, kRightOfTwo));
        QVERIFY(near(x.writes[1].second, kRightOfTwo));
        // What a look at the log needs: which devices got which values.
        QVERIFY2(log.lines.filter("Coordinate Transformation Matrix written on X input device 11 \"Velmira Touch Frame\": 0.5 0 0.5 0 1 0 0 0 1")
                         .size() == 1,
                 qPrintable(log.lines.join('\n')));
        QVERIFY2(log.lines.filter("on X input devices 11, 12: 0.5 0 0.5 0 1 0 0 0 1").size() == 1, qPrintable(log.lines.join('\n')));
    }

    void alreadyMappedWritesNothing()
    {
        FakeX x;
        x.devices = {device(11, "/dev/input/event5", kRightOfTwo), device(12, "/dev/input/event6", kRightOfTwo)};
        LogCapture log("velmira.mapping");
        const FrameMappingResult r = mapFrameOn(x, sysfs.root(), frame, right);
        QCOMPARE(r.outcome, Outcome::Mapped);
        QCOMPARE(r.reason, QString());
        QVERIFY(x.writes.empty());
        QVERIFY2(!log.lines.filter("mapped onto DUMMY1 (1920x1080+1920+0 of the 3840x1080 desktop) already").isEmpty(), qPrintable(log.lines.join('\n')));

        // Only the device that is off is written.
        x.devices[1].transformation = identityMatrix();
        QCOMPARE(mapFrameOn(x, sysfs.root(), frame, right).outcome, Outcome::Mapped);
        QCOMPARE(x.writes.size(), std::size_t(1));
        QCOMPARE(x.writes[0].first, 12);
    }

    // A correction of the input driver's own is reported with the way to undo it, and kept.
    void secondCorrectionIsReported_data()
    {
        QTest::addColumn<bool>("libinput");
        QTest::addColumn<QString>("expected");
        QTest::newRow("libinput Calibration Matrix")
            << true << "X input device 12 \"Velmira Touch Frame\" has a libinput Calibration Matrix of its own (1.1 0 -0.05 0 1 0 0 0 1)";
        QTest::newRow("Evdev Axis Calibration") << false << "X input device 12 \"Velmira Touch Frame\" has an Evdev Axis Calibration of its own (40 4000 -30 4100)";
    }
    void secondCorrectionIsReported()
    {
        QFETCH(bool, libinput);
        QFETCH(QString, expected);
        FakeX x;
        x.devices = {device(11, "/dev/input/event5"), device(12, "/dev/input/event6")};
        x.devices[0].libinputCalibration = identityMatrix(); // an identity one is no correction
        if (libinput)
            x.devices[1].libinputCalibration = Matrix{1.1f, 0, -0.05f, 0, 1, 0, 0, 0, 1};
        else
            x.devices[1].evdevCalibration = {40, 4000, -30, 4100};
        LogCapture log("velmira.mapping");
        const FrameMappingResult r = mapFrameOn(x, sysfs.root(), frame, right);
        QCOMPARE(r.outcome, Outcome::Mapped);
        QVERIFY2(r.reason.startsWith(expected), qPrintable(r.reason));
        QVERIFY2(!r.reason.contains("device 11"), qPrintable(r.reason));
        if (libinput)
            QVERIFY(r.reason.contains("xinput set-prop 12 \"libinput Calibration Matrix\" 1 0 0 0 1 0 0 0 1"));
        QCOMPARE(x.writes.size(), std::size_t(2)); // the transformation only
        QVERIFY2(!log.lines.filter(expected).isEmpty(), qPrintable(log.lines.join('\n')));
    }

    void noDeviceOfTheFrame()
    {
        FakeX x;
        x.devices = {device(13, "/dev/input/event7"), device(15, "/dev/input/event5", std::nullopt)};
        const FrameMappingResult r = mapFrameOn(x, sysfs.root(), frame, right);
        QCOMPARE(r.outcome, Outcome::Unsupported);
        QVERIFY2(r.reason.contains("no pointer or touch device of the frame /dev/hidraw3"), qPrintable(r.reason));
        QVERIFY(x.writes.empty());
    }

    void refusedWriteFails()
    {
        FakeX x;
        x.devices = {device(11, "/dev/input/event5"), device(12, "/dev/input/event6")};
        x.refusals[11] = "X error 8 (BadMatch (invalid parameter attributes))";
        const FrameMappingResult r = mapFrameOn(x, sysfs.root(), frame, right);
        QCOMPARE(r.outcome, Outcome::Failed);
        QVERIFY2(r.reason.contains("for its input device 11 \"Velmira Touch Frame\" (X error 8 (BadMatch"), qPrintable(r.reason));
        QVERIFY2(r.reason.contains("onto DUMMY1 (1920x1080+1920+0 of the 3840x1080 desktop)"), qPrintable(r.reason));
        // The other device is mapped all the same.
        QCOMPARE(x.writes.size(), std::size_t(1));
        QCOMPARE(x.writes[0].first, 12);
    }

    // Where the screen is no RandR output: a monitor of that name (xrandr --setmonitor), else Qt's
    // rectangle; a screen that is neither and has no rectangle is refused.
    void screenArea_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("found");
        QTest::addColumn<Matrix>("expected");
        QTest::newRow("an output") << "DUMMY1" << QRect(0, 0, 10, 10) << true << kRightOfTwo;
        QTest::newRow("a monitor") << "RIGHT" << QRect(0, 0, 10, 10) << true << Matrix{0.25f, 0, 0.75f, 0, 1, 0, 0, 0, 1};
        QTest::newRow("neither: its rectangle") << "HDMI-9" << QRect(960, 0, 960, 540) << true << Matrix{0.25f, 0, 0.25f, 0, 0.5f, 0, 0, 0, 1};
        QTest::newRow("neither, no rectangle") << "HDMI-9" << QRect() << false << identityMatrix();
    }
    void screenArea()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(bool, found);
        QFETCH(Matrix, expected);
        FakeX x;
        x.monitors["RIGHT"] = {2880, 0, 960, 1080, Rotate0};
        x.devices = {device(11, "/dev/input/event5")};
        DesktopScreen screen;
        screen.name = name;
        screen.x = rect.x();
        screen.y = rect.y();
        screen.width = rect.width();
        screen.height = rect.height();
        const FrameMappingResult r = mapFrameOn(x, sysfs.root(), frame, screen);
        if (!found) {
            QCOMPARE(r.outcome, Outcome::Failed);
            QVERIFY2(r.reason.contains("The screen HDMI-9 is neither an output nor a monitor"), qPrintable(r.reason));
            QVERIFY(x.writes.empty());
            return;
        }
        QCOMPARE(r.outcome, Outcome::Mapped);
        QCOMPARE(x.writes.size(), std::size_t(1));
        QVERIFY2(near(x.writes[0].second, expected), qPrintable(matrixText(x.writes[0].second)));
    }
};

QTEST_GUILESS_MAIN(TestX11Mapping)
#include "tst_x11_mapping.moc"
