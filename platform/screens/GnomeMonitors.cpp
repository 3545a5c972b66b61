/*
 * Turns mutter's reply about its displays into a list of monitors, finds in that list the one that
 * is a given screen, and builds the settings path and value that tie a touchscreen to it. The list
 * from monitorsOfState comes first: chooseMonitor returns an index into it, and hasTwin takes such
 * an index, so the list must not be reordered in between. Nothing here calls the session bus or
 * writes a setting; the functions work on what they are handed and keep no state between calls.
 */
#include "platform/screens/GnomeMonitors.h"

#include <QRegularExpression>

#include <cmath>

namespace platform::gnome {

namespace {

// GetCurrentState's reply: serial, monitors, logical monitors, properties.
constexpr const char *StateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

QString utf8(const gchar *text) { return QString::fromUtf8(text); }

// The current mode's size of the monitor at index, from the reply's monitor list.
QSize currentModeSize(GVariant *monitors, gsize index)
{
    // Each g_variant_get_child_value hands over a reference, so every way out has to pass the
    // unrefs at the end; that is why a found size ends the loop by its condition and not by a
    // return.
    GVariant *monitor = g_variant_get_child_value(monitors, index);
    GVariant *modes = g_variant_get_child_value(monitor, 1);
    QSize size;
    for (gsize m = 0; m < g_variant_n_children(modes) && size.isEmpty(); ++m) {
        gint32 width = 0;
        gint32 height = 0;
        GVariant *properties = nullptr;
        // The null pointers skip members that are not needed. Only the "@a{sv}" dictionary comes
        // back as a new reference, dropped at the end of each round.
        g_variant_get_child(modes, m, "(&siidd@ad@a{sv})", nullptr, &width, &height, nullptr, nullptr, nullptr,
                            &properties);
        gboolean current = FALSE;
        // The lookup fails when a mode lacks the key, which then counts as not current. If no mode
        // is current the size stays invalid, and so empty.
        if (g_variant_lookup(properties, "is-current", "b", &current) && current)
            size = QSize(width, height);
        g_variant_unref(properties);
    }
    g_variant_unref(modes);
    g_variant_unref(monitor);
    return size;
}

} // namespace

std::vector<MutterMonitor> monitorsOfState(GVariant *state)
{
    std::vector<MutterMonitor> result;
    // The fixed format strings below rely on this check, since GLib does not accept a format that
    // differs from the value's type.
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(StateType)))
        return result;
    GVariant *monitors = g_variant_get_child_value(state, 1);
    GVariant *logical = g_variant_get_child_value(state, 2);
    GVariant *properties = g_variant_get_child_value(state, 3);
    // 1: logical (a monitor's size on the desktop is its mode's over its scale), 2: physical.
    guint32 layoutMode = 1;
    // A missing key leaves the variable untouched, so the layout counts as logical by default.
    g_variant_lookup(properties, "layout-mode", "u", &layoutMode);

    const gsize count = g_variant_n_children(monitors);
    for (gsize i = 0; i < count; ++i) {
        const gchar *connector = nullptr;
        const gchar *vendor = nullptr;
        const gchar *product = nullptr;
        const gchar *serial = nullptr;
        // The "&s" pointers borrow from the reply, and utf8() copies the text before the reply is
        // released.
        g_variant_get_child(monitors, i, "((&s&s&s&s)@a(siiddada{sv})@a{sv})", &connector, &vendor, &product, &serial,
                            nullptr, nullptr);
        result.push_back({utf8(connector), utf8(vendor), utf8(product), utf8(serial), QRect()});
    }

    // Gives each monitor its place. Monitors that mirror each other are members of one logical
    // monitor and get the same position.
    for (gsize l = 0; l < g_variant_n_children(logical); ++l) {
        gint32 x = 0;
        gint32 y = 0;
        gdouble scale = 1;
        guint32 transform = 0;
        GVariant *members = nullptr;
        g_variant_get_child(logical, l, "(iidub@a(ssss)@a{sv})", &x, &y, &scale, &transform, nullptr, &members,
                            nullptr);
        for (gsize m = 0; m < g_variant_n_children(members); ++m) {
            const gchar *connector = nullptr;
            g_variant_get_child(members, m, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
            for (gsize i = 0; i < count; ++i) {
                if (result[i].connector != utf8(connector))
                    continue;
                QSize size = currentModeSize(monitors, i);
                // 90 and 270 degrees, flipped or not, turn the mode on its side.
                if (transform % 2 == 1)
                    size.transpose();
                // The turn comes before the scale: 3840x2160 with transform 1 and scale 1.5
                // becomes 2160x3840, then 1440x2560. In physical layout the mode's size stands.
                // The test on scale keeps out a division by zero.
                if (layoutMode == 1 && scale > 0)
                    size = QSize(int(std::lround(size.width() / scale)), int(std::lround(size.height() / scale)));
                // An empty size stays empty through the turn and the division, so a monitor
                // without a current mode keeps its null geometry.
                if (!size.isEmpty())
                    result[i].geometry = QRect(QPoint(x, y), size);
            }
        }
        g_variant_unref(members);
    }
    g_variant_unref(properties);
    g_variant_unref(logical);
    g_variant_unref(monitors);
    return result;
}

