/*
 * Stores the identity of one of mutter's monitors in a GSettings key whose path comes from the
 * frame's vendor and product ID, then reads the key back to see that it was kept. mapFrame goes
 * from the compiled schema to a session bus connection, the monitor match and the settings
 * backend, and stops at the first step that fails, so nothing is written before all of them have
 * passed. The bus connection serves twice: for the monitor list, and for finding which libmutter
 * will read the value, which decides its form. Each return of mapFrame goes through answer, which
 * does the logging.
 */
#include "platform/screens/GnomeMapping.h"

#include "platform/screens/GnomeMonitors.h"
#include "platform/screens/MappingLog.h"
#include "platform/stores/GioLibrary.h"

#include <QFile>

#include <memory>

namespace platform::gnome {

namespace {

using Outcome = FrameMappingResult::Outcome;

constexpr const char *Schema = "org.gnome.desktop.peripherals.touchscreen";
constexpr const char *Key = "output";
// The limit for one bus call, which blocks the calling thread. mapFrame makes up to two, so they
// can hold it for about 10 seconds.
constexpr int DisplayConfigTimeoutMs = 5000;

// g_variant_unref does not take null, but unique_ptr skips its deleter for a null pointer, so an
// empty Variant is fine.
struct VariantUnref {
    void operator()(GVariant *v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Consumes the error, which must be set: the caller may not use it afterwards. Stripping takes off
// the "GDBus.Error:" prefix with the remote error's name and leaves local errors as they are.
QString takeMessage(const GioLibrary &gio, GError *error)
{
    gio.dbus_error_strip_remote_error(error);
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

// The value in GVariant text form without type annotations: an array of two strings reads ['a',
// 'b']. The value must not be null.
QString printed(GVariant *value)
{
    gchar *text = g_variant_print(value, FALSE);
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// A private connection to the session bus, closed with the object.
class SessionBus {
public:
    // A failed connection leaves m_bus null and the reason in m_failure, so connected has to be
    // asked before call is used.
    explicit SessionBus(const GioLibrary &gio) : m_gio(gio)
    {
        GError *error = nullptr;
        gchar *address = gio.dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) {
            m_failure = QStringLiteral("there is no session bus: %1").arg(takeMessage(gio, error));
            return;
        }
        // Opens a connection of its own rather than the shared one of g_bus_get_sync. The first
        // flag makes this side authenticate as the client, the second registers it with the bus,
        // which must happen before other calls are accepted.
        m_bus = gio.dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Copied before the address is freed, because the failure text still names it.
        const QString where = QString::fromUtf8(address);
        g_free(address);
        if (!m_bus)
            m_failure = QStringLiteral("the session bus at %1 cannot be reached: %2").arg(where, takeMessage(gio, error));
    }
    ~SessionBus()
    {
        // Closing is right only because nobody else holds this connection; a shared one would be
        // cut off for its other users too.
        if (m_bus) {
            m_gio.dbus_connection_close_sync(m_bus, nullptr, nullptr);
            m_gio.object_unref(m_bus);
        }
    }
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool connected() const { return m_bus != nullptr; }
    QString failure() const { return m_failure; }

    // The reply, or null with the reason in failure.
    Variant call(const char *destination, const char *object, const char *interface, const char *method,
                 GVariant *arguments, const char *replyType, QString &failure)
    {
        GError *error = nullptr;
        // Floating arguments are consumed by the call, so callers pass the result of g_variant_new
        // and release nothing; null means no arguments. A reply of another type than replyType
        // comes back as an error, so callers can unpack a reply without checking its shape.
        GVariant *reply = m_gio.dbus_connection_call_sync(m_bus, destination, object, interface, method, arguments,
                                                          G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                          DisplayConfigTimeoutMs, nullptr, &error);
        if (!reply)
            failure = takeMessage(m_gio, error);
        return Variant(reply);
    }

private:
    // Kept by reference, so the library has to outlive the connection: the destructor still calls
    // through it.
    const GioLibrary &m_gio;
    GDBusConnection *m_bus = nullptr;
    QString m_failure;
};

// Which libmutter the process that owns DisplayConfig runs: the name's owner on the bus, then the
// libraries it maps. Nothing where it cannot be told (another user's process, a sandbox).
std::optional<int> displayConfigLibmutter(SessionBus &bus)
{
    // Filled by the call but not passed on: without a process ID the result is simply empty, and
    // mapFrame carries on.
    QString failure;
    const Variant pid = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", g_variant_new("(s)", "org.gnome.Mutter.DisplayConfig"),
                                 "(u)", failure);
    if (!pid)
        return std::nullopt;
    guint32 id = 0;
    g_variant_get(pid.get(), "(u)", &id);
    // Process 2314, for example, gives /proc/2314/maps.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(id));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    // gnome-shell maps a few hundred libraries; a few MiB is more than any map list.
    return libmutterApi(maps.read(8 << 20));
}

// What the user's settings hold for the key: a dconf backend of its own maps the database as it is
// now, whatever this process's backend mapped before (it maps anew only when the service flags a
// change in the runtime folder this process watches).
Variant storedValue(const GioLibrary &gio, GSettingsSchema *schema, GSettings *settings, const QByteArray &path)
{
    GObject *current = nullptr;
    // g_object_get hands out a new reference, so current must be released here even though
    // settings keeps its own.
    gio.object_get(settings, "backend", &current, nullptr);
    const bool dconf = current && QByteArray(gio.type_name(G_OBJECT_TYPE(current))) == "DConfSettingsBackend";
    // Made before current is released, since the type is read from that object.
    GSettingsBackend *fresh =
        dconf ? static_cast<GSettingsBackend *>(gio.object_new(G_OBJECT_TYPE(current), nullptr)) : nullptr;
    if (current)
        gio.object_unref(current);
    // A backend other than dconf is read through the settings object itself.
    if (!fresh)
        return Variant(gio.settings_get_value(settings, Key));
    // Same schema and path as the object that writes, so both address the same key and only the
    // backend differs.
    GSettings *reader = gio.settings_new_full(schema, fresh, path.constData());
    // The value is a reference of its own and outlives the reader. The reader and the backend each
    // need their own release, as the reader holds a separate reference.
    Variant value(gio.settings_get_value(reader, Key));
    gio.object_unref(reader);
    gio.object_unref(fresh);
    return value;
}

// GIO falls back to a backend in the process's memory when dconf is missing (or on request,
// GSETTINGS_BACKEND=memory): it takes every write and mutter never sees one.
QByteArray backendType(const GioLibrary &gio, GSettings *settings)
{
    // Stays null if there is no backend; the empty name returned then makes mapFrame refuse, just
    // as it does for the memory backend.
    GObject *backend = nullptr;
    gio.object_get(settings, "backend", &backend, nullptr);
    if (!backend)
        return QByteArray();
    const QByteArray type = gio.type_name(G_OBJECT_TYPE(backend));
    gio.object_unref(backend);
    return type;
}

// Logs the outcome and returns it. A reason beside Mapped is a caveat, not a failure: it is still
// logged as a warning, while Mapped with an empty reason logs nothing here.
FrameMappingResult answer(const FrameDevice &frame, Outcome outcome, const QString &reason)
{
    // The IDs are padded to four hexadecimal digits: 0x1af is shown as 01af.
    const QString device = QStringLiteral("%1 (%2:%3)")
                               .arg(frame.path)
                               .arg(frame.vendorId, 4, 16, QLatin1Char('0'))
                               .arg(frame.productId, 4, 16, QLatin1Char('0'));
    if (outcome != Outcome::Mapped)
        qCWarning(lcMapping, "GNOME: frame %s not mapped: %s", qUtf8Printable(device), qUtf8Printable(reason));
    else if (!reason.isEmpty())
        qCWarning(lcMapping, "GNOME: frame %s: %s", qUtf8Printable(device), qUtf8Printable(reason));
    return {outcome, reason};
}

QString describeMonitors(const std::vector<MutterMonitor> &monitors)
{
    QStringList names;
    for (const MutterMonitor &m : monitors) {
        const QRect &g = m.geometry;
        // The first arg fills %1 to %4 at once and the later ones take %5 to %8 in turn, giving
        // for example "DP-1 (ABC X24 123, 1920,0 2560x1440)".
        names << QStringLiteral("%1 (%2 %3 %4, %5,%6 %7x%8)")
                     .arg(m.connector, m.vendor, m.product, m.serial)
                     .arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height());
    }
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

// Unsupported is returned where this session offers no working way to map, Failed where the screen
// has no match or the write did not hold. Mapped is returned only after the stored value was read
// and equals the wanted one. The list of all screens is not used.
FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &,
                            int framesAlike)
{
    const GioLibrary *gio = gioLibrary();
    if (!gio)
        return answer(frame, Outcome::Unsupported, QStringLiteral("GIO, through which GNOME's settings are written, cannot be loaded."));

    // The compiled schemas alone, before anything reaches a backend or the bus.
    GSettingsSchemaSource *source = gio->settings_schema_source_get_default(); // not ours to free
    // TRUE searches the parent sources as well. The result is a reference to release, or null if
    // the schema is not installed.
    GSettingsSchema *schema = source ? gio->settings_schema_source_lookup(source, Schema, TRUE) : nullptr;
    bool keyFits = false;
    // GSettings aborts the process when asked for a key its schema lacks, so the key is looked up
    // before it is used. Its type is checked too, because an array of strings is what gets
    // written.
    if (schema && gio->settings_schema_has_key(schema, Key)) {
        GSettingsSchemaKey *key = gio->settings_schema_get_key(schema, Key);
        keyFits = g_variant_type_equal(gio->settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING_ARRAY);
        gio->settings_schema_key_unref(key);
    }
    if (!keyFits) {
        // Released by hand, as schemaRef takes over only once the check has passed.
        if (schema)
            gio->settings_schema_unref(schema);
        return answer(frame, Outcome::Unsupported,
                      QStringLiteral("GNOME's touchscreen settings (the schema %1 with its key \"%2\", from the package "
                                     "gsettings-desktop-schemas) are not installed.")
                          .arg(QLatin1String(Schema), QLatin1String(Key)));
    }
    // Covers every return from here on. settingsRef is declared later and so is destroyed first,
    // while the schema is still held.
    std::unique_ptr<GSettingsSchema, void (*)(GSettingsSchema *)> schemaRef(schema, gio->settings_schema_unref);

    SessionBus bus(*gio);
    if (!bus.connected())
        return answer(frame, Outcome::Unsupported, QStringLiteral("mutter cannot be asked for its monitors: %1.").arg(bus.failure()));
    QString failure;
    // The long signature is the shape monitorsOfState is given; a reply of any other shape ends up
    // as a failure below.
    const Variant state = bus.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                   "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                                   "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})", failure);
    if (!state)
        return answer(frame, Outcome::Unsupported,
                      QStringLiteral("mutter's DisplayConfig on the session bus does not answer: %1.").arg(failure));
    const std::vector<MutterMonitor> monitors = monitorsOfState(state.get());
    const MonitorChoice choice = chooseMonitor(monitors, screen);
    QStringList identity{screen.manufacturer, screen.model, screen.serialNumber};
    // A null QString equals an empty one, so all blank parts go: "ABC", "" and "123" read "ABC
    // 123", and three blanks read "no EDID identity".
    identity.removeAll(QString());
    const QString screenText = QStringLiteral("%1 (%2, %3,%4 %5x%6)")
                                   .arg(screen.name.isEmpty() ? QStringLiteral("without a name") : screen.name,
                                        identity.isEmpty() ? QStringLiteral("no EDID identity") : identity.join(QLatin1Char(' ')))
                                   .arg(screen.x)
                                   .arg(screen.y)
                                   .arg(screen.width)
                                   .arg(screen.height);
    // A negative index means no match. It must be ruled out before the index is used as a
    // subscript.
    if (choice.index < 0)
        return answer(frame, Outcome::Failed,
                      QStringLiteral("none of mutter's monitors is the screen %1 by connector, EDID identity or "
                                     "rectangle; mutter has %2.")
                          .arg(screenText, describeMonitors(monitors)));
    const MutterMonitor &monitor = monitors[size_t(choice.index)];
    qCInfo(lcMapping, "GNOME: the screen %s is mutter's monitor %s %s %s %s, found by its %s",
           qUtf8Printable(screenText), qUtf8Printable(monitor.connector), qUtf8Printable(monitor.vendor),
           qUtf8Printable(monitor.product), qUtf8Printable(monitor.serial), qUtf8Printable(describeMatch(choice.match)));

