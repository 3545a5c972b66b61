/*
 * Finds the kernel's input devices behind a hidraw node in sysfs, and reads and edits their
 * entries in the text of kcminputrc. The devices from inputDevicesOf go into the other functions,
 * which all build their key with deviceGroup, so a value that withOutputName writes is found again
 * by outputNameOf. The configuration passes through as bytes; loading and saving it is left to the
 * caller.
 */
#include "platform/screens/KdeInputConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace platform::kde {

namespace {

// A sysfs attribute: one line of a few bytes; nothing when it cannot be read.
std::optional<QByteArray> attribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray text = file.read(4096);
    // Only the closing newline goes. Spaces in a device's name must stay, because the name becomes
    // part of its group.
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

std::optional<quint32> hexAttribute(const QString &path)
{
    const std::optional<QByteArray> text = attribute(path);
    bool ok = false;
    // Without a text ok stays false, so an unreadable file and a malformed number both give
    // nothing, while a real 0 is kept.
    const uint value = text ? text->trimmed().toUInt(&ok, 16) : 0;
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

// "input12" -> 12, for the order of the devices.
int numberOf(const QString &name, const QString &prefix) { return name.mid(prefix.size()).toInt(); }

QStringList numbered(const QDir &dir, const QString &prefix)
{
    QStringList names;
    for (const QString &name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // The wildcard also lets through names whose tail is not a number; those are dropped here,
        // so numberOf can rely on its digits.
        name.mid(prefix.size()).toInt(&ok);
        if (ok)
            names.append(name);
    }
    // Sorted by number, because as text "input10" would come before "input9".
    std::sort(names.begin(), names.end(),
              [&](const QString &a, const QString &b) { return numberOf(a, prefix) < numberOf(b, prefix); });
    return names;
}

} // namespace

std::vector<InputDevice> inputDevicesOf(const QString &hidrawClass, const QString &hidrawNode)
{
    std::vector<InputDevice> devices;
    // An interface path names its collection after '#' ("/dev/hidraw1#1"); the node is before it.
    const QString node = QFileInfo(hidrawNode.section(QLatin1Char('#'), 0, 0)).fileName();
    if (!node.startsWith(QLatin1String("hidraw")))
        return devices;
    // A folder that does not exist lists no entries, so a node without input devices ends with an
    // empty result.
    const QDir inputs(hidrawClass + QLatin1Char('/') + node + QStringLiteral("/device/input"));
    for (const QString &input : numbered(inputs, QStringLiteral("input"))) {
        const QString folder = inputs.filePath(input);
        // An input can have several event nodes; the one with the lowest number stands for the
        // device.
        const QStringList events = numbered(QDir(folder), QStringLiteral("event"));
        const std::optional<QByteArray> name = attribute(folder + QStringLiteral("/name"));
        const std::optional<quint32> vendor = hexAttribute(folder + QStringLiteral("/id/vendor"));
        const std::optional<quint32> product = hexAttribute(folder + QStringLiteral("/id/product"));
        // Without an event node libinput, and so KWin, never sees the device.
        if (events.isEmpty() || !name || !vendor || !product)
            continue;
        // KWin decodes the name in the locale's encoding, UTF-8 on a Plasma session.
        devices.push_back({events.first(), QString::fromUtf8(*name), *vendor, *product});
    }
    return devices;
}

QByteArray deviceGroup(const InputDevice &device)
{
    // The byte 0x1d is what KConfig puts between the names of nested groups. The IDs turn from
    // sysfs's hex into decimal here: 3c5a is written as 15450.
    return QByteArrayLiteral("Libinput\x1d") + QByteArray::number(device.vendor) + '\x1d'
           + QByteArray::number(device.product) + '\x1d' + device.name.toUtf8();
}

QByteArray withOutputName(const QByteArray &content, const std::vector<InputDevice> &devices, const QString &output)
{
    // Each round edits the result of the one before, so all devices end up in one text; with no
    // devices the content comes back unchanged.
    QByteArray result = content;
    const QByteArray value = keyfile::kconfigEscaped(output.toUtf8(), keyfile::KConfigText::Value);
    for (const InputDevice &device : devices)
        result = keyfile::withValue(result, deviceGroup(device), "OutputName", value, keyfile::Dialect::KConfig);
    return result;
}

OutputNameLookup outputNameOf(const QList<QByteArray> &files, const InputDevice &device)
{
    const keyfile::KConfigLookup lookup = keyfile::kconfigLookup(files, deviceGroup(device), "OutputName");
    OutputNameLookup result;
    result.locked = lookup.locked;
    // A missing entry leaves output unset, which differs from an entry that is there but empty.
    // The lock is passed on either way.
    if (lookup.value)
        result.output = QString::fromUtf8(keyfile::kconfigUnescaped(*lookup.value));
    return result;
}

bool hasCalibrationMatrix(const QList<QByteArray> &files, const InputDevice &device)
{
    const std::optional<QByteArray> text = keyfile::kconfigLookup(files, deviceGroup(device), "CalibrationMatrix").value;
    if (!text)
        return false;
    const QList<QByteArray> items = keyfile::kconfigUnescaped(*text).split(',');
    // KWin takes nothing but a full 4 x 4 matrix.
    if (items.size() != 16)
        return false;
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        const double value = items[i].trimmed().toDouble(&ok);
        // In a 4 x 4 matrix written row by row the diagonal sits at 0, 5, 10 and 15, the multiples
        // of 5; the identity has 1 there and 0 elsewhere.
        const double identity = i % 5 == 0 ? 1.0 : 0.0;
        if (!ok)
            return false;
        // Compared as numbers with a small tolerance, so "1" and "1.000000" both pass as identity,
        // while 0.5 in the first place ends the loop with true.
        if (std::abs(value - identity) > 1e-6)
            return true;
    }
    return false;
}

} // namespace platform::kde