MonitorChoice chooseMonitor(const std::vector<MutterMonitor> &monitors, const DesktopScreen &screen)
{
    // The only one that fits, or none.
    auto single = [&](MonitorMatch match, auto fits) {
        MonitorChoice choice;
        for (int i = 0; i < int(monitors.size()); ++i) {
            if (!fits(monitors[size_t(i)]))
                continue;
            // A second fit gives up with index -1, which sends chooseMonitor on to its next way
            // instead of taking the first of two.
            if (choice.index >= 0)
                return MonitorChoice{};
            choice = {i, match};
        }
        return choice;
    };

    // An empty name says nothing about the connector, so it goes straight to the identity.
    if (!screen.name.isEmpty()) {
        const MonitorChoice byConnector =
            single(MonitorMatch::Connector, [&](const MutterMonitor &m) { return m.connector == screen.name; });
        if (byConnector.index >= 0)
            return byConnector;
    }
    // Qt names the maker in full where it knows the EDID's three letters ("Dell Inc."), and keeps the
    // letters where it does not; the model and the serial it reads as mutter does. Without a model
    // nothing identifies the monitor.
    if (!screen.model.isEmpty()) {
        // A serial that Qt left empty rules nothing out, so two monitors of one model may both
        // fit, and the rectangle then decides. The maker is compared only when it has three
        // letters: "DEL" must equal the vendor, "Dell Inc." is passed over.
        const MonitorChoice byIdentity = single(MonitorMatch::Identity, [&](const MutterMonitor &m) {
            if (m.product != screen.model)
                return false;
            if (!screen.serialNumber.isEmpty() && m.serial != screen.serialNumber)
                return false;
            return screen.manufacturer.size() != 3 || m.vendor == screen.manufacturer;
        });
        if (byIdentity.index >= 0)
            return byIdentity;
    }
    const QRect rect(screen.x, screen.y, screen.width, screen.height);
    // A screen of 0,0 and size 0x0 would equal the null geometry of a monitor outside the layout,
    // so empty rectangles stop here.
    if (rect.isEmpty())
        return {};
    return single(MonitorMatch::Rectangle, [&](const MutterMonitor &m) { return m.geometry == rect; });
}

QString describeMatch(MonitorMatch match)
{
    switch (match) {
    case MonitorMatch::Connector: return QStringLiteral("connector");
    case MonitorMatch::Identity: return QStringLiteral("EDID identity");
    case MonitorMatch::Rectangle: return QStringLiteral("rectangle");
    case MonitorMatch::None: break;
    }
    return QStringLiteral("nothing");
}

bool hasTwin(const std::vector<MutterMonitor> &monitors, int index)
{
    // The index must lie within the list; the -1 of a failed choice must not get here.
    const MutterMonitor &one = monitors[size_t(index)];
    for (int i = 0; i < int(monitors.size()); ++i) {
        const MutterMonitor &other = monitors[size_t(i)];
        if (i != index && other.vendor == one.vendor && other.product == one.product && other.serial == one.serial)
            return true;
    }
    return false;
}

QString touchscreenPath(quint16 vendorId, quint16 productId)
{
    // Both IDs are padded to four digits: vendor 1267 and product 10 give "04f3:000a". The closing
    // slash belongs to the path, as GSettings requires of one.
    return QStringLiteral("/org/gnome/desktop/peripherals/touchscreens/%1:%2/")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}

QStringList outputValue(const MutterMonitor &monitor, bool withConnector)
{
    // Readers tell the elements apart by position, so the connector can only go last.
    QStringList value{monitor.vendor, monitor.product, monitor.serial};
    if (withConnector)
        value << monitor.connector;
    return value;
}

GVariant *outputVariant(const QStringList &value)
{
    // Owns the UTF-8 bytes that items points into, so it has to live until g_variant_new_strv has
    // copied them.
    std::vector<QByteArray> texts;
    for (const QString &text : value)
        texts.push_back(text.toUtf8());
    std::vector<const gchar *> items;
    for (const QByteArray &text : texts)
        items.push_back(text.constData());
    // The length is passed because items has no closing null pointer; an empty list gives an empty
    // array.
    return g_variant_new_strv(items.data(), gssize(items.size()));
}

std::optional<int> libmutterApi(const QByteArray &maps)
{
    // Digits must follow "libmutter-" directly and ".so" must follow them:
    // "/usr/lib/libmutter-14.so.0" gives 14, while "libmutter-clutter-14.so" does not match. The
    // first match in the text counts.
    static const QRegularExpression library(QStringLiteral("/libmutter-(\\d+)\\.so"));
    const QRegularExpressionMatch match = library.match(QString::fromLatin1(maps));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

} // namespace platform::gnome
