#pragma once

#include "platform/Platform.h"

namespace platform {

class LinuxPlatform : public Platform {
public:
    LinuxPlatform();
    ~LinuxPlatform() override;

    HidBackend &hid() override;
    void sleepMs(int ms) override;
    std::optional<int> windowsMajorVersion() override;
    QString applicationFilePath() override;
    std::optional<QVariantMap> readProgramSettings(const QStringList &keys) override;
    void setAutostart(bool enabled, const QString &programPath) override;
    std::vector<std::unique_ptr<DoubleClickStore>> doubleClickStores(const DoubleClickTargets &targets) override;
    void startRestart(QObject *parent) override;
    std::unique_ptr<TouchSourceWatch> watchTouchSources(const QStringList &paths) override;

    // systemd's shutdown takes "now" for no delay.
    static Command restartCommand() { return {QStringLiteral("shutdown"), {QStringLiteral("-r"), QStringLiteral("now")}}; }

private:
    std::unique_ptr<HidBackend> m_hid;
};

} // namespace platform