    // Not knowing the version is no reason to stop: it only selects the form without the
    // connector. The log adds 32 to the library number, so libmutter-14 is reported as mutter 46.
    const std::optional<int> api = displayConfigLibmutter(bus);
    const bool withConnector = api && takesConnector(*api);
    if (!api)
        qCInfo(lcMapping, "GNOME: which mutter owns DisplayConfig cannot be told; the output is given without its connector, "
                          "as every mutter reads it");
    else
        qCInfo(lcMapping, "GNOME: DisplayConfig is served by libmutter-%d (mutter %d), which reads the output %s its connector",
               *api, *api + 32, withConnector ? "with" : "without");

    // The schema has no fixed path of its own, so the path says which device the value is for.
    // storedValue has to be given the same one.
    const QByteArray path = touchscreenPath(frame.vendorId, frame.productId).toUtf8();
    // A null backend selects the default one, whose type is checked next.
    GSettings *settings = gio->settings_new_full(schema, nullptr, path.constData());
    std::unique_ptr<GSettings, void (*)(gpointer)> settingsRef(settings, gio->object_unref);
    const QByteArray backend = backendType(*gio, settings);
    // Has to come before the write: a memory backend would return the value just set, and the
    // check after writing would pass.
    if (backend.isEmpty() || backend == "GMemorySettingsBackend" || backend == "GNullSettingsBackend")
        return answer(frame, Outcome::Unsupported,
                      QStringLiteral("GSettings keeps no values here (its backend is %1, not dconf), so mutter would "
                                     "never see the mapping.")
                          .arg(backend.isEmpty() ? QStringLiteral("missing") : QString::fromLatin1(backend)));

