/*
 * Opens the three X libraries at run time and fills one table of function pointers from them. The
 * first caller triggers the loading; later calls get the same answer, success or failure. Each
 * step stops at the first thing that is missing, so the shared reason text names that one. The
 * table is handed out only when complete, so its users need no null check per function.
 */
#include "platform/screens/X11Library.h"

#include <dlfcn.h>

#include <string>

namespace platform::x11 {

namespace {

// Written only during the one load, so the pointer given out by x11Library stays valid.
std::string s_whyNot;

template <typename Function>
bool resolve(void *handle, const char *name, Function &function)
{
    // Null when the library lacks the name, which makes the result false and ends the chain of
    // calls in load.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function)
        s_whyNot = std::string(name) + " is missing";
    return function != nullptr;
}

void *open(const char *soname)
{
    void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, and a std::string must not be assigned from that; the library's
        // name then serves as the reason.
        const char *error = dlerror();
        s_whyNot = error ? error : soname;
    }
    return handle;
}

const X11Library *load()
{
    // The sonames of the libraries' stable ABIs (libXrandr 1.5 for monitors).
    void *x11 = open("libX11.so.6");
    // A library is tried only after the one before it opened, so a later attempt cannot overwrite
    // the first reason.
    void *xi = x11 ? open("libXi.so.6") : nullptr;
    void *xrandr = xi ? open("libXrandr.so.2") : nullptr;
    if (!xrandr)
        return nullptr;
    // The handles stay open, also when a function is missing: a library that was loaded may have
    // registered things of its own.
    static X11Library x;
    const bool complete = resolve(x11, "XOpenDisplay", x.openDisplay) && resolve(x11, "XCloseDisplay", x.closeDisplay)
        && resolve(x11, "XDisplayString", x.displayString) && resolve(x11, "XDefaultScreen", x.defaultScreen)
        && resolve(x11, "XDisplayWidth", x.displayWidth) && resolve(x11, "XDisplayHeight", x.displayHeight)
        && resolve(x11, "XDefaultRootWindow", x.defaultRootWindow) && resolve(x11, "XInternAtom", x.internAtom)
        && resolve(x11, "XGetAtomName", x.getAtomName) && resolve(x11, "XFree", x.free) && resolve(x11, "XSync", x.sync)
        && resolve(x11, "XSetErrorHandler", x.setErrorHandler) && resolve(x11, "XGetErrorText", x.getErrorText)
        && resolve(x11, "XQueryExtension", x.queryExtension)
        && resolve(xi, "XIQueryVersion", x.iQueryVersion) && resolve(xi, "XIQueryDevice", x.iQueryDevice)
        && resolve(xi, "XIFreeDeviceInfo", x.iFreeDeviceInfo) && resolve(xi, "XIGetProperty", x.iGetProperty)
        && resolve(xi, "XIChangeProperty", x.iChangeProperty)
        && resolve(xrandr, "XRRQueryExtension", x.rrQueryExtension) && resolve(xrandr, "XRRQueryVersion", x.rrQueryVersion)
        && resolve(xrandr, "XRRGetScreenResources", x.rrGetScreenResources)
        && resolve(xrandr, "XRRGetScreenResourcesCurrent", x.rrGetScreenResourcesCurrent)
        && resolve(xrandr, "XRRFreeScreenResources", x.rrFreeScreenResources)
        && resolve(xrandr, "XRRGetOutputInfo", x.rrGetOutputInfo) && resolve(xrandr, "XRRFreeOutputInfo", x.rrFreeOutputInfo)
        && resolve(xrandr, "XRRGetCrtcInfo", x.rrGetCrtcInfo) && resolve(xrandr, "XRRFreeCrtcInfo", x.rrFreeCrtcInfo)
        && resolve(xrandr, "XRRGetMonitors", x.rrGetMonitors) && resolve(xrandr, "XRRFreeMonitors", x.rrFreeMonitors);
    return complete ? &x : nullptr;
}

} // namespace

const X11Library *x11Library(const char **whyNot)
{
    // Initialised once, even when several threads arrive together; a failed load is not tried
    // again.
    static const X11Library *const x = load();
    if (!x && whyNot)
        *whyNot = s_whyNot.c_str();
    return x;
}

} // namespace platform::x11
