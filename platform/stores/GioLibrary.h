#pragma once

// GIO is opened at the first look for a GSettings store or the first restart, not with the program:
// mapping it and what it pulls in (GObject, libmount, libblkid, libselinux, libffi) and running their
// constructors took some 3 ms, close to a tenth of the window's start, for a library that only the
// double-click tuning uses.
// The headers give the types and prototypes; the calls go through the table below.

// GIO names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace platform {

struct GioLibrary {
    decltype(&::g_settings_schema_source_get_default) settings_schema_source_get_default;
    decltype(&::g_settings_schema_source_lookup) settings_schema_source_lookup;
    decltype(&::g_settings_schema_has_key) settings_schema_has_key;
    decltype(&::g_settings_schema_get_key) settings_schema_get_key;
    decltype(&::g_settings_schema_key_get_value_type) settings_schema_key_get_value_type;
    decltype(&::g_settings_schema_key_unref) settings_schema_key_unref;
    decltype(&::g_settings_schema_unref) settings_schema_unref;
    decltype(&::g_settings_new_full) settings_new_full;
    decltype(&::g_settings_get_int) settings_get_int;
    decltype(&::g_settings_set_int) settings_set_int;
    decltype(&::g_settings_sync) settings_sync;
    // GNOME's touchscreen mapping: a list of strings, and mutter's DisplayConfig on the session bus.
    decltype(&::g_settings_get_value) settings_get_value;
    decltype(&::g_settings_set_value) settings_set_value;
    decltype(&::g_object_get) object_get;
    decltype(&::g_object_new) object_new;
    decltype(&::g_object_unref) object_unref;
    decltype(&::g_type_name) type_name;
    // The buses: the system's for logind, the session's for mutter.
    decltype(&::g_dbus_address_get_for_bus_sync) dbus_address_get_for_bus_sync;
    decltype(&::g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync;
    decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
    decltype(&::g_dbus_connection_close_sync) dbus_connection_close_sync;
    decltype(&::g_dbus_error_get_remote_error) dbus_error_get_remote_error;
    decltype(&::g_dbus_error_strip_remote_error) dbus_error_strip_remote_error;
};

// The table, once GIO is loaded; nullptr when it cannot be (the library or one of its functions is
// missing), which callers take as a system without GSettings. Loaded once per process, never unloaded.
const GioLibrary *gioLibrary();

} // namespace platform
