#include "mainwindow/AppSettings.h"

#include "platform/Platform.h"

#include <QVariant>

int settingToInt(const QVariant &value)
{
    bool ok = false;
    const int number = value.toString().toInt(&ok, 10);
    return ok ? number : 0;
}

AppSettings readAppSettings(platform::Platform &host)
{
    const QString systray = QStringLiteral("/config/systray");
    const QString caliModeSelect = QStringLiteral("/config/caliModeSelect");
    AppSettings result;
    if (const std::optional<QVariantMap> values = host.readProgramSettings({systray, caliModeSelect})) {
        result.systray = settingToInt(values->value(systray));
        result.caliModeSelect = settingToInt(values->value(caliModeSelect));
    }
    return result;
}
