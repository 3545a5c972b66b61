#include "platform/Platform.h"

#include <QFileInfo>

namespace platform {

QString settingsFilePath(Platform &platform)
{
    return QFileInfo(platform.applicationFilePath()).absolutePath() + QStringLiteral("/settings.ini");
}

} // namespace platform
