#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace platform {

// The double-click settings that the Linux desktops and toolkits read, each through its own interface:
// GSettings when the GNOME schema is installed and its backend keeps what it is given, Xfce's xsettings
// channel when xfconf-query is installed, KDE's kdeglobals (through kreadconfig5 and kwriteconfig5 when
// installed), and the settings.ini of GTK 3 and GTK 4 under configHome. configDirs are the machine's
// configuration folders, the first the most important ($XDG_CONFIG_DIRS), where an admin locks KDE's.
// homeOwner is the user whose home root was started with (sudo -E keeps HOME): then the files there are
// rewritten only where they are that user's own, nothing is made there, and the stores whose services
// would leave files of root's there (dconf, xfconfd, KDE's tools) refuse, each saying why.
std::vector<std::unique_ptr<DoubleClickStore>> desktopDoubleClickStores(const DoubleClickTargets &targets,
                                                                        const QString &configHome,
                                                                        const QStringList &configDirs,
                                                                        std::optional<uid_t> homeOwner = std::nullopt);

} // namespace platform
