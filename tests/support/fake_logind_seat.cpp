// A stand-in for logind's session of a compositor, on a private system bus inside a guest: the
// session and seat KWin asks for, and TakeDevice, which opens the device node it names (by its numbers)
// and hands over the descriptor, as logind does for the session's compositor. Everything else answers
// with an empty reply. Prints "ready" once the name is owned.
//
//     fake_logind_seat ADDRESS
#include "BusService.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>

namespace {

const char *const Introspection = R"X(<node>
<interface name="org.freedesktop.login1.Manager">
 <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
 <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
 <signal name="PrepareForSleep"><arg type="b"/></signal>
</interface>
<interface name="org.freedesktop.login1.Session">
 <method name="TakeControl"><arg type="b" direction="in"/></method>
 <method name="ReleaseControl"/>
 <method name="Activate"/>
 <method name="TakeDevice"><arg type="u" direction="in"/><arg type="u" direction="in"/><arg type="h" direction="out"/><arg type="b" direction="out"/></method>
 <method name="ReleaseDevice"><arg type="u" direction="in"/><arg type="u" direction="in"/></method>
 <method name="PauseDeviceComplete"><arg type="u" direction="in"/><arg type="u" direction="in"/></method>
 <property name="Active" type="b" access="read"/>
 <property name="Seat" type="(so)" access="read"/>
 <property name="VTNr" type="u" access="read"/>
 <signal name="PauseDevice"><arg type="u"/><arg type="u"/><arg type="s"/></signal>
 <signal name="ResumeDevice"><arg type="u"/><arg type="u"/><arg type="h"/></signal>
</interface>
<interface name="org.freedesktop.login1.Seat">
 <method name="SwitchTo"><arg type="u" direction="in"/></method>
</interface>
</node>)X";

void call(GDBusConnection *, const char *, const char *, const char *, const char *method, GVariant *parameters,
          GDBusMethodInvocation *invocation, gpointer)
{
    if (std::strcmp(method, "GetSession") == 0 || std::strcmp(method, "GetSessionByPID") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/login1/session/c1"));
    } else if (std::strcmp(method, "TakeDevice") == 0) {
        guint32 major = 0;
        guint32 minor = 0;
        g_variant_get(parameters, "(uu)", &major, &minor);
        // The node's name from sysfs, as udev finds it.
        char sys[64];
        std::snprintf(sys, sizeof sys, "/sys/dev/char/%u:%u/uevent", major, minor);
        std::string path;
        if (FILE *f = std::fopen(sys, "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "DEVNAME=", 8) == 0) {
                    line[std::strcspn(line, "\n")] = 0;
                    path = std::string("/dev/") + (line + 8);
                }
            }
            std::fclose(f);
        }
        int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        std::fprintf(stderr, "fake_logind_seat: TakeDevice %s -> %d\n", path.c_str(), fd);
        if (fd < 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "cannot open");
            return;
        }
        GUnixFDList *list = g_unix_fd_list_new_from_array(&fd, 1); // the list owns it now
        // Not paused: the session is active.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(hb)", 0, FALSE), list);
        g_object_unref(list);
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// The session is active, on seat0, on the first terminal.
GVariant *get(GDBusConnection *, const char *, const char *, const char *, const char *property, GError **, gpointer)
{
    if (std::strcmp(property, "Active") == 0)
        return g_variant_new_boolean(TRUE);
    if (std::strcmp(property, "Seat") == 0)
        return g_variant_new("(so)", "seat0", "/org/freedesktop/login1/seat/seat0");
    return g_variant_new_uint32(1);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_logind_seat ADDRESS\n");
        return 2;
    }
    GDBusConnection *bus = busservice::connect(argv[1], "fake_logind_seat");
    if (!bus)
        return 1;
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
    const GDBusInterfaceVTable vtable = {call, get, nullptr, {}};
    const char *const paths[] = {"/org/freedesktop/login1", "/org/freedesktop/login1/session/c1",
                                 "/org/freedesktop/login1/seat/seat0"};
    for (int i = 0; i < 3; ++i)
        g_dbus_connection_register_object(bus, paths[i], node->interfaces[i], &vtable, nullptr, nullptr, nullptr);
    if (!busservice::ownName(bus, "org.freedesktop.login1", "fake_logind_seat"))
        return 1;
    return busservice::serveUntilBusCloses(bus);
}
