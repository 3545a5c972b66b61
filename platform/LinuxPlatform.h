#pragma once

#include "platform/LinuxRestart.h"
#include "platform/Platform.h"

namespace platform {

class LinuxPlatform : public Platform {
public:
    // shutdownPaths: where shutdown is looked for when there is no logind to ask (tests give a stand-in's).
    explicit LinuxPlatform(QStringList shutdownPaths = defaultShutdownPaths());
    ~LinuxPlatform() override;

    HidBackend &hid() override;
    void sleepMs(int ms) override;
    std::optional<int> windowsMajorVersion() override;
    QString applicationFilePath() override;
    std::optional<QVariantMap> readProgramSettings(const QStringList &keys) override;
    void setAutostart(bool enabled, const QString &programPath) override;
    std::vector<std::unique_ptr<DoubleClickStore>> doubleClickStores(const DoubleClickTargets &targets) override;
    RestartResult startRestart(QObject *parent) override;
    std::unique_ptr<TouchSourceWatch> watchTouchSources(const QStringList &paths) override;

private:
    std::unique_ptr<HidBackend> m_hid;
    QStringList m_shutdownPaths;
};

} // namespace platform
