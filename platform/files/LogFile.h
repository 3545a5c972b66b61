#pragma once

#include <QString>

namespace platform {

// A log of bounded size. A line that would take the file past maxBytes first moves the file to
// path + ".1", replacing the older copy there, and a new file begins: at most about twice maxBytes on
// disk, the newest lines always kept. The file is opened for each line, so nothing is held open and
// every line is on disk once append() returns.
class LogFile {
public:
    static constexpr qint64 DefaultMaxBytes = 512 * 1024;

    explicit LogFile(const QString &path, qint64 maxBytes = DefaultMaxBytes);

    // Appends the line and a line end, making the folder when needed; false when it cannot be written.
    bool append(const QString &line);
    QString path() const { return m_path; }
    QString olderPath() const { return m_path + QStringLiteral(".1"); }

private:
    QString m_path;
    qint64 m_maxBytes;
};

// The window program's log on Windows: velmira-calibration.log in the "Velmira Calibration" folder of
// the user's local application data (%LOCALAPPDATA%); empty when that is not an absolute path.
QString windowsLogPath(const QString &localAppData);

} // namespace platform
