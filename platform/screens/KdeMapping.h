#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// Maps a frame onto one screen through KDE Plasma's touchscreen settings (KWin).
namespace platform::kde {

FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &screens);

// What the mapping reaches of the system; the real one by default, a test's temporary trees otherwise.
struct MappingSystem {
    QString hidrawClass = QStringLiteral("/sys/class/hidraw");
    QString configHome;     // the user's configuration folder, which holds kcminputrc
    QStringList configDirs; // the machine's ($XDG_CONFIG_DIRS), the first the most important
    // The user whose home root was started with (sudo -E): then only that user's own kcminputrc is
    // rewritten, and nothing is made there.
    std::optional<uid_t> homeOwner;
};

// Every input device of the frame gets OutputName = the screen's name in its group of kcminputrc, and
// KWin on the session bus (DBUS_SESSION_BUS_ADDRESS) is told the same through its input devices'
// outputName, which maps a touchscreen at once.
FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const MappingSystem &system);

} // namespace platform::kde
