#include "mainwindow/AppSettings.h"

#include <QSettings>

namespace {

int readInt(const QSettings &settings, const QString &key)
{
    bool ok = false;
    const int value = settings.value(key).toString().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

AppSettings readAppSettings(const QString &path)
{
    const QSettings settings(path, QSettings::IniFormat);
    AppSettings result;
    result.systray = readInt(settings, QStringLiteral("/config/systray"));
    result.caliModeSelect = readInt(settings, QStringLiteral("/config/caliModeSelect"));
    return result;
}
