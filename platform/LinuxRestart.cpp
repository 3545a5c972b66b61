/*
 * Restarts the computer by asking logind over the system bus, or by running a shutdown program
 * when no logind can be reached. The answer to the first step decides the path: success or refusal
 * ends the attempt there, and otherwise its reason travels into the fallback, so that a failure
 * there names both causes. Both steps block the calling thread; the wait for logind's answer alone
 * may take two minutes.
 */
#include "platform/LinuxRestart.h"

#include "platform/stores/GioLibrary.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcLinuxRestart, "velmira.restart")

namespace platform {

namespace {

// polkit may show its password dialog before logind answers: the user needs time to type.
constexpr int LogindTimeoutMs = 120000;
// systemd's shutdown asks logind and returns; sysvinit's signals init and returns.
constexpr int ShutdownTimeoutMs = 30000;

struct LogindAnswer {
    bool rebooting = false;
    bool nobodyThere = false; // no bus, or no logind on it: another way may work
    QString reason;
};

// Frees error, so it must be set and must not be used afterwards. The strip comes first because it
// edits the message in place, taking off the prefix with the remote error's name.
QString takeMessage(const GioLibrary &gio, GError *error)
{
    gio.dbus_error_strip_remote_error(error);
    QString message = QString::fromUtf8(error->message);
    g_error_free(error);
    return message;
}

LogindAnswer askLogind()
{
    const GioLibrary *gio = gioLibrary();
    if (!gio)
        return {false, true, QStringLiteral("GIO, which speaks to logind, cannot be loaded")};
    GError *error = nullptr;
    gchar *address = gio->dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address)
        return {false, true, QStringLiteral("no system bus: %1").arg(takeMessage(*gio, error))};
    // A connection of this call's own, not the process-wide shared one, so that it can be closed
    // below without cutting off another user of the bus.
    GDBusConnection *bus = gio->dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Copied before the address is freed, since the error text below still needs it.
    const QString where = QString::fromUtf8(address);
    g_free(address);
    if (!bus)
        return {false, true, QStringLiteral("no system bus at %1: %2").arg(where, takeMessage(*gio, error))};

    // The argument true lets logind ask polkit interactively; the flag lets the bus pass that on.
    GVariant *reply = gio->dbus_connection_call_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Reboot",
        g_variant_new("(b)", TRUE), nullptr, G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, LogindTimeoutMs,
        nullptr, &error);
    LogindAnswer answer;
    if (reply) {
        g_variant_unref(reply);
        answer.rebooting = true;
    } else {
        // Read before takeMessage frees the error. An error raised on this side, such as the
        // timeout, has no remote name: the null gives an empty errorName, nobodyThere stays false
        // and no shutdown is run.
        gchar *name = gio->dbus_error_get_remote_error(error);
        const QByteArray errorName(name);
        g_free(name);
        // Nobody owns logind's name (a system without systemd or elogind), or what owns it is no logind.
        answer.nobodyThere = errorName == "org.freedesktop.DBus.Error.ServiceUnknown"
                             || errorName == "org.freedesktop.DBus.Error.NameHasNoOwner"
                             || errorName == "org.freedesktop.DBus.Error.UnknownObject"
                             || errorName == "org.freedesktop.DBus.Error.UnknownInterface"
                             || errorName == "org.freedesktop.DBus.Error.UnknownMethod"
                             || errorName.startsWith("org.freedesktop.DBus.Error.Spawn.");
        const QString message = takeMessage(*gio, error);
        if (errorName.isEmpty())
            answer.reason = QStringLiteral("logind did not answer: %1").arg(message);
        else
            answer.reason = QStringLiteral("%1: %2 (%3)")
                                .arg(answer.nobodyThere ? QStringLiteral("no logind on the system bus")
                                                        : QStringLiteral("logind refused"),
                                     message, QString::fromLatin1(errorName));
    }
    gio->dbus_connection_close_sync(bus, nullptr, nullptr);
    gio->object_unref(bus);
    return answer;
}

RestartResult runShutdown(QObject *parent, const QStringList &paths, const QString &logindReason)
{
    // The first path that is an executable file decides: if it fails, later ones are not tried.
    for (const QString &path : paths) {
        const QFileInfo file(path);
        if (!file.isFile() || !file.isExecutable())
            continue;
        qCInfo(lcLinuxRestart, "%s; restarting through %s", qUtf8Printable(logindReason), qUtf8Printable(path));
        // The parent keeps the object beyond this call when the wait for the end times out:
        // destroying a QProcess kills the program it runs.
        auto *process = new QProcess(parent);
        // Error output joins standard output, so the readAll below picks up complaints too.
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(path, {QStringLiteral("-r"), QStringLiteral("now")}, QIODevice::ReadOnly);
        if (!process->waitForStarted()) {
            const QString why = process->errorString();
            process->deleteLater();
            return {false, QStringLiteral("%1; %2 cannot be started: %3").arg(logindReason, path, why)};
        }
        // Left running: a restart under way ends this program anyway, and one that hangs is no restart.
        if (!process->waitForFinished(ShutdownTimeoutMs))
            return {false, QStringLiteral("%1; %2 -r now has not ended after %3 s")
                               .arg(logindReason, path).arg(ShutdownTimeoutMs / 1000)};
        const QString said = QString::fromLocal8Bit(process->readAll()).trimmed();
        const int code = process->exitCode();
        // An exit code means something after a normal exit alone, so a crash is told apart first.
        const bool crashed = process->exitStatus() != QProcess::NormalExit;
        process->deleteLater();
        if (!crashed && code == 0)
            return {true, {}};
        const QString how = crashed ? QStringLiteral("crashed") : QStringLiteral("ended with exit code %1").arg(code);
        return {false, QStringLiteral("%1; %2 -r now %3%4").arg(logindReason, path, how,
                                                                said.isEmpty() ? QString() : QStringLiteral(": ") + said)};
    }
    return {false, QStringLiteral("%1; no shutdown at %2").arg(logindReason, paths.join(QStringLiteral(" or ")))};
}

} // namespace

QStringList defaultShutdownPaths() { return {QStringLiteral("/usr/sbin/shutdown"), QStringLiteral("/sbin/shutdown")}; }

RestartResult restartComputer(QObject *parent, const QStringList &shutdownPaths)
{
    const LogindAnswer logind = askLogind();
    if (logind.rebooting)
        return {true, {}};
    // A refusal stands, for example when polkit denies the request: shutdown is there for systems
    // where logind is absent, not to overrule its answer.
    if (!logind.nobodyThere)
        return {false, logind.reason};
    return runShutdown(parent, shutdownPaths, logind.reason);
}

} // namespace platform
