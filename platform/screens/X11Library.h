#pragma once

// libX11, libXi and libXrandr are opened when a frame is first mapped on X, not with the program: only
// the mapping uses them, and velmira-touch and the Wayland and Windows builds need none of them.
// The headers give the types and prototypes; the calls go through the table below. Only X11Server.cpp
// includes this: Xlib's macros (None, Bool, Status) collide with Qt's names.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

struct X11Library {
    // libX11
    decltype(&::XOpenDisplay) openDisplay;
    decltype(&::XCloseDisplay) closeDisplay;
    decltype(&::XDisplayString) displayString;
    decltype(&::XDefaultScreen) defaultScreen;
    decltype(&::XDisplayWidth) displayWidth;
    decltype(&::XDisplayHeight) displayHeight;
    decltype(&::XDefaultRootWindow) defaultRootWindow;
    decltype(&::XInternAtom) internAtom;
    decltype(&::XGetAtomName) getAtomName;
    decltype(&::XFree) free;
    decltype(&::XSync) sync;
    decltype(&::XSetErrorHandler) setErrorHandler;
    decltype(&::XGetErrorText) getErrorText;
    decltype(&::XQueryExtension) queryExtension;
    // libXi
    decltype(&::XIQueryVersion) iQueryVersion;
    decltype(&::XIQueryDevice) iQueryDevice;
    decltype(&::XIFreeDeviceInfo) iFreeDeviceInfo;
    decltype(&::XIGetProperty) iGetProperty;
    decltype(&::XIChangeProperty) iChangeProperty;
    // libXrandr
    decltype(&::XRRQueryExtension) rrQueryExtension;
    decltype(&::XRRQueryVersion) rrQueryVersion;
    decltype(&::XRRGetScreenResources) rrGetScreenResources;
    decltype(&::XRRGetScreenResourcesCurrent) rrGetScreenResourcesCurrent;
    decltype(&::XRRFreeScreenResources) rrFreeScreenResources;
    decltype(&::XRRGetOutputInfo) rrGetOutputInfo;
    decltype(&::XRRFreeOutputInfo) rrFreeOutputInfo;
    decltype(&::XRRGetCrtcInfo) rrGetCrtcInfo;
    decltype(&::XRRFreeCrtcInfo) rrFreeCrtcInfo;
    decltype(&::XRRGetMonitors) rrGetMonitors;
    decltype(&::XRRFreeMonitors) rrFreeMonitors;
};

// The table, once the three libraries are loaded; nullptr when one of them or one of its functions is
// missing, with why in *whyNot. Loaded once per process, never unloaded.
const X11Library *x11Library(const char **whyNot);

} // namespace platform::x11
