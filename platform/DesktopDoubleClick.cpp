#include "platform/DesktopDoubleClick.h"

#include "platform/KeyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <utility>

// GIO names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace platform {

namespace {

std::optional<int> decimal(const QByteArray &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// GNOME and the desktops built on its settings: org.gnome.desktop.peripherals.mouse, key double-click.
class GSettingsStore : public DoubleClickStore {
public:
    static std::unique_ptr<DoubleClickStore> find(int timeMs)
    {
        GSettingsSchemaSource *source = g_settings_schema_source_get_default(); // not ours to free
        if (!source)
            return nullptr;
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.peripherals.mouse", TRUE);
        if (!schema)
            return nullptr;
        std::unique_ptr<DoubleClickStore> store;
        if (g_settings_schema_has_key(schema, Key)) {
            GSettingsSchemaKey *key = g_settings_schema_get_key(schema, Key);
            // Another type would make every access to the key a programming error in GLib's eyes.
            if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_INT32))
                store.reset(new GSettingsStore(g_settings_new_full(schema, nullptr, nullptr), timeMs));
            g_settings_schema_key_unref(key);
        }
        g_settings_schema_unref(schema);
        return store;
    }

    ~GSettingsStore() override { g_object_unref(m_settings); }

    bool holdsTargets() override { return g_settings_get_int(m_settings, Key) == m_timeMs; }

    // The backend (dconf) writes in its own service: a refused write shows only in the value that
    // reads back once the write has gone through.
    bool writeTargets() override
    {
        if (!g_settings_set_int(m_settings, Key, m_timeMs))
            return false;
        g_settings_sync();
        return holdsTargets();
    }

private:
    static constexpr const char *Key = "double-click";

    GSettingsStore(GSettings *settings, int timeMs) : m_settings(settings), m_timeMs(timeMs) {}

    GSettings *m_settings;
    int m_timeMs;
};

// Xfce's settings daemon hands the xsettings channel to every X client; xfconf-query is the channel's
// own command-line client.
class XfconfStore : public DoubleClickStore {
public:
    XfconfStore(QString program, int timeMs, int distance)
        : m_program(std::move(program)),
          m_values{{QStringLiteral("/Net/DoubleClickTime"), timeMs}, {QStringLiteral("/Net/DoubleClickDistance"), distance}}
    {
    }

    bool holdsTargets() override
    {
        return std::all_of(m_values.begin(), m_values.end(), [this](const auto &value) {
            const std::optional<QByteArray> out = run({QStringLiteral("-c"), QStringLiteral("xsettings"),
                                                       QStringLiteral("-p"), value.first});
            return out && decimal(*out) == value.second;
        });
    }

    bool writeTargets() override
    {
        bool written = true;
        for (const auto &[property, number] : m_values) {
            // -n creates the property when it is missing, as an int.
            written = run({QStringLiteral("-c"), QStringLiteral("xsettings"), QStringLiteral("-p"), property,
                           QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                           QStringLiteral("-s"), QString::number(number)})
                      && written;
        }
        return written;
    }

private:
    // Standard output of a run that ended with exit code 0; nothing otherwise (a missing property, no
    // daemon on the session bus).
    std::optional<QByteArray> run(const QStringList &arguments) const
    {
        QProcess process;
        process.start(m_program, arguments, QIODevice::ReadOnly);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    QString m_program;
    std::vector<std::pair<QString, int>> m_values;
};

// A settings file in key-file form (GTK's settings.ini, KDE's kdeglobals), replaced as a whole so that
// a reader never sees half a file.
class KeyFileStore : public DoubleClickStore {
public:
    KeyFileStore(QString path, QByteArray group, std::vector<std::pair<QByteArray, int>> values)
        : m_path(std::move(path)), m_group(std::move(group)), m_values(std::move(values))
    {
    }

    bool holdsTargets() override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = file.readAll();
        return std::all_of(m_values.begin(), m_values.end(), [&](const auto &value) {
            const std::optional<QByteArray> text = keyfile::value(content, m_group, value.first);
            return text && decimal(*text) == value.second;
        });
    }

    bool writeTargets() override
    {
        QByteArray content;
        QFile file(m_path);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return false;
            content = file.readAll();
            file.close();
        }
        for (const auto &[key, number] : m_values)
            content = keyfile::withValue(content, m_group, key, QByteArray::number(number));

        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
            return false;
        QSaveFile out(m_path);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.write(content);
        return out.commit();
    }

private:
    QString m_path;
    QByteArray m_group;
    std::vector<std::pair<QByteArray, int>> m_values;
};

} // namespace

std::vector<std::unique_ptr<DoubleClickStore>> desktopDoubleClickStores(const DoubleClickTargets &targets,
                                                                        const QString &configHome)
{
    // GTK and XSETTINGS take a second click as the second of a double click when it lies within the
    // distance of the first on each axis: a square of twice the distance, centred on the first click.
    // The 100 x 100 rectangle centred on the first click is a distance of 50.
    const int distance = std::min(targets.width, targets.height) / 2;
    const int time = targets.timeMs;

    std::vector<std::unique_ptr<DoubleClickStore>> stores;
    if (std::unique_ptr<DoubleClickStore> gsettings = GSettingsStore::find(time))
        stores.push_back(std::move(gsettings));
    const QString xfconfQuery = QStandardPaths::findExecutable(QStringLiteral("xfconf-query"));
    if (!xfconfQuery.isEmpty())
        stores.push_back(std::make_unique<XfconfStore>(xfconfQuery, time, distance));
    // KDE has no distance of its own.
    stores.push_back(std::make_unique<KeyFileStore>(configHome + QStringLiteral("/kdeglobals"), "KDE",
                                                    std::vector<std::pair<QByteArray, int>>{{"DoubleClickInterval", time}}));
    // GTK programs read these when no settings daemon (XSETTINGS, or GSettings on Wayland) speaks for the
    // desktop: a bare kiosk session.
    for (const char *version : {"gtk-3.0", "gtk-4.0"}) {
        stores.push_back(std::make_unique<KeyFileStore>(
            configHome + QLatin1Char('/') + QLatin1String(version) + QStringLiteral("/settings.ini"), "Settings",
            std::vector<std::pair<QByteArray, int>>{{"gtk-double-click-time", time},
                                                    {"gtk-double-click-distance", distance}}));
    }
    return stores;
}

} // namespace platform
