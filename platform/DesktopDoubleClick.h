#pragma once

#include "platform/Platform.h"

#include <QString>

#include <memory>
#include <vector>

namespace platform {

// The double-click settings that the Linux desktops and toolkits read, each through its own interface:
// GSettings when the GNOME schema is installed, Xfce's xsettings channel when xfconf-query is
// installed, KDE's kdeglobals, and the settings.ini of GTK 3 and GTK 4 under configHome.
std::vector<std::unique_ptr<DoubleClickStore>> desktopDoubleClickStores(const DoubleClickTargets &targets,
                                                                        const QString &configHome);

} // namespace platform
