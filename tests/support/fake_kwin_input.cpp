// A stand-in for KWin's input devices on a test's private session bus: owns org.kde.KWin and has one
// object /org/kde/KWin/InputDevice/SYSNAME of interface org.kde.KWin.InputDevice for each device named,
// with the properties name, touch and outputName (writable, as in KWin 5.27), and adds one line per
// write of outputName to the record file: "event5 outputName=DP-2".
//
//     fake_kwin_input ADDRESS RECORD SYSNAME:touch|pointer[:refuse|:hang]...
//
// A device marked "refuse" answers a write with org.freedesktop.DBus.Error.AccessDenied, one marked
// "hang" answers nothing for 6 s and then refuses, as a KWin that hangs. Prints "ready"
// once the name is owned, and ends when the bus goes away.
#include "BusService.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const Introspection = R"(<node>
  <interface name="org.kde.KWin.InputDevice">
    <property name="name" type="s" access="read"/>
    <property name="touch" type="b" access="read"/>
    <property name="outputName" type="s" access="readwrite"/>
  </interface>
</node>)";

struct Device {
    std::string sysName;
    bool touch = false;
    bool refuse = false;
    bool hang = false;
    std::string outputName;
};

const char *record = nullptr;

GVariant *getProperty(GDBusConnection *, const char *, const char *, const char *, const char *property, GError **error,
                      gpointer data)
{
    const Device *device = static_cast<const Device *>(data);
    if (std::strcmp(property, "name") == 0)
        return g_variant_new_string(device->sysName.c_str());
    if (std::strcmp(property, "touch") == 0)
        return g_variant_new_boolean(device->touch);
    if (std::strcmp(property, "outputName") == 0)
        return g_variant_new_string(device->outputName.c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

gboolean setProperty(GDBusConnection *, const char *, const char *, const char *, const char *property, GVariant *value,
                     GError **error, gpointer data)
{
    Device *device = static_cast<Device *>(data);
    if (device->hang)
        g_usleep(6 * G_USEC_PER_SEC);
    if (std::strcmp(property, "outputName") != 0 || device->refuse || device->hang) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "%s is not writable here", property);
        return FALSE;
    }
    device->outputName = g_variant_get_string(value, nullptr);
    if (FILE *out = std::fopen(record, "a")) {
        std::fprintf(out, "%s outputName=%s\n", device->sysName.c_str(), device->outputName.c_str());
        std::fclose(out);
    }
    return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fake_kwin_input ADDRESS RECORD SYSNAME:touch|pointer[:refuse|:hang]...\n");
        return 2;
    }
    record = argv[2];
    std::vector<Device> devices;
    for (int i = 3; i < argc; ++i) {
        const std::string spec = argv[i];
        Device device;
        device.sysName = spec.substr(0, spec.find(':'));
        device.touch = spec.find(":touch") != std::string::npos;
        device.refuse = spec.find(":refuse") != std::string::npos;
        device.hang = spec.find(":hang") != std::string::npos;
        devices.push_back(device);
    }
    GDBusConnection *bus = busservice::connect(argv[1], "fake_kwin_input");
    if (!bus)
        return 1;
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
    const GDBusInterfaceVTable vtable = {nullptr, getProperty, setProperty, {}};
    for (Device &device : devices) {
        const std::string path = "/org/kde/KWin/InputDevice/" + device.sysName;
        g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, &device, nullptr, nullptr);
    }
    if (!busservice::ownName(bus, "org.kde.KWin", "fake_kwin_input"))
        return 1;
    return busservice::serveUntilBusCloses(bus);
}
