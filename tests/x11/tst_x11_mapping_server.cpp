// The frame's mapping on a real X server (Xvfb): what the program reads of RandR and XInput 2, the
// matrix it writes as xinput reads it back and as `xinput map-to-output` sets it for every output, and
// the whole mapping of a device that carries a frame's evdev node. Xvfb has no input hotplug, so its
// own mouse stands in for the frame's device: the test gives it the "Device Node" property that the
// libinput and evdev drivers set.

#include "LogCapture.h"
#include "platform/screens/X11Mapping.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

using namespace platform;
using namespace platform::x11;
using Outcome = FrameMappingResult::Outcome;

namespace {

QString run(const QStringList &command, int *exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(30000))
        return QStringLiteral("<did not finish>");
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAll());
}

// A property's values as `xinput list-props` prints them, e.g. "0.500000, 0.000000, …".
QString xinputProperty(int device, const QString &property)
{
    const QString out = run({"xinput", "list-props", QString::number(device)});
    const QRegularExpression line("^\\s*" + QRegularExpression::escape(property) + " \\(\\d+\\):\\s*(.*)$",
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(out);
    return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("<none>");
}

const QString kRightHalf = "0.500000, 0.000000, 0.500000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, 1.000000";
const QString kIdentity = "1.000000, 0.000000, 0.000000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, 1.000000";

} // namespace

class TestX11MappingServer : public QObject {
    Q_OBJECT

    // Held for the whole run: Xvfb resets every device property when its last client goes.
    Display *m_display = nullptr;
    std::unique_ptr<X11Input> m_x;
    int m_mouse = 0;
    int m_xtest = 0;

    void setDeviceNode(int device, QByteArray node)
    {
        const Atom name = XInternAtom(m_display, "Device Node", False);
        XIChangeProperty(m_display, device, name, XA_STRING, 8, XIPropModeReplace,
                         reinterpret_cast<unsigned char *>(node.data()), int(node.size()));
        XSync(m_display, False);
    }

    QStringList connectedOutputs()
    {
        QStringList names;
        const QRegularExpression connected("^(\\S+) connected", QRegularExpression::MultilineOption);
        for (auto it = connected.globalMatch(run({"xrandr", "--query"})); it.hasNext();)
            names << it.next().captured(1);
        return names;
    }

