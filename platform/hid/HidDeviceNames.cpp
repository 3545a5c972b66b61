#include "platform/hid/HidDeviceNames.h"

#include <QRegularExpression>

namespace platform {

QString windowsHidDeviceInstance(const QString &interfaceName)
{
    QString name = interfaceName.toLower();
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    for (const QLatin1String prefix : {QLatin1String("\\\\?\\"), QLatin1String("\\\\.\\"), QLatin1String("\\??\\")}) {
        if (name.startsWith(prefix)) {
            name = name.mid(prefix.size());
            break;
        }
    }
    const QStringList parts = name.split(QLatin1Char('#'));
    if (parts.size() < 3 || parts[0] != QLatin1String("hid") || parts[1].isEmpty() || parts[2].isEmpty())
        return QString();
    static const QRegularExpression collection(QStringLiteral("&col[0-9a-f]+$"));
    QString hardware = parts[1];
    const bool hasCollection = hardware.contains(collection);
    hardware.remove(collection);
    QString instance = parts[2];
    // The last field of the instance numbers the collection; a device of one collection has no
    // "&colNN" and its instance stands as it is.
    if (hasCollection) {
        const qsizetype amp = instance.lastIndexOf(QLatin1Char('&'));
        if (amp <= 0)
            return QString();
        instance.truncate(amp);
    }
    return parts[0] + QLatin1Char('#') + hardware + QLatin1Char('#') + instance;
}

std::optional<int> windowsSameDevice(const QString &touchedDevice, const QStringList &paths)
{
    const QString touched = windowsHidDeviceInstance(touchedDevice);
    if (touched.isEmpty())
        return std::nullopt;
    std::optional<int> found;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (windowsHidDeviceInstance(paths[i]) != touched)
            continue;
        if (found)
            return std::nullopt;
        found = int(i);
    }
    return found;
}

} // namespace platform
