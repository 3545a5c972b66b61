#include "FakePlatform.h"

#include "platform/screens/FramesAlike.h"
#include "platform/screens/GnomeMonitors.h"

#include <QTest>

using namespace platform;
using namespace platform::gnome;

Q_DECLARE_METATYPE(platform::DesktopScreen)

namespace {

constexpr const char *StateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

// What mutter 43 answered in the suite's session: two virtual monitors side by side.
const char *const TwoVirtualMonitors =
    "(uint32 2, [(('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00'), [('1920x1080@60.000', 1920, 1080, 60.0, 1.0, "
    "[1.0, 2.0], {'is-current': <true>, 'is-preferred': <true>})], {'is-builtin': <false>, 'display-name': "
    "<'MetaVendor'>}), (('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01'), [('1280x1024@60.000', 1280, 1024, "
    "60.0, 1.0, [1.0], {'is-current': <true>, 'is-preferred': <true>})], {'is-builtin': <false>, 'display-name': "
    "<'MetaVendor'>})], [(0, 0, 1.0, uint32 0, true, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')], @a{sv} "
    "{}), (1920, 0, 1.0, 0, false, [('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01')], {})], {'layout-mode': "
    "<uint32 2>, 'legacy-ui-scaling-factor': <1>})";

// A laptop panel at scale 2 in the logical layout, a monitor turned on its side right of it, and a
// third one switched off (in no logical monitor). The panel's current mode is its second.
const char *const ScaledRotatedAndOff =
    "(uint32 7, [(('eDP-1', 'BOE', '0x0a1c', '0x00000000'), [('3840x2160@60', 3840, 2160, 60.0, 2.0, [1.0, 2.0], "
    "@a{sv} {}), ('2880x1620@60', 2880, 1620, 60.0, 2.0, [1.0, 2.0], {'is-current': <true>})], {'is-builtin': <true>}), "
    "(('DP-2', 'DEL', 'DELL U2415', 'CFV9N79A1BML'), [('1920x1200@60', 1920, 1200, 60.0, 1.0, [1.0], {'is-current': "
    "<true>})], @a{sv} {}), (('HDMI-1', 'GSM', 'LG FULL HD', '0x01010101'), [('1920x1080@60', 1920, 1080, 60.0, 1.0, "
    "[1.0], @a{sv} {})], @a{sv} {})], [(0, 0, 2.0, uint32 0, true, [('eDP-1', 'BOE', '0x0a1c', '0x00000000')], @a{sv} "
    "{}), (1440, 0, 1.0, 1, false, [('DP-2', 'DEL', 'DELL U2415', 'CFV9N79A1BML')], {})], {'layout-mode': <uint32 1>})";

GVariant *parsedState(const char *text)
{
    GError *error = nullptr;
    GVariant *state = g_variant_parse(G_VARIANT_TYPE(StateType), text, nullptr, nullptr, &error);
    if (!state) {
        qWarning("%s", error->message);
        g_error_free(error);
    }
    return state;
}

QStringList described(const std::vector<MutterMonitor> &monitors)
{
    QStringList lines;
    for (const MutterMonitor &m : monitors) {
        lines << QStringLiteral("%1|%2|%3|%4|%5,%6 %7x%8")
                     .arg(m.connector, m.vendor, m.product, m.serial)
                     .arg(m.geometry.x())
                     .arg(m.geometry.y())
                     .arg(m.geometry.width())
                     .arg(m.geometry.height());
    }
    return lines;
}

MutterMonitor monitor(const char *connector, const char *vendor, const char *product, const char *serial, QRect geometry)
{
    return {QString::fromUtf8(connector), QString::fromUtf8(vendor), QString::fromUtf8(product), QString::fromUtf8(serial),
            geometry};
}

DesktopScreen screen(const char *name, const char *manufacturer, const char *model, const char *serial, QRect r)
{
    return {QString::fromUtf8(name), QString::fromUtf8(manufacturer), QString::fromUtf8(model), QString::fromUtf8(serial),
            r.x(), r.y(), r.width(), r.height()};
}

// Two Dell monitors of one model side by side and a third of another make.
std::vector<MutterMonitor> desk()
{
    return {monitor("DP-1", "DEL", "DELL U2415", "AAA111", QRect(0, 0, 1920, 1200)),
            monitor("DP-2", "DEL", "DELL U2415", "BBB222", QRect(1920, 0, 1920, 1200)),
            monitor("HDMI-1", "GSM", "LG FULL HD", "0x01010101", QRect(3840, 0, 1920, 1080))};
}

} // namespace

