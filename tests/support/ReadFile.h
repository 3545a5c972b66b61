#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's whole content; what stands for a file that cannot be read (none there, or refused) is the
// caller's, so that a test that expects an empty file can tell it from a missing one.
inline QByteArray readFile(const QString &path, const QByteArray &ifUnreadable = QByteArray())
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : ifUnreadable;
}
