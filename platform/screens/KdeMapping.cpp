#include "platform/screens/KdeMapping.h"

#include "platform/LinuxPlatform.h"
#include "platform/files/StoreFile.h"
#include "platform/screens/KdeInputConfig.h"
#include "platform/screens/MappingLog.h"
#include "platform/stores/GioLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <glib.h>

namespace platform::kde {

namespace {

using Outcome = FrameMappingResult::Outcome;

constexpr int KWinTimeoutMs = 3000;

QString takeMessage(const GioLibrary &gio, GError *&error)
{
    gio.dbus_error_strip_remote_error(error);
    QString message = QString::fromUtf8(error->message);
    g_clear_error(&error);
    return message;
}

// One of the frame's devices as KWin answered for it.
struct KWinDevice {
    bool known = false; // KWin has an object for it
    bool touch = false;
    QString output;     // its outputName after the write
    QString failure;    // why KWin did not take it, a sentence of its own
};

struct KWinAnswer {
    bool there = false; // KWin answers on the session bus
    QString absence;    // why not
    std::vector<KWinDevice> devices;
};

// Sets outputName on KWin's object of each device (KWin maps a touchscreen onto that output at once
// and keeps the name in kcminputrc itself), and reads back what it holds.
KWinAnswer tellKWin(const std::vector<InputDevice> &devices, const QString &output)
{
    KWinAnswer answer;
    const GioLibrary *gio = gioLibrary();
    if (!gio) {
        answer.absence = QStringLiteral("GIO, which speaks to KWin, cannot be loaded");
        return answer;
    }
    GError *error = nullptr;
    gchar *address = gio->dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        answer.absence = QStringLiteral("no session bus: %1").arg(takeMessage(*gio, error));
        return answer;
    }
    GDBusConnection *bus = gio->dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        answer.absence = QStringLiteral("no session bus: %1").arg(takeMessage(*gio, error));
        return answer;
    }

    answer.there = true;
    const QByteArray value = output.toUtf8();
    for (const InputDevice &device : devices) {
        const QByteArray path = "/org/kde/KWin/InputDevice/" + device.sysName.toUtf8();
        // Never started by the bus: a KWin that is not the session's compositor maps nothing.
        const auto call = [&](const char *method, GVariant *parameters) {
            return gio->dbus_connection_call_sync(bus, "org.kde.KWin", path.constData(), "org.freedesktop.DBus.Properties",
                                                  method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  KWinTimeoutMs, nullptr, &error);
        };
        KWinDevice result;
        GVariant *reply = call("Set", g_variant_new("(ssv)", "org.kde.KWin.InputDevice", "outputName",
                                                    g_variant_new_string(value.constData())));
        if (!reply) {
            gchar *name = gio->dbus_error_get_remote_error(error);
            const QByteArray errorName(name);
            g_free(name);
            const QString message = takeMessage(*gio, error);
            if (errorName == "org.freedesktop.DBus.Error.ServiceUnknown"
                || errorName == "org.freedesktop.DBus.Error.NameHasNoOwner") {
                answer.there = false;
                answer.absence = QStringLiteral("KWin is not on the session bus");
                break;
            }
            // Qt's answer for a path without an object, and GDBus's.
            result.known = errorName != "org.freedesktop.DBus.Error.UnknownObject"
                           && errorName != "org.freedesktop.DBus.Error.UnknownMethod"
                           && errorName != "org.freedesktop.DBus.Error.UnknownInterface";
            result.failure = errorName.isEmpty()
                                 ? QStringLiteral("KWin did not answer for %1: %2").arg(device.sysName, message)
                                 : QStringLiteral("KWin refused outputName for %1: %2 (%3)")
                                       .arg(device.sysName, message, QString::fromLatin1(errorName));
            answer.devices.push_back(result);
            // No answer at all (a KWin that hangs, a bus that went away): the other devices would wait as long.
            if (errorName.isEmpty()) {
                while (answer.devices.size() < devices.size())
                    answer.devices.push_back(result);
                break;
            }
            continue;
        }
        g_variant_unref(reply);
        result.known = true;
        const auto get = [&](const char *property) -> GVariant * {
            GVariant *got = call("Get", g_variant_new("(ss)", "org.kde.KWin.InputDevice", property));
            if (!got) {
                g_clear_error(&error);
                return nullptr;
            }
            GVariant *inner = nullptr;
            g_variant_get(got, "(v)", &inner);
            g_variant_unref(got);
            return inner;
        };
        if (GVariant *name = get("outputName")) {
            if (g_variant_is_of_type(name, G_VARIANT_TYPE_STRING))
                result.output = QString::fromUtf8(g_variant_get_string(name, nullptr));
            g_variant_unref(name);
        }
        if (GVariant *touch = get("touch")) {
            result.touch = g_variant_is_of_type(touch, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(touch);
            g_variant_unref(touch);
        }
        if (result.output != output)
            result.failure = QStringLiteral("KWin holds outputName \"%1\" for %2 after the write").arg(result.output, device.sysName);
        answer.devices.push_back(result);
    }
    gio->dbus_connection_close_sync(bus, nullptr, nullptr);
    gio->object_unref(bus);
    return answer;
}

// kcminputrc as KWin reads it: the machine's files (the last folder of $XDG_CONFIG_DIRS first), then
// the user's. Nothing when one cannot be read, named in unreadable.
std::optional<QList<QByteArray>> readConfig(const QStringList &paths, QString &unreadable)
{
    QList<QByteArray> files;
    for (const QString &path : paths) {
        const storefile::ReadResult file = storefile::read(path);
        if (!file.ok()) {
            unreadable = path;
            return std::nullopt;
        }
        files.append(file.content);
    }
    return files;
}

bool holds(const QList<QByteArray> &files, const std::vector<InputDevice> &devices, const QString &output)
{
    return std::all_of(devices.begin(), devices.end(),
                       [&](const InputDevice &device) { return outputNameOf(files, device).output == output; });
}

// Writes the user's kcminputrc; the reason when it cannot be. For the user who owns the home (root
// started with that user's HOME) only a file of that user's own is rewritten and nothing is made.
QString writeUserFile(const QString &path, const QByteArray &content, std::optional<uid_t> owner)
{
    if (owner) {
        if (QString refusal = storefile::refusalForUser(path, *owner); !refusal.isEmpty())
            return refusal;
    } else if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("its folder %1 cannot be made").arg(QFileInfo(path).absolutePath());
    }
    errno = 0;
    if (owner ? storefile::writeForUser(path, content, *owner) : storefile::write(path, content))
        return QString();
    if (storefile::kindOf(path) == storefile::Kind::Other)
        return QStringLiteral("it is not a regular file");
    return errno ? QStringLiteral("it cannot be replaced: %1").arg(qt_error_string(errno))
                 : QStringLiteral("it cannot be replaced");
}

