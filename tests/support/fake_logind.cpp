// A stand-in for logind on a test's private bus: owns org.freedesktop.login1, answers
// org.freedesktop.login1.Manager.Reboot as told and adds one line per call to the record file, the
// argument and whether the call allows interactive authorisation: "Reboot(true) interactive-flag=1".
//
//     fake_logind ADDRESS RECORD ANSWER
//
// ANSWER is "reboot" (an empty reply) or "ERROR.NAME:message" (that D-Bus error). Prints "ready" once
// the name is owned, and ends when the bus goes away.
#include "BusService.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char *const Introspection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Reboot"><arg name="interactive" type="b" direction="in"/></method>
  </interface>
</node>)";

const char *record = nullptr;
std::string answer;

void call(GDBusConnection *, const char *, const char *, const char *, const char *method, GVariant *parameters,
          GDBusMethodInvocation *invocation, gpointer)
{
    gboolean interactive = FALSE;
    g_variant_get(parameters, "(b)", &interactive);
    const bool flag = g_dbus_message_get_flags(g_dbus_method_invocation_get_message(invocation))
                      & G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION;
    if (FILE *out = std::fopen(record, "a")) {
        std::fprintf(out, "%s(%s) interactive-flag=%d\n", method, interactive ? "true" : "false", int(flag));
        std::fclose(out);
    }
    const std::size_t colon = answer.find(':');
    if (answer == "reboot" || colon == std::string::npos)
        g_dbus_method_invocation_return_value(invocation, nullptr);
    else
        g_dbus_method_invocation_return_dbus_error(invocation, answer.substr(0, colon).c_str(),
                                                   answer.substr(colon + 1).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fake_logind ADDRESS RECORD ANSWER\n");
        return 2;
    }
    record = argv[2];
    answer = argv[3];
    GDBusConnection *bus = busservice::connect(argv[1], "fake_logind");
    if (!bus)
        return 1;
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
    const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    if (!busservice::ownName(bus, "org.freedesktop.login1", "fake_logind"))
        return 1;
    return busservice::serveUntilBusCloses(bus);
}