    // Maps the XTEST pointer onto the output with xinput and compares what it set with ours, bit for
    // bit: the program's mapping and one made by hand are the same property.
    void compareWithXinput(const QString &output)
    {
        const std::optional<OutputArea> area = m_x->outputArea(output);
        QVERIFY(area);
        QVERIFY(m_x->setTransformation(m_xtest, {0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 1}).isEmpty());
        int exitCode = -1;
        const QString said = run({"xinput", "map-to-output", QString::number(m_xtest), output}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(said));
        std::optional<Matrix> set;
        for (const InputDevice &d : m_x->slaveDevices()) {
            if (d.id == m_xtest)
                set = d.transformation;
        }
        QVERIFY(set);
        const QSize root = m_x->rootSize();
        const Matrix ours = transformationMatrix(*area, root.width(), root.height());
        QVERIFY2(*set == ours, qPrintable(output + ": xinput " + matrixText(*set) + ", ours " + matrixText(ours)));
        qInfo().noquote() << output << "rotation" << area->rotation << matrixText(ours);
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("velmira.mapping.debug=true"));
        m_display = XOpenDisplay(nullptr);
        QVERIFY2(m_display, "no X display");
        QString whyNot;
        m_x = openX11Input(&whyNot);
        QVERIFY2(m_x, qPrintable(whyNot));
        for (const InputDevice &d : m_x->slaveDevices()) {
            if (d.name == "Xvfb mouse")
                m_mouse = d.id;
            if (d.name == "Virtual core XTEST pointer")
                m_xtest = d.id;
        }
        QVERIFY(m_xtest != 0);
    }
    void cleanupTestCase()
    {
        m_x.reset();
        if (m_display)
            XCloseDisplay(m_display);
    }

    void readsTheServer()
    {
        const std::optional<OutputArea> screen = m_x->outputArea("screen");
        if (!screen)
            QSKIP("not Xvfb's one output");
        QCOMPARE(m_x->rootSize(), QSize(1920, 1080));
        QCOMPARE(screen->x, 0);
        QCOMPARE(screen->y, 0);
        QCOMPARE(screen->width, 1920);
        QCOMPARE(screen->height, 1080);
        QCOMPARE(screen->rotation, unsigned(Rotate0));
        QVERIFY(!m_x->outputArea("DUMMY9"));
        QVERIFY(!m_x->monitorArea("DUMMY9"));
        for (const InputDevice &d : m_x->slaveDevices()) {
            if (d.id == m_xtest) {
                QVERIFY(d.transformation);
                QVERIFY(d.deviceNode.isEmpty());
                QVERIFY(!d.libinputCalibration);
            }
        }
    }

    // For every output of the server the program is on, its matrix is the one xinput itself sets. Xvfb
    // has one; run on an X server with more (Xorg on the dummy driver, laid out with xrandr), it compares
    // each of them.
    void sameAsXinputMapToOutput()
    {
        int checked = 0;
        for (const QString &output : connectedOutputs()) {
            if (!m_x->outputArea(output))
                continue; // connected but off
            compareWithXinput(output);
            if (QTest::currentTestFailed())
                return;
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // Every rotation and reflection of an output that can turn (Xephyr's): the server's rotation bits
    // reach the matrix, which is the one xinput sets.
    void sameAsXinputForEveryRotation()
    {
        QString output;
        for (const QString &name : connectedOutputs()) {
            if (run({"xrandr", "--query"}).contains(QRegularExpression("^" + QRegularExpression::escape(name) + " connected.*\\(normal left inverted right x axis y axis\\)",
                                                                       QRegularExpression::MultilineOption)))
                output = name;
        }
        if (output.isEmpty())
            QSKIP("no output of this server can rotate and reflect");
        const std::pair<const char *, unsigned> rotations[] = {{"normal", Rotate0}, {"left", Rotate90}, {"inverted", Rotate180}, {"right", Rotate270}};
        const std::pair<const char *, unsigned> reflections[] = {{"normal", 0}, {"x", ReflectX}, {"y", ReflectY}, {"xy", ReflectX | ReflectY}};
        for (const auto &[rotation, rotationBit] : rotations) {
            for (const auto &[reflection, reflectionBits] : reflections) {
                int exitCode = -1;
                const QString said = run({"xrandr", "--output", output, "--rotate", rotation, "--reflect", reflection}, &exitCode);
                QVERIFY2(exitCode == 0, qPrintable(said));
                const std::optional<OutputArea> area = m_x->outputArea(output);
                QVERIFY(area);
                QCOMPARE(area->rotation, rotationBit | reflectionBits);
                compareWithXinput(output);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        run({"xrandr", "--output", output, "--rotate", "normal", "--reflect", "normal"});
    }

    // The X error of a request the server refuses comes back as the reason, and the program goes on
    // (Xlib's own handler would end it).
    void refusedRequestIsAReason()
    {
        const QString error = m_x->setTransformation(250, identityMatrix());
        QVERIFY2(error.startsWith("X error") && error.contains("BadDevice"), qPrintable(error));
        QVERIFY(m_x->rootSize().width() > 0);
    }

    // The whole mapping: the device whose evdev node belongs to the frame gets the matrix of a monitor
    // made with xrandr --setmonitor (no output, so xinput itself cannot map onto it); a second mapping
    // writes nothing; a libinput calibration of the device is reported and left as it is.
    void mapsTheFramesDevice()
    {
        if (m_mouse == 0)
            QSKIP("needs Xvfb's mouse");
        QTemporaryDir sys;
        const QString hid = sys.path() + "/devices/virtual/misc/uhid/0003:3C5A:7D12.0001";
        QVERIFY(QDir().mkpath(hid + "/hidraw/hidraw3"));
        QVERIFY(QDir().mkpath(hid + "/input/input9/event5"));
        QVERIFY(QDir().mkpath(sys.path() + "/class/input"));
        QVERIFY(QFile::link(hid, hid + "/input/input9/device"));
        QVERIFY(QFile::link(hid + "/input/input9", hid + "/input/input9/event5/device"));
        QVERIFY(QFile::link(hid + "/input/input9/event5", sys.path() + "/class/input/event5"));
        setDeviceNode(m_mouse, "/dev/input/event5");
        setDeviceNode(m_xtest, "/dev/input/event7"); // another device's node: left alone

        int exitCode = -1;
        const QString said = run({"xrandr", "--setmonitor", "RIGHT", "960/254x1080/286+960+0", "none"}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(said));
        QVERIFY(m_x->monitorArea("RIGHT"));

        FrameDevice frame;
        frame.path = "/dev/hidraw3";
        DesktopScreen right;
        right.name = "RIGHT";
        right.x = 960;
        right.width = 960;
        right.height = 1080;
        const QString xtestBefore = xinputProperty(m_xtest, "Coordinate Transformation Matrix");
        {
            LogCapture log("velmira.mapping");
            const FrameMappingResult r = mapFrameOn(*m_x, sys.path(), frame, right);
            QCOMPARE(r.outcome, Outcome::Mapped);
            QCOMPARE(r.reason, QString());
            QCOMPARE(xinputProperty(m_mouse, "Coordinate Transformation Matrix"), kRightHalf);
            QCOMPARE(xinputProperty(m_xtest, "Coordinate Transformation Matrix"), xtestBefore);
            QVERIFY2(!log.lines.filter(QStringLiteral("written on X input device %1 \"Xvfb mouse\": 0.5 0 0.5 0 1 0 0 0 1").arg(m_mouse)).isEmpty(),
                     qPrintable(log.lines.join('\n')));
        }
        {
            LogCapture log("velmira.mapping");
            QCOMPARE(mapFrameOn(*m_x, sys.path(), frame, right).outcome, Outcome::Mapped);
            QVERIFY2(log.lines.filter("written").isEmpty(), qPrintable(log.lines.join('\n')));
            QVERIFY2(!log.lines.filter("already").isEmpty(), qPrintable(log.lines.join('\n')));
        }
        // A calibration matrix set as the libinput driver holds it, and the screen back to the whole
        // output.
        QCOMPARE(run({"xinput", "set-prop", "--type=float", "--format=32", QString::number(m_mouse), "libinput Calibration Matrix",
                      "1.1", "0", "-0.05", "0", "1", "0", "0", "0", "1"}),
                 QString());
        DesktopScreen whole;
        whole.name = "screen";
        const FrameMappingResult r = mapFrameOn(*m_x, sys.path(), frame, whole);
        QCOMPARE(r.outcome, Outcome::Mapped);
        QVERIFY2(r.reason.contains(QStringLiteral("X input device %1 \"Xvfb mouse\" has a libinput Calibration Matrix of its own "
                                                  "(1.1 0 -0.05 0 1 0 0 0 1)")
                                       .arg(m_mouse)),
                 qPrintable(r.reason));
        QCOMPARE(xinputProperty(m_mouse, "Coordinate Transformation Matrix"), kIdentity);
        QCOMPARE(xinputProperty(m_mouse, "libinput Calibration Matrix"),
                 "1.100000, 0.000000, -0.050000, 0.000000, 1.000000, 0.000000, 0.000000, 0.000000, 1.000000");
    }

    // A real frame, where one is there (VELMIRA_X11_FRAME=/dev/hidrawN on an X server with an output
    // VELMIRA_X11_OUTPUT, as in the QEMU guest with a uhid frame): every X device of it, found through
    // this machine's sysfs, ends up with the output's matrix as xinput reads it.
    void mapsARealFrame()
    {
        const QString node = qEnvironmentVariable("VELMIRA_X11_FRAME");
        const QString output = qEnvironmentVariable("VELMIRA_X11_OUTPUT");
        if (node.isEmpty() || output.isEmpty())
            QSKIP("no real frame here (VELMIRA_X11_FRAME, VELMIRA_X11_OUTPUT)");
        FrameDevice frame;
        frame.path = node;
        DesktopScreen screen;
        screen.name = output;
        const FrameMappingResult r = mapFrame(frame, screen, {screen});
        QVERIFY2(r.outcome == Outcome::Mapped, qPrintable(r.reason));
        const std::optional<OutputArea> area = m_x->outputArea(output);
        QVERIFY2(area, qPrintable(run({"xrandr", "--query"})));
        const QSize root = m_x->rootSize();
        const Matrix expected = transformationMatrix(*area, root.width(), root.height());
        int devices = 0;
        for (const InputDevice &d : m_x->slaveDevices()) {
            if (d.deviceNode.isEmpty() || !x11::sameHidDevice("/sys", d.deviceNode, node))
                continue;
            qInfo().noquote() << "device" << d.id << d.name << d.deviceNode << "matrix (xinput)"
                              << xinputProperty(d.id, "Coordinate Transformation Matrix");
            if (!d.transformation)
                continue;
            QVERIFY2(*d.transformation == expected, qPrintable(matrixText(*d.transformation)));
            ++devices;
        }
        QVERIFY(devices > 0);
        LogCapture log("velmira.mapping");
        QCOMPARE(mapFrame(frame, screen, {screen}).outcome, Outcome::Mapped);
        QVERIFY2(log.lines.filter("written").isEmpty(), qPrintable(log.lines.join('\n')));
    }

    // The program's own entry, on this machine's sysfs: no device of a frame that is not there.
    void noFrameHere()
    {
        FrameDevice frame;
        frame.path = "/dev/hidraw999";
        DesktopScreen screen;
        screen.name = "screen";
        const FrameMappingResult r = mapFrame(frame, screen, {screen});
        QCOMPARE(r.outcome, Outcome::Unsupported);
        QVERIFY2(r.reason.contains("no pointer or touch device of the frame /dev/hidraw999"), qPrintable(r.reason));
    }
};

QTEST_GUILESS_MAIN(TestX11MappingServer)
#include "tst_x11_mapping_server.moc"
