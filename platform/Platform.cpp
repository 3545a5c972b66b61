/*
 * Supplies the parts of the platform layer that an implementation can inherit: default answers for
 * virtual methods, plus helpers for settings and HID reports. Settings are found from
 * applicationFilePath() through settingsFilePath(), and readProgramSettings() reads them there. An
 * implementation overrides a default where its system can do more.
 */
#include "platform/Platform.h"

#include "platform/files/UserFile.h"
#include "platform/screens/MappingLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMapping, "velmira.mapping")

namespace platform {

int settingToInt(const QVariant &value)
{
    bool ok = false;
    // Parsing goes through text in base 10, so "010" reads as 10 and a boolean true, whose text is
    // "true", reads as 0.
    const int number = value.toString().toInt(&ok, 10);
    return ok ? number : 0;
}

QString settingsFilePath(Platform &platform)
{
    return QFileInfo(platform.applicationFilePath()).absolutePath() + QStringLiteral("/settings.ini");
}

QString HidBackend::lastErrorText() const
{
    const quint32 code = lastError();
    const char *name = nullptr;
    switch (code) {
    case error::Success: name = "no error"; break;
    case error::FileNotFound: name = "not found"; break;
    case error::AccessDenied: name = "access denied"; break;
    case error::GenFailure: name = "device failure"; break;
    case error::InsufficientBuffer: name = "report too long"; break;
    case error::DeviceNotConnected: name = "device not connected"; break;
    case error::Timeout: name = "timed out"; break;
    default: break;
    }
    // Code 5 gives "access denied (error 5)"; 995 has no case above and gives plain "error 995".
    const QString number = QStringLiteral("error %1").arg(code);
    return name ? QStringLiteral("%1 (%2)").arg(QLatin1String(name), number) : number;
}

// The result points into caps.reports, so it is valid only while caps lives and that vector stays
// unchanged. An ID alone does not identify a report: input and output may both use ID 1.
const HidReport *findReport(const HidCaps &caps, HidReportType type, quint8 id)
{
    for (const HidReport &report : caps.reports) {
        if (report.type == type && report.id == id)
            return &report;
    }
    return nullptr;
}

std::optional<QVariantMap> Platform::readProgramSettings(const QStringList &keys)
{
    const QString path = settingsFilePath(*this);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const QSettings settings(path, QSettings::IniFormat);
    // A file holding none of the keys gives an empty map, which callers can tell from the nullopt
    // of a missing file.
    QVariantMap values;
    for (const QString &key : keys) {
        if (settings.contains(key))
            values.insert(key, settings.value(key));
    }
    return values;
}

void Platform::waitWithEventsRunning(int ms)
{
    QEventLoop loop;
    // A coarse timer may fire up to 5 % early; the wait promises at least ms.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 Platform::monotonicMs()
{
    // Shared by every Platform object and started by the first call, so only differences between
    // two readings mean anything.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

std::unique_ptr<TouchSourceWatch> Platform::watchTouchSources(const QStringList &) { return nullptr; }

FrameMappingResult Platform::mapFrameToScreen(const FrameDevice &, const DesktopScreen &, const std::vector<DesktopScreen> &)
{
    // The defaults of FrameMappingResult: Unsupported, with an empty reason.
    return {};
}

QString Platform::frameScreensPath()
{
#ifdef Q_OS_WIN
    return userfile::windowsFrameScreensPath(qEnvironmentVariable("LOCALAPPDATA"));
#else
    return userfile::linuxFrameScreensPath(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
#endif
}

RestartResult Platform::startTouchScreenSetup() { return {false, QStringLiteral("This system has no set-up for touch screens.")}; }

} // namespace platform