// The pieces of GNOME's mapping that need no session: mutter's monitors from its DisplayConfig, the
// one a screen is, and the value written for it.
class TestGnomeMapping : public QObject {
    Q_OBJECT

private slots:
    void monitorsOfState_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QStringList>("monitors");
        QTest::newRow("mutter 43's two virtual monitors, physical layout")
            << QByteArray(TwoVirtualMonitors)
            << QStringList{"Meta-0|MetaVendor|MetaVirtualMonitor|0x00|0,0 1920x1080",
                           "Meta-1|MetaVendor|MetaVirtualMonitor|0x01|1920,0 1280x1024"};
        // A monitor that is off keeps its identity but has no place on the desktop.
        QTest::newRow("scaled, turned and switched off, logical layout")
            << QByteArray(ScaledRotatedAndOff)
            << QStringList{"eDP-1|BOE|0x0a1c|0x00000000|0,0 1440x810", "DP-2|DEL|DELL U2415|CFV9N79A1BML|1440,0 1200x1920",
                           "HDMI-1|GSM|LG FULL HD|0x01010101|0,0 0x0"};
    }
    void monitorsOfState()
    {
        QFETCH(QByteArray, state);
        QFETCH(QStringList, monitors);
        GVariant *parsed = parsedState(state.constData());
        QVERIFY(parsed);
        QCOMPARE(described(gnome::monitorsOfState(parsed)), monitors);
        g_variant_unref(parsed);
    }

    // A reply of another shape (another mutter's, or something else owning the name) gives no monitors
    // rather than a programming error in GLib's eyes.
    void stateOfAnotherTypeGivesNoMonitors()
    {
        GVariant *other = g_variant_ref_sink(g_variant_new("(u)", 2u));
        QVERIFY(gnome::monitorsOfState(other).empty());
        g_variant_unref(other);
        QVERIFY(gnome::monitorsOfState(nullptr).empty());
    }

    void chooseMonitor_data()
    {
        QTest::addColumn<DesktopScreen>("screen");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("match");
        // Qt on Wayland, or on an X server whose outputs are the connectors (GNOME on X11).
        QTest::newRow("connector") << screen("DP-2", "", "", "", QRect(1920, 0, 1920, 1200)) << 1 << "connector";
        QTest::newRow("connector before a rectangle that is another monitor's")
            << screen("HDMI-1", "", "", "", QRect(0, 0, 1920, 1200)) << 2 << "connector";
        // Qt on Wayland gives the maker's three letters and the model, no serial.
        QTest::newRow("identity: maker's letters and model") << screen("wl-7", "GSM", "LG FULL HD", "", QRect()) << 2
                                                             << "EDID identity";
        // Qt on X11 names the maker in full; the serial tells the two Dells apart.
        QTest::newRow("identity: maker's name, model and serial")
            << screen("XWAYLAND3", "Dell Inc.", "DELL U2415", "BBB222", QRect(5, 5, 10, 10)) << 1 << "EDID identity";
        QTest::newRow("identity of two monitors, the rectangle decides")
            << screen("XWAYLAND0", "DEL", "DELL U2415", "", QRect(0, 0, 1920, 1200)) << 0 << "rectangle";
        QTest::newRow("identity of another maker does not match")
            << screen("XWAYLAND2", "ACR", "LG FULL HD", "", QRect(3840, 0, 1920, 1080)) << 2 << "rectangle";
        // Xwayland names its outputs XWAYLAND0, 1... and gives Qt no EDID.
        QTest::newRow("rectangle") << screen("XWAYLAND1", "", "", "", QRect(1920, 0, 1920, 1200)) << 1 << "rectangle";
        QTest::newRow("none: a rectangle no monitor covers exactly")
            << screen("XWAYLAND1", "", "", "", QRect(1920, 0, 1920, 1080)) << -1 << "nothing";
        QTest::newRow("none: an unknown serial") << screen("VGA-1", "DEL", "DELL U2415", "CCC333", QRect()) << -1
                                                 << "nothing";
        QTest::newRow("none: nothing to go by") << screen("", "", "", "", QRect()) << -1 << "nothing";
    }
    void chooseMonitor()
    {
        QFETCH(DesktopScreen, screen);
        QFETCH(int, index);
        QFETCH(QString, match);
        const MonitorChoice choice = gnome::chooseMonitor(desk(), screen);
        QCOMPARE(choice.index, index);
        QCOMPARE(describeMatch(choice.match), match);
    }

    // Two monitors mirrored on one rectangle are not told apart by it.
    void mirroredMonitorsAreNoRectangleMatch()
    {
        std::vector<MutterMonitor> mirrored = desk();
        mirrored[1].geometry = mirrored[0].geometry;
        QCOMPARE(gnome::chooseMonitor(mirrored, screen("XWAYLAND0", "", "", "", QRect(0, 0, 1920, 1200))).index, -1);
    }

    void twins()
    {
        std::vector<MutterMonitor> monitors = desk();
        QVERIFY(!hasTwin(monitors, 0));
        monitors[1].serial = monitors[0].serial;
        QVERIFY(hasTwin(monitors, 0));
        QVERIFY(hasTwin(monitors, 1));
        QVERIFY(!hasTwin(monitors, 2));
    }

    void outputValue_data()
    {
        QTest::addColumn<QStringList>("identity"); // connector, vendor, product, serial
        QTest::addColumn<bool>("withConnector");
        QTest::addColumn<QString>("printed");
        QTest::newRow("mutter 43: three values")
            << QStringList{"Meta-1", "MetaVendor", "MetaVirtualMonitor", "0x01"} << false
            << "['MetaVendor', 'MetaVirtualMonitor', '0x01']";
        QTest::newRow("mutter 46: the connector fourth")
            << QStringList{"DP-2", "DEL", "DELL U2415", "BBB222"} << true << "['DEL', 'DELL U2415', 'BBB222', 'DP-2']";
        // An EDID with no serial gives mutter an empty one; the element stays, or mutter rejects the value.
        QTest::newRow("empty serial kept in its place") << QStringList{"HDMI-1", "GSM", "LG FULL HD", ""} << false
                                                        << "['GSM', 'LG FULL HD', '']";
        // As gsettings prints it: GLib quotes a text holding an apostrophe in double quotes.
        QTest::newRow("quotes and UTF-8 as they are")
            << QStringList{"DP-3", "ABC", "O'Brien \"Größe\"", "№5"} << false << "['ABC', \"O'Brien \\\"Größe\\\"\", '№5']";
    }
    void outputValue()
    {
        QFETCH(QStringList, identity);
        QFETCH(bool, withConnector);
        QFETCH(QString, printed);
        const MutterMonitor m{identity[0], identity[1], identity[2], identity[3], QRect()};
        GVariant *value = g_variant_ref_sink(outputVariant(gnome::outputValue(m, withConnector)));
        QVERIFY(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY));
        gchar *text = g_variant_print(value, FALSE);
        QCOMPARE(QString::fromUtf8(text), printed);
        g_free(text);
        g_variant_unref(value);
    }

    void touchscreenPath_data()
    {
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("path");
        QTest::newRow("the frame") << 0x3C5A << 0x7D12 << "/org/gnome/desktop/peripherals/touchscreens/3c5a:7d12/";
        QTest::newRow("leading zeros") << 0x00AB << 0x0001 << "/org/gnome/desktop/peripherals/touchscreens/00ab:0001/";
    }
    void touchscreenPath()
    {
        QFETCH(int, vendorId);
        QFETCH(int, productId);
        QFETCH(QString, path);
        QCOMPARE(gnome::touchscreenPath(quint16(vendorId), quint16(productId)), path);
    }

    void libmutter_data()
    {
        QTest::addColumn<QByteArray>("maps");
        QTest::addColumn<int>("api"); // -1: none
        QTest::addColumn<bool>("connector");
        QTest::newRow("mutter 43 (Debian 12)")
            << QByteArray("7f2a1c000000-7f2a1c100000 r--p 00000000 fe:01 1234 /usr/lib/x86_64-linux-gnu/libgio-2.0.so.0\n"
                          "7f2a1d000000-7f2a1d200000 r-xp 00000000 fe:01 5678 /usr/lib/x86_64-linux-gnu/libmutter-11.so.0.0.0\n")
            << 11 << false;
        QTest::newRow("mutter 45") << QByteArray("... /usr/lib64/libmutter-13.so.0.0.0\n") << 13 << false;
        QTest::newRow("mutter 46") << QByteArray("... /usr/lib/x86_64-linux-gnu/libmutter-14.so.0\n") << 14 << true;
        QTest::newRow("its private libraries alone") << QByteArray("... /usr/lib/mutter-11/libmutter-clutter-11.so.0\n")
                                                     << -1 << false;
        QTest::newRow("no mutter") << QByteArray("... /usr/bin/kwin_wayland\n") << -1 << false;
    }
    void libmutter()
    {
        QFETCH(QByteArray, maps);
        QFETCH(int, api);
        QFETCH(bool, connector);
        const std::optional<int> found = libmutterApi(maps);
        QCOMPARE(found.value_or(-1), api);
        QCOMPARE(found && takesConnector(*found), connector);
    }

    // GNOME keys the mapping by vendor and product ID: every present frame with the same IDs counts,
    // other devices do not.
    void framesAlike_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("otherDevices");
        QTest::addColumn<int>("alike");
        QTest::newRow("one frame") << 1 << false << 1;
        QTest::newRow("two frames") << 2 << false << 2;
        QTest::newRow("three frames among other devices") << 3 << true << 3;
        QTest::newRow("one frame among other devices") << 1 << true << 1;
    }
    void framesAlike()
    {
        QFETCH(int, frames);
        QFETCH(bool, otherDevices);
        QFETCH(int, alike);
        FakeHidBackend hid;
        if (otherDevices) {
            hid.addInterface(0x3C5A, 0x7D13, 0xFF00, 0, 64); // another product of the maker
            hid.addInterface(0x3C5A, 0x7D12, 0x000D, 4, 0);  // a frame's digitizer collection
            hid.addInterface(0x046D, 0xC52B, 0xFF00, 0, 20);
        }
        for (int i = 0; i < frames; ++i)
            hid.addController();
        const FakeHidInterface &first = hid.interfaces.back();
        const FrameDevice frame{first.path, 0x3C5A, 0x7D12, {}};
        QCOMPARE(presentFramesAlike(hid, frame), alike);
        QCOMPARE(hid.openHandles(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGnomeMapping)
#include "tst_gnome_mapping.moc"
