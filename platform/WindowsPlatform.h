#pragma once

#include "platform/Platform.h"
#include "platform/WindowsRestart.h"

namespace platform {

// The Run value for tray mode: the program's path in Windows form between double quotation marks,
// then -bg. Inline so that it can be checked on any system.
inline QString windowsRunCommand(const QString &programPath)
{
    QString windowsPath = programPath;
    windowsPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QLatin1Char('"') + windowsPath + QStringLiteral("\" -bg");
}

// The system's own text for a Windows error code (FormatMessageW), or "error N" when it has none.
QString systemMessage(quint32 code);

// Whether only administrators can change the program file and its folder, judged by the owner and
// access list of each (onlyAdministratorsChange); else why not.
bool onlyAdministratorsChangeProgram(const QString &programPath, QString *why);

// Asks Windows to restart at once, the shutdown privilege enabled first: ok, or the system's reason for
// the refusal, which is also logged on velmira.restart.
RestartResult restartWindows();

// The real system on Windows: the HID class calls (WindowsHidBackend), the registry through Qt's
// native settings (the autostart's Run value, the stored mouse values), SystemParametersInfoW for the
// mouse values in force, Sleep, GetVersionExW and InitiateShutdownW.
class WindowsPlatform : public Platform {
public:
    WindowsPlatform();
    ~WindowsPlatform() override;

    HidBackend &hid() override;
    void sleepMs(int ms) override;
    std::optional<int> windowsMajorVersion() override;
    QString applicationFilePath() override;
    void setAutostart(bool enabled, const QString &programPath) override;
    std::vector<std::unique_ptr<DoubleClickStore>> doubleClickStores(const DoubleClickTargets &targets) override;
    RestartResult startRestart(QObject *parent) override;
    // From the source device of each pointer message (WindowsTouchSources.cpp).
    std::unique_ptr<TouchSourceWatch> watchTouchSources(const QStringList &paths) override;
    // Reads the system's assignment of the frame's digitizer (screens/WindowsMapping.cpp).
    FrameMappingResult mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                        const std::vector<DesktopScreen> &screens) override;
    RestartResult startTouchScreenSetup() override;

private:
    std::unique_ptr<HidBackend> m_hid;
};

} // namespace platform
