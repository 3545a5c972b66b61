#include "platform/GioLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform {

namespace {

// Function is deduced from the table member passed in, so the cast gives the type GIO's headers
// declare. Nothing checks the name against the member: the two must be kept in step by hand.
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
        std::fprintf(stderr, "velmira-calibration: GSettings is not available: %s\n", dlerror());
        return nullptr;
    }
    static GioLibrary gio;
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
        && resolve(handle, "g_object_get", gio.object_get)
        && resolve(handle, "g_object_new", gio.object_new)
        && resolve(handle, "g_object_unref", gio.object_unref)
        && resolve(handle, "g_type_name", gio.type_name);
    if (!complete) {
        std::fprintf(stderr, "velmira-calibration: GSettings is not available: %s\n", dlerror());
        // The handle stays open: a library that was loaded may have started threads of its own.
        return nullptr;
    }
    return &gio;
}

} // namespace

const GioLibrary *gioLibrary()
{
    // The initializer runs once, even when threads race to the first call. A nullptr is kept as
    // well, so a failure is reported once and not retried.
    static const GioLibrary *const gio = load();
    return gio;
}

} // namespace platform
