/*
 * Fetches both window settings in one call to the host and converts each to an integer; when the
 * host returns nothing, the zeros from the struct's defaults stand.
 */
#include "mainwindow/AppSettings.h"

#include "platform/Platform.h"

#include <QVariant>

AppSettings readAppSettings(platform::Platform &host)
{
    const QString systray = QStringLiteral("/config/systray");
    const QString caliModeSelect = QStringLiteral("/config/caliModeSelect");
    AppSettings result;
    if (const std::optional<QVariantMap> values = host.readProgramSettings({systray, caliModeSelect})) {
        result.systray = platform::settingToInt(values->value(systray));
        result.caliModeSelect = platform::settingToInt(values->value(caliModeSelect));
    }
    return result;
}
