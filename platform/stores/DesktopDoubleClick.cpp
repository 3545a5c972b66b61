#include "platform/stores/DesktopDoubleClick.h"

#include "platform/stores/GioLibrary.h"
#include "platform/files/KeyFile.h"
#include "platform/files/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>


namespace platform {

namespace {

// A store that root, started with another user's HOME, leaves alone: its service would write the
// user's settings as root and leave files of root's in that home.
class RefusedStore : public DoubleClickStore {
public:
    explicit RefusedStore(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    bool holdsTargets() override { return false; }
    bool writeTargets() override
    {
        return refuse(QStringLiteral("root started with another user's HOME would leave files of root's there; "
                                     "start the program as that user"));
    }

private:
    QString m_name;
};

std::optional<int> decimal(const QByteArray &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Standard output of a run that ended with exit code 0; nothing otherwise (a missing property, no
// daemon on the session bus, a refused write), and then, in failure, how it ended.
std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments, QString *failure = nullptr)
{
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    const QString tool = QFileInfo(program).fileName();
    if (!process.waitForFinished(5000)) {
        const bool started = process.state() != QProcess::NotRunning;
        const QString error = process.errorString();
        process.kill();
        process.waitForFinished();
        if (failure)
            *failure = started ? QStringLiteral("%1 did not end within 5 s").arg(tool)
                               : QStringLiteral("%1 cannot be started: %2").arg(tool, error);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (failure) {
            const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            *failure = (process.exitStatus() != QProcess::NormalExit
                            ? QStringLiteral("%1 crashed").arg(tool)
                            : QStringLiteral("%1 ended with exit code %2").arg(tool).arg(process.exitCode()))
                       + (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        }
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Why storefile::write could not replace path, as far as the system says.
QString writeFailure(const QString &path, int error)
{
    if (storefile::kindOf(path) == storefile::Kind::Other)
        return QStringLiteral("it is not a regular file (a folder, a device, a broken link?)");
    return error ? QStringLiteral("it cannot be replaced: %1").arg(qt_error_string(error))
                 : QStringLiteral("it cannot be replaced");
}

// Writes content to path; false with the reason in failure. For the user who owns the home (root
// started with that user's HOME) only a file of that user's own is rewritten and nothing is made;
// otherwise a missing folder is made first.
bool writeStoreFile(const QString &path, const QByteArray &content, std::optional<uid_t> owner, QString &failure)
{
    if (owner) {
        failure = storefile::refusalForUser(path, *owner);
        if (!failure.isEmpty())
            return false;
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        failure = QStringLiteral("its folder %1 cannot be made").arg(QFileInfo(path).absolutePath());
        return false;
    }
    errno = 0;
    if (owner ? storefile::writeForUser(path, content, *owner) : storefile::write(path, content))
        return true;
    failure = writeFailure(path, errno);
    return false;
}

// GNOME and the desktops built on its settings: org.gnome.desktop.peripherals.mouse, key double-click.
class GSettingsStore : public DoubleClickStore {
public:
    // Whether the schema with its key is installed; reads the compiled schemas alone, no backend.
    static bool installed()
    {
        const GioLibrary *gio = gioLibrary();
        GSettingsSchemaSource *source = gio ? gio->settings_schema_source_get_default() : nullptr;
        GSettingsSchema *schema =
            source ? gio->settings_schema_source_lookup(source, "org.gnome.desktop.peripherals.mouse", TRUE) : nullptr;
        if (!schema)
            return false;
        const bool hasKey = gio->settings_schema_has_key(schema, Key);
        gio->settings_schema_unref(schema);
        return hasKey;
    }

    static std::unique_ptr<DoubleClickStore> find(int timeMs)
    {
        const GioLibrary *gio = gioLibrary();
        if (!gio)
            return nullptr;
        GSettingsSchemaSource *source = gio->settings_schema_source_get_default(); // not ours to free
        if (!source)
            return nullptr;
        GSettingsSchema *schema = gio->settings_schema_source_lookup(source, "org.gnome.desktop.peripherals.mouse", TRUE);
        if (!schema)
            return nullptr;
        std::unique_ptr<DoubleClickStore> store;
        if (gio->settings_schema_has_key(schema, Key)) {
            GSettingsSchemaKey *key = gio->settings_schema_get_key(schema, Key);
            // Another type would make every access to the key a programming error in GLib's eyes.
            if (g_variant_type_equal(gio->settings_schema_key_get_value_type(key), G_VARIANT_TYPE_INT32)) {
                GSettings *settings = gio->settings_new_full(schema, nullptr, nullptr);
                if (keepsValues(*gio, settings))
                    store.reset(new GSettingsStore(*gio, settings, timeMs));
                else
                    gio->object_unref(settings);
            }
            gio->settings_schema_key_unref(key);
        }
        gio->settings_schema_unref(schema);
        return store;
    }

    ~GSettingsStore() override { m_gio.object_unref(m_settings); }

    QString name() const override { return QStringLiteral("GSettings org.gnome.desktop.peripherals.mouse double-click"); }

    bool holdsTargets() override { return storedValue() == m_timeMs; }

    // The backend (dconf) writes in its own service: a refused write shows only in the value that
    // reads back once the service has answered.
    bool writeTargets() override
    {
        if (!m_gio.settings_set_int(m_settings, Key, m_timeMs))
            return refuse(QStringLiteral("the key is not writable (locked by the administrator?)"));
        m_gio.settings_sync(); // returns once the service has answered every write
        const int stored = storedValue();
        if (stored != m_timeMs)
            return refuse(QStringLiteral("it still reads %1 after the write: the settings service did not keep it "
                                         "(dconf cannot write its database?)").arg(stored));
        return true;
    }

private:
    static constexpr const char *Key = "double-click";

    // The value the service holds. dconf reads from the database it mapped, and maps it anew only when
    // the service flags a change in the runtime folder this process watches: a service started by a bus
    // that has another runtime folder (or none) flags it elsewhere, and the old database, or none, stays
    // mapped for the life of the process. A backend of its own maps the database as it is now.
    int storedValue() const
    {
        GObject *current = nullptr;
        m_gio.object_get(m_settings, "backend", &current, nullptr);
        const bool dconf = current && QByteArray(m_gio.type_name(G_OBJECT_TYPE(current))) == "DConfSettingsBackend";
        GSettingsBackend *fresh = dconf ? static_cast<GSettingsBackend *>(m_gio.object_new(G_OBJECT_TYPE(current), nullptr))
                                        : nullptr;
        if (current)
            m_gio.object_unref(current);
        if (!fresh)
            return m_gio.settings_get_int(m_settings, Key);
        GSettingsSchema *schema = nullptr;
        m_gio.object_get(m_settings, "settings-schema", &schema, nullptr);
        GSettings *reader = m_gio.settings_new_full(schema, fresh, nullptr);
        const int value = m_gio.settings_get_int(reader, Key);
        m_gio.object_unref(reader);
        m_gio.settings_schema_unref(schema);
        m_gio.object_unref(fresh);
        return value;
    }

    // GIO falls back to a backend in the process's memory when dconf is missing (or on request,
    // GSETTINGS_BACKEND=memory): it takes every write and no desktop ever sees one.
    static bool keepsValues(const GioLibrary &gio, GSettings *settings)
    {
        GObject *backend = nullptr;
        gio.object_get(settings, "backend", &backend, nullptr);
        if (!backend)
            return false;
        const QByteArray type = gio.type_name(G_OBJECT_TYPE(backend));
        gio.object_unref(backend);
        return type != "GMemorySettingsBackend" && type != "GNullSettingsBackend";
    }

    GSettingsStore(const GioLibrary &gio, GSettings *settings, int timeMs)
        : m_gio(gio), m_settings(settings), m_timeMs(timeMs)
    {
    }

    const GioLibrary &m_gio;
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

    QString name() const override { return QStringLiteral("xfconf xsettings /Net/DoubleClickTime, /Net/DoubleClickDistance"); }

    bool writeTargets() override
    {
        QStringList failures;
        for (const auto &[property, number] : m_values) {
            // -n creates the property when it is missing, as an int.
            QString failure;
            if (!run({QStringLiteral("-c"), QStringLiteral("xsettings"), QStringLiteral("-p"), property,
                      QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                      QStringLiteral("-s"), QString::number(number)},
                     &failure))
                failures << property + QStringLiteral(": ") + failure;
        }
        return failures.isEmpty() || refuse(failures.join(QStringLiteral("; ")));
    }

private:
    std::optional<QByteArray> run(const QStringList &arguments, QString *failure = nullptr) const
    {
        return runTool(m_program, arguments, failure);
    }

    QString m_program;
    std::vector<std::pair<QString, int>> m_values;
};

// KDE through its own command-line clients, which know every rule of KConfig (the admin's locks, the
// cascade of $XDG_CONFIG_DIRS, KDE's own marks). kwriteconfig5 exits with an error on a locked entry.
class KdeToolStore : public DoubleClickStore {
public:
    KdeToolStore(QString read, QString write, QString userFile, int timeMs)
        : m_read(std::move(read)), m_write(std::move(write)), m_userFile(std::move(userFile)), m_timeMs(timeMs)
    {
    }

    bool holdsTargets() override
    {
        // KConfig would wait on a FIFO in the file's place for ever, or replace a device node.
        if (storefile::kindOf(m_userFile) == storefile::Kind::Other)
            return false;
        const std::optional<QByteArray> out = runTool(m_read, {QStringLiteral("--group"), QStringLiteral("KDE"),
                                                               QStringLiteral("--key"), QString::fromLatin1(Key)});
        return out && decimal(*out) == m_timeMs;
    }

    QString name() const override { return m_userFile; }

    bool writeTargets() override
    {
        if (storefile::kindOf(m_userFile) == storefile::Kind::Other)
            return refuse(QStringLiteral("it is not a regular file (a folder, a device, a broken link?)"));
        // KConfig keeps the owner and mode of a file it rewrites (root's write through sudo -E).
        QString failure;
        if (!runTool(m_write, {QStringLiteral("--group"), QStringLiteral("KDE"), QStringLiteral("--key"),
                               QString::fromLatin1(Key), QString::number(m_timeMs)},
                     &failure))
            return refuse(failure.endsWith(QLatin1String("exit code 2")) ? failure + QStringLiteral(" (an entry locked by the administrator?)")
                                                                         : failure);
        if (!holdsTargets())
            return refuse(QStringLiteral("%1 does not read %2 after the write (locked by the administrator?)")
                              .arg(QFileInfo(m_read).fileName()).arg(m_timeMs));
        return true;
    }

private:
    static constexpr const char *Key = "DoubleClickInterval";
    QString m_read, m_write, m_userFile;
    int m_timeMs;
};

// KDE's kdeglobals without KDE's tools: read through the same cascade as KConfig (the machine's files
// of $XDG_CONFIG_DIRS, then the user's), and written in the user's file with KDE's marks kept.
class KConfigFileStore : public DoubleClickStore {
public:
    KConfigFileStore(QString userFile, QStringList systemFiles, int timeMs, std::optional<uid_t> owner)
        : m_userFile(std::move(userFile)), m_systemFiles(std::move(systemFiles)), m_timeMs(timeMs), m_owner(owner)
    {
    }

    bool holdsTargets() override
    {
        const std::optional<QList<QByteArray>> files = readAll();
        return files && holds(*files);
    }

    QString name() const override { return m_userFile; }

    bool writeTargets() override
    {
        QString unreadable;
        std::optional<QList<QByteArray>> files = readAll(&unreadable);
        if (!files)
            return refuse(QStringLiteral("%1 cannot be read (not a regular file, or too large)").arg(unreadable));
        // A locked entry keeps the admin's value whatever the user's file says.
        if (keyfile::kconfigLookup(*files, Group, Key).locked)
            return refuse(QStringLiteral("[KDE] DoubleClickInterval is locked by the administrator ([$i])"));
        files->last() = keyfile::withValue(files->last(), Group, Key, QByteArray::number(m_timeMs),
                                           keyfile::Dialect::KConfig);
        if (!holds(*files))
            return refuse(QStringLiteral("KDE would not read the new value from it"));
        QString failure;
        return writeStoreFile(m_userFile, files->last(), m_owner, failure) || refuse(failure);
    }

private:
    static constexpr const char *Group = "KDE";
    static constexpr const char *Key = "DoubleClickInterval";

    // Every file in the order KConfig reads them, the user's last; nothing when one cannot be read,
    // named in unreadable.
    std::optional<QList<QByteArray>> readAll(QString *unreadable = nullptr) const
    {
        QList<QByteArray> files;
        for (const QString &path : m_systemFiles + QStringList{m_userFile}) {
            storefile::ReadResult file = storefile::read(path);
            if (!file.ok()) {
                if (unreadable)
                    *unreadable = path;
                return std::nullopt;
            }
            files.append(file.content);
        }
        return files;
    }

    bool holds(const QList<QByteArray> &files) const
    {
        const std::optional<QByteArray> text = keyfile::kconfigLookup(files, Group, Key).value;
        return text && decimal(*text) == m_timeMs;
    }

    QString m_userFile;
    QStringList m_systemFiles;
    int m_timeMs;
    std::optional<uid_t> m_owner;
};

// GTK's settings.ini, which GTK reads with GLib's key-file parser: a file that parser rejects is
// ignored by GTK whole, so it is left as it is and counts as a failed write.
class GtkSettingsStore : public DoubleClickStore {
public:
    GtkSettingsStore(QString path, std::vector<std::pair<QByteArray, int>> values, std::optional<uid_t> owner)
        : m_path(std::move(path)), m_values(std::move(values)), m_owner(owner)
    {
    }

    bool holdsTargets() override
    {
        const storefile::ReadResult file = storefile::read(m_path);
        return file.kind == storefile::Kind::Regular && holds(file.content);
    }

    QString name() const override { return m_path; }

    bool writeTargets() override
    {
        const storefile::ReadResult file = storefile::read(m_path);
        if (!file.ok())
            return refuse(QStringLiteral("it cannot be read (not a regular file, or too large)"));
        if (file.kind == storefile::Kind::Regular && !parses(file.content))
            return refuse(QStringLiteral("GLib's key-file parser rejects it, so GTK ignores it; it is left as it is"));
        QByteArray content = file.content;
        for (const auto &[key, number] : m_values)
            content = keyfile::withValue(content, Group, key, QByteArray::number(number));
        if (!holds(content))
            return refuse(QStringLiteral("GTK would not read the new values from it"));
        QString failure;
        return writeStoreFile(m_path, content, m_owner, failure) || refuse(failure);
    }

private:
    static constexpr const char *Group = "Settings";

    using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

    static KeyFile load(const QByteArray &content)
    {
        KeyFile file(g_key_file_new(), &g_key_file_free);
        if (!g_key_file_load_from_data(file.get(), content.constData(), gsize(content.size()), G_KEY_FILE_NONE,
                                       nullptr))
            file.reset();
        return file;
    }

    static bool parses(const QByteArray &content) { return bool(load(content)); }

    // What GTK reads: each value as GLib's integer.
    bool holds(const QByteArray &content) const
    {
        const KeyFile file = load(content);
        return file && std::all_of(m_values.begin(), m_values.end(), [&](const auto &value) {
                   GError *error = nullptr;
                   const int number = g_key_file_get_integer(file.get(), Group, value.first.constData(), &error);
                   const bool found = !error;
                   g_clear_error(&error);
                   return found && number == value.second;
               });
    }

    QString m_path;
    std::vector<std::pair<QByteArray, int>> m_values;
    std::optional<uid_t> m_owner;
};

} // namespace

std::vector<std::unique_ptr<DoubleClickStore>> desktopDoubleClickStores(const DoubleClickTargets &targets,
                                                                        const QString &configHome,
                                                                        const QStringList &configDirs,
                                                                        std::optional<uid_t> homeOwner)
{
    // GTK and XSETTINGS take a second click as the second of a double click when it lies within the
    // distance of the first on each axis: a square of twice the distance, centred on the first click.
    // The 100 x 100 rectangle centred on the first click is a distance of 50.
    const int distance = std::min(targets.width, targets.height) / 2;
    const int time = targets.timeMs;

    std::vector<std::unique_ptr<DoubleClickStore>> stores;
    if (homeOwner) {
        if (GSettingsStore::installed())
            stores.push_back(std::make_unique<RefusedStore>(
                QStringLiteral("GSettings org.gnome.desktop.peripherals.mouse double-click")));
    } else if (std::unique_ptr<DoubleClickStore> gsettings = GSettingsStore::find(time)) {
        stores.push_back(std::move(gsettings));
    }
    const QString xfconfQuery = QStandardPaths::findExecutable(QStringLiteral("xfconf-query"));
    if (!xfconfQuery.isEmpty() && homeOwner)
        stores.push_back(std::make_unique<RefusedStore>(
            QStringLiteral("xfconf xsettings /Net/DoubleClickTime and /Net/DoubleClickDistance")));
    else if (!xfconfQuery.isEmpty())
        stores.push_back(std::make_unique<XfconfStore>(xfconfQuery, time, distance));
    // KDE has no distance of its own.
    const QString kdeglobals = configHome + QStringLiteral("/kdeglobals");
    const QString kreadconfig = QStandardPaths::findExecutable(QStringLiteral("kreadconfig5"));
    const QString kwriteconfig = QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5"));
    // As root in another user's home, KConfig's tools would make folders of root's there (its cache):
    // the file is edited as it is without them.
    if (!kreadconfig.isEmpty() && !kwriteconfig.isEmpty() && !homeOwner) {
        stores.push_back(std::make_unique<KdeToolStore>(kreadconfig, kwriteconfig, kdeglobals, time));
    } else {
        // KConfig reads the machine's files from the last folder to the first, then the user's.
        QStringList systemFiles;
        for (const QString &dir : configDirs)
            systemFiles.prepend(dir + QStringLiteral("/kdeglobals"));
        stores.push_back(std::make_unique<KConfigFileStore>(kdeglobals, systemFiles, time, homeOwner));
    }
    // GTK programs read these when no settings daemon (XSETTINGS, or GSettings on Wayland) speaks for the
    // desktop: a bare kiosk session.
    for (const char *version : {"gtk-3.0", "gtk-4.0"}) {
        stores.push_back(std::make_unique<GtkSettingsStore>(
            configHome + QLatin1Char('/') + QLatin1String(version) + QStringLiteral("/settings.ini"),
            std::vector<std::pair<QByteArray, int>>{{"gtk-double-click-time", time},
                                                    {"gtk-double-click-distance", distance}},
            homeOwner));
    }
    return stores;
}

} // namespace platform
