#pragma once

#include <gio/gio.h>

#include <cstdio>

// What the stand-in D-Bus services (fake_logind, fake_logind_seat, fake_kwin_input) share: the
// connection to a private bus, the well-known name the program looks for, and running until that bus
// goes away. Each prints errors under its own name (who).
namespace busservice {

// Connected to the bus at address, or null with the reason on standard error.
inline GDBusConnection *connect(const char *address, const char *who)
{
    GError *error = nullptr;
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "%s: %s\n", who, error->message);
        g_error_free(error);
    }
    return bus;
}

// Takes name on the bus, never queued behind another owner; false, said on standard error, when it
// is someone else's.
inline bool ownName(GDBusConnection *bus, const char *name, const char *who)
{
    GError *error = nullptr;
    GVariant *owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", name, 4u /* no queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
    }
    if (result != 1) {
        std::fprintf(stderr, "%s: the name is not ours: %s\n", who, error ? error->message : "taken");
        if (error)
            g_error_free(error);
        return false;
    }
    return true;
}

// Says "ready" on standard output, for the test that waits on it, and serves until the bus closes.
inline int serveUntilBusCloses(GDBusConnection *bus)
{
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(bus, "closed", G_CALLBACK(g_main_loop_quit), loop);
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(loop);
    return 0;
}

} // namespace busservice
