#pragma once

#include "platform/Platform.h"

namespace platform {

// The Run value for tray mode: the program's path in Windows form between double quotation marks,
// then -bg. Inline so that it can be checked on any system.
inline QString windowsRunCommand(const QString &programPath)
{
    QString windowsPath = programPath;
    windowsPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QLatin1Char('"') + windowsPath + QStringLiteral("\" -bg");
}

// The real system on Windows: the HID class calls (WindowsHidBackend), the registry through Qt's
// native settings (the autostart's Run value, the mouse values of MouseRegistryStore), Sleep, GetVersionExW and the shutdown command.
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
    void startRestart(QObject *parent) override;
    // From the source device of each pointer message (WindowsTouchSources.cpp).
    std::unique_ptr<TouchSourceWatch> watchTouchSources(const QStringList &paths) override;

    static Command restartCommand()
    {
        return {QStringLiteral("shutdown"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("0")}};
    }

private:
    std::unique_ptr<HidBackend> m_hid;
};

} // namespace platform
