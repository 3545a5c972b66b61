#pragma once

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <functional>

// The icon file of one size among the shipped ones in dir, as the package installs them.
inline QString shippedIconFile(const QString &dir, int size)
{
    return QDir(dir).filePath(QStringLiteral("velmira-calibration-%1.png").arg(size));
}

// The sizes the icon files in dir come in, smallest first.
inline QList<int> shippedIconSizes(const QString &dir)
{
    QList<int> sizes;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("velmira-calibration-*.png")}))
        sizes << name.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toInt();
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// How an icon compares with icon files, size by size: "16=same 22=same ..." for every size the icon
// has, "=differs" or "=missing" where the file of that size is not the icon's picture.
inline QString compareIconWithFiles(const QIcon &icon, const std::function<QString(int)> &fileOfSize)
{
    QStringList result;
    for (const QSize &size : icon.availableSizes()) {
        const QString path = fileOfSize(size.width());
        QString verdict = QStringLiteral("missing");
        if (QFileInfo::exists(path)) {
            const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage drawn = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            verdict = drawn == expected ? QStringLiteral("same") : QStringLiteral("differs");
        }
        result << QStringLiteral("%1=%2").arg(size.width()).arg(verdict);
    }
    return result.join(QLatin1Char(' '));
}

// What compareIconWithFiles says of an icon that matches the files at exactly these sizes.
inline QString sameAtSizes(const QList<int> &sizes)
{
    QStringList result;
    for (int size : sizes)
        result << QStringLiteral("%1=same").arg(size);
    return result.join(QLatin1Char(' '));
}