    // Caveats that do not stop the mapping; joined, they become the reason of a Mapped result.
    QStringList notes;
    if (framesAlike > 1)
        notes << QStringLiteral("GNOME maps every frame with the IDs %1:%2 by one setting, so the %3 such frames "
                                "present all follow this one onto %4 and cannot be mapped onto different screens.")
                     .arg(frame.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(frame.productId, 4, 16, QLatin1Char('0'))
                     .arg(framesAlike)
                     .arg(monitor.connector);
    // With the connector in the value twins can be told apart, so this applies only without it.
    if (!withConnector && hasTwin(monitors, choice.index))
        notes << QStringLiteral("Another monitor has the same EDID identity as %1 (%2 %3 %4), and this mutter cannot "
                                "tell them apart: it may map the frame onto either.")
                     .arg(monitor.connector, monitor.vendor, monitor.product, monitor.serial);
    const QString note = notes.join(QLatin1Char(' '));

    // Sinking makes the reference ours. A floating variant would be consumed by
    // settings_set_value, yet wanted is compared and printed after that.
    const Variant wanted(g_variant_ref_sink(outputVariant(outputValue(monitor, withConnector))));
    const QString where = QStringLiteral("%1 at %2 key %3").arg(QLatin1String(Schema), QString::fromUtf8(path), QLatin1String(Key));
    // A key that was never set reads as its default, so this need not be something that was stored
    // earlier.
    const Variant before = storedValue(*gio, schema, settings, path);
    if (before && g_variant_equal(before.get(), wanted.get())) {
        qCInfo(lcMapping, "GNOME: %s holds %s already", qUtf8Printable(where), qUtf8Printable(printed(wanted.get())));
        return answer(frame, Outcome::Mapped, note);
    }
    // Success means only that the write was accepted, not that it was stored, hence the sync and
    // the second read.
    if (!gio->settings_set_value(settings, Key, wanted.get()))
        return answer(frame, Outcome::Failed,
                      QStringLiteral("%1 is not writable (locked by the administrator?).").arg(where));
    gio->settings_sync(); // returns once the service has answered every write
    // Must follow the sync, or it could still find the old value.
    const Variant after = storedValue(*gio, schema, settings, path);
    if (!after || !g_variant_equal(after.get(), wanted.get()))
        return answer(frame, Outcome::Failed,
                      QStringLiteral("%1 still reads %2 after writing %3: the settings service did not keep it "
                                     "(dconf cannot write its database?).")
                          .arg(where, after ? printed(after.get()) : QStringLiteral("nothing"), printed(wanted.get())));
    qCInfo(lcMapping, "GNOME: %s set to %s (was %s)", qUtf8Printable(where), qUtf8Printable(printed(wanted.get())),
           qUtf8Printable(before ? printed(before.get()) : QStringLiteral("nothing")));
    return answer(frame, Outcome::Mapped, note);
}

} // namespace platform::gnome
