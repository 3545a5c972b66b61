#include "mainwindow/AppSettings.h"

#include <QSettings>

int settingToInt(const QVariant &value)
{
    bool ok = false;
    const int number = value.toString().toInt(&ok, 10);
    return ok ? number : 0;
}

AppSettings readAppSettings(const QSettings *settings)
{
    AppSettings result;
    if (settings) {
        result.systray = settingToInt(settings->value(QStringLiteral("/config/systray")));
        result.caliModeSelect = settingToInt(settings->value(QStringLiteral("/config/caliModeSelect")));
    }
    return result;
}
