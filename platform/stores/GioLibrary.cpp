/*
 * Opens GIO at run time with dlopen and looks up by name each function in the table, so the binary
 * needs no link to the library. gioLibrary() runs load() on its first call and keeps the result;
 * load() passes every entry through resolve(). The outcome is a full table or a null pointer,
 * never a table with gaps, so one null check covers all later calls through it.
 */
#include "platform/stores/GioLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform {

namespace {

// Function is deduced from the table member, so the cast yields the type that GIO's own header
// declares. The compiler cannot check that name and member belong together: a mismatched pair
// would call one function through another's signature.
template <typename Function>
bool resolve(void *handle, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

const GioLibrary *load()
{
    // The soname the build was linked against before: GIO 2's, stable since 2.0.
    void *handle = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "velmira-calibration: GIO is not available (no GSettings, no logind): %s\n", dlerror());
        return nullptr;
    }
    static GioLibrary gio;
    // The chain stops at the first name not found, so dlerror() below reports that one. The
    // g_object functions and g_type_name live in GObject, which dlsym searches too, as a
    // dependency of the handle.
    const bool complete = resolve(handle, "g_settings_schema_source_get_default", gio.settings_schema_source_get_default)
        && resolve(handle, "g_settings_schema_source_lookup", gio.settings_schema_source_lookup)
        && resolve(handle, "g_settings_schema_has_key", gio.settings_schema_has_key)
        && resolve(handle, "g_settings_schema_get_key", gio.settings_schema_get_key)
        && resolve(handle, "g_settings_schema_key_get_value_type", gio.settings_schema_key_get_value_type)
        && resolve(handle, "g_settings_schema_key_unref", gio.settings_schema_key_unref)
        && resolve(handle, "g_settings_schema_unref", gio.settings_schema_unref)
        && resolve(handle, "g_settings_new_full", gio.settings_new_full)
        && resolve(handle, "g_settings_get_int", gio.settings_get_int)
        && resolve(handle, "g_settings_set_int", gio.settings_set_int)
        && resolve(handle, "g_settings_sync", gio.settings_sync)
        && resolve(handle, "g_settings_get_value", gio.settings_get_value)
        && resolve(handle, "g_settings_set_value", gio.settings_set_value)
        && resolve(handle, "g_object_get", gio.object_get)
        && resolve(handle, "g_object_new", gio.object_new)
        && resolve(handle, "g_object_unref", gio.object_unref)
        && resolve(handle, "g_type_name", gio.type_name)
        && resolve(handle, "g_dbus_address_get_for_bus_sync", gio.dbus_address_get_for_bus_sync)
        && resolve(handle, "g_dbus_connection_new_for_address_sync", gio.dbus_connection_new_for_address_sync)
        && resolve(handle, "g_dbus_connection_call_sync", gio.dbus_connection_call_sync)
        && resolve(handle, "g_dbus_connection_close_sync", gio.dbus_connection_close_sync)
        && resolve(handle, "g_dbus_error_get_remote_error", gio.dbus_error_get_remote_error)
        && resolve(handle, "g_dbus_error_strip_remote_error", gio.dbus_error_strip_remote_error);
    if (!complete) {
        std::fprintf(stderr, "velmira-calibration: GIO is not available (no GSettings, no logind): %s\n", dlerror());
        // The handle stays open: a library that was loaded may have started threads of its own.
        return nullptr;
    }
    return &gio;
}

} // namespace

const GioLibrary *gioLibrary()
{
    // A failed load is kept as well: later calls get the same nullptr, with no second try or
    // message.
    static const GioLibrary *const gio = load();
    return gio;
}

} // namespace platform