// The group of a device as it stands in the file, for the messages.
QString groupText(const InputDevice &device)
{
    return QString::fromUtf8(keyfile::kconfigHeader(deviceGroup(device)));
}

// Whether another frame on the machine has a device in one of the same groups: KWin's file cannot tell
// identical frames apart.
bool sharesGroups(const QString &hidrawClass, const QString &node, const std::vector<InputDevice> &devices)
{
    const QString own = QFileInfo(node.section(QLatin1Char('#'), 0, 0)).fileName();
    const QStringList nodes = QDir(hidrawClass).entryList({QStringLiteral("hidraw*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &other : nodes) {
        if (other == own)
            continue;
        for (const InputDevice &device : inputDevicesOf(hidrawClass, other)) {
            if (std::any_of(devices.begin(), devices.end(),
                            [&](const InputDevice &ours) { return deviceGroup(ours) == deviceGroup(device); }))
                return true;
        }
    }
    return false;
}

} // namespace

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const MappingSystem &system)
{
    const std::vector<InputDevice> devices = inputDevicesOf(system.hidrawClass, frame.path);
    if (devices.empty())
        return {Outcome::Unsupported,
                QStringLiteral("The frame %1 has no input device that KWin could map onto a screen.").arg(frame.path)};
    const QString output = screen.name;

    // The file first: it is what KWin applies when it starts and when the frame is plugged in.
    const QString userFile = system.configHome + QStringLiteral("/kcminputrc");
    QStringList paths;
    for (const QString &dir : system.configDirs)
        paths.prepend(dir + QStringLiteral("/kcminputrc"));
    paths.append(userFile);

    QString unreadable;
    std::optional<QList<QByteArray>> files = readConfig(paths, unreadable);
    QString fileProblem; // why kcminputrc does not map the frame onto the screen; empty when it does
    bool heldBefore = false;
    if (!files) {
        fileProblem = QStringLiteral("%1 cannot be read (not a regular file, or larger than 1 MiB) and is left as it is")
                          .arg(unreadable);
    } else if ((heldBefore = holds(*files, devices, output))) {
        qCDebug(lcMapping, "%s maps the frame %s onto %s already", qPrintable(userFile), qPrintable(frame.path),
                qPrintable(output));
    } else if (std::any_of(devices.begin(), devices.end(),
                           [&](const InputDevice &device) { return outputNameOf(*files, device).locked; })) {
        fileProblem = QStringLiteral("the administrator locked the frame's OutputName in kcminputrc ([$i])");
    } else {
        files->last() = withOutputName(files->last(), devices, output);
        if (!holds(*files, devices, output))
            fileProblem = QStringLiteral("KWin would not read OutputName=%1 from %2").arg(output, userFile);
        else if (const QString failure = writeUserFile(userFile, files->last(), system.homeOwner); !failure.isEmpty())
            fileProblem = QStringLiteral("%1 cannot be written: %2").arg(userFile, failure);
        else
            for (const InputDevice &device : devices)
                qCInfo(lcMapping, "%s: OutputName=%s in %s", qPrintable(userFile), qPrintable(output),
                       qPrintable(groupText(device)));
    }

    QStringList notes;
    if (files && std::any_of(devices.begin(), devices.end(),
                             [&](const InputDevice &device) { return hasCalibrationMatrix(*files, device); }))
        notes << QStringLiteral("KWin also applies a CalibrationMatrix of its own to the frame (kcminputrc), which compounds "
                                "with the frame's calibration: remove that entry.");
    if (sharesGroups(system.hidrawClass, frame.path, devices))
        notes << QStringLiteral("KWin keeps the mapping by the device's vendor, product and name, which identical frames "
                                "share: at the next login, or when one is plugged in, every one of them goes onto %1.")
                     .arg(output);

    // The reason: what happened first, then what the user should know besides.
    const auto sentences = [&](const QString &first) { return (QStringList{first} + notes).join(QLatin1Char(' ')); };

    const KWinAnswer kwin = tellKWin(devices, output);
    if (!kwin.there) {
        qCInfo(lcMapping, "KWin was not told: %s", qPrintable(kwin.absence));
        const QString when = QStringLiteral("KWin applies kcminputrc when it starts (the next login) or when the frame "
                                            "is plugged in again");
        if (!fileProblem.isEmpty())
            return {Outcome::Failed, sentences(QStringLiteral("The frame cannot be mapped onto %1: %2, and %3.")
                                                   .arg(output, fileProblem, kwin.absence))};
        if (heldBefore)
            return {Outcome::Mapped, sentences(QStringLiteral("kcminputrc maps the frame onto %1, and %2; %3.")
                                                   .arg(output, when, kwin.absence))};
        return {Outcome::Failed,
                sentences(QStringLiteral("The frame is mapped onto %1 in kcminputrc, but not yet in effect: %2, and %3.")
                              .arg(output, when, kwin.absence))};
    }

    // KWin maps only touch devices onto an output; an absolute pointer spans the whole desktop.
    QStringList refusals;
    bool touchMapped = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const InputDevice &device = devices[i];
        const KWinDevice &live = kwin.devices[i];
        if (!live.known)
            refusals << QStringLiteral("KWin has no input device %1 (%2)").arg(device.sysName, device.name);
        else if (!live.failure.isEmpty())
            refusals << live.failure;
        else if (live.touch)
            touchMapped = true;
        if (live.known && live.failure.isEmpty())
            qCInfo(lcMapping, "KWin: %s (%s) outputName=%s", qPrintable(device.sysName), qPrintable(device.name),
                   qPrintable(output));
    }
    if (!touchMapped) {
        if (refusals.isEmpty())
            refusals << QStringLiteral("KWin takes none of its devices as a touchscreen, and moves a pointer over the "
                                       "whole desktop");
        return {Outcome::Failed, sentences(QStringLiteral("KWin does not map the frame onto %1: %2.")
                                               .arg(output, refusals.join(QStringLiteral("; "))))};
    }
    // KWin keeps what it was told in kcminputrc itself, where it can.
    if (!fileProblem.isEmpty()) {
        QString ignored;
        if (const std::optional<QList<QByteArray>> now = readConfig(paths, ignored); now && holds(*now, devices, output))
            fileProblem.clear();
    }
    QStringList said;
    if (!fileProblem.isEmpty())
        said << QStringLiteral("KWin maps the frame onto %1 now, but not after the next login: %2.").arg(output, fileProblem);
    said << notes;
    if (!refusals.isEmpty())
        said << refusals.join(QStringLiteral("; ")) + QLatin1Char('.');
    return {Outcome::Mapped, said.join(QLatin1Char(' '))};
}

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &)
{
    MappingSystem system;
    system.configHome = QFile::decodeName(g_get_user_config_dir());
    for (const gchar *const *dir = g_get_system_config_dirs(); *dir; ++dir)
        system.configDirs.append(QFile::decodeName(*dir));
    system.homeOwner = othersHomeOwner(system.configHome);
    return mapFrame(frame, screen, system);
}

} // namespace platform::kde
