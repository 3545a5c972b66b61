/*
 * Appends velmira.* Qt messages and start-up notices, stamped with the local time, to one optional
 * log file; a mutex guards it because Qt may call a message handler from any thread.
 */
#include "app/ProgramLog.h"

#include "platform/files/LogFile.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>
#include <memory>

namespace programlog {

namespace {

QMutex s_mutex;
std::unique_ptr<platform::LogFile> s_file;
QtMessageHandler s_previous = nullptr;

void toFile(const QString &line)
{
    QMutexLocker lock(&s_mutex);
    if (s_file)
        s_file->append(QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + line);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The eight characters include the dot: "velmira.calibration" goes to the file, "velmirax"
    // does not.
    if (context.category && std::strncmp(context.category, "velmira.", 8) == 0)
        toFile(QString::fromLatin1(context.category) + QStringLiteral(": ") + message);
    if (s_previous)
        s_previous(type, context, message);
}

} // namespace

void install(const QString &path)
{
    if (path.isEmpty())
        return;
    {
        QMutexLocker lock(&s_mutex);
        s_file = std::make_unique<platform::LogFile>(path);
    }
    s_previous = qInstallMessageHandler(handle);
}

void notice(const QString &text)
{
    const QString line = QStringLiteral("velmira-calibration: ") + text;
    std::fprintf(stderr, "%s\n", qPrintable(line));
    // Goes straight to the file, not through Qt's handler, so it is stored once.
    toFile(line);
}

} // namespace programlog
