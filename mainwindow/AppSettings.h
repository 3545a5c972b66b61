#pragma once

namespace platform {
class Platform;
}

// The two values of settings.ini, read once at start.
struct AppSettings {
    int systray = 0;        // nonzero: tray mode
    int caliModeSelect = 0; // bit i keeps calibration button i visible
};

// The program's settings.ini on host. A missing key or anything that is not a decimal 32-bit integer
// reads as 0; no settings file at all reads as all zeros.
AppSettings readAppSettings(platform::Platform &host);

// Whether calibration button index (0..7) stays visible under the mask.
inline bool calibrationButtonEnabled(int caliModeSelect, int index)
{
    return (static_cast<unsigned>(caliModeSelect) >> index) & 1u;
}
