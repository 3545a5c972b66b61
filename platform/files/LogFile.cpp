/*
 * Appends lines to a size-limited log, first moving a full file aside to a single older copy, and
 * builds the log's path on Windows.
 */
#include "platform/files/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

LogFile::LogFile(const QString &path, qint64 maxBytes) : m_path(path), m_maxBytes(maxBytes) {}

bool LogFile::append(const QString &line)
{
#ifdef Q_OS_WIN
    const QByteArray bytes = line.toUtf8() + "\r\n"; // as Notepad shows it
#else
    const QByteArray bytes = line.toUtf8() + '\n';
#endif
    const QFileInfo info(m_path);
    // The new line counts too: at the default limit of 524288, 524200 bytes plus 100 moves the
    // file. An empty file stays, so a line longer than the limit is still written.
    if (info.exists() && info.size() > 0 && info.size() + bytes.size() > m_maxBytes) {
        // QFile::rename() does not overwrite, so the older copy has to go first.
        QFile::remove(olderPath());
        // A file that cannot be moved aside is started anew rather than left to grow.
        if (!QFile::rename(m_path, olderPath()))
            QFile::remove(m_path);
    }
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
}

QString windowsLogPath(const QString &localAppData)
{
    if (localAppData.isEmpty() || QFileInfo(localAppData).isRelative())
        return QString();
    return QDir(QDir::fromNativeSeparators(localAppData))
        .filePath(QStringLiteral("Velmira Calibration/velmira-calibration.log"));
}

} // namespace platform
