#pragma once

#include "platform/LinuxRestart.h"
#include "platform/Platform.h"

#include <optional>

#include <sys/types.h>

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
    // Through the session's desktop: GNOME's or KDE's settings where they own the devices, else X's.
    FrameMappingResult mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                        const std::vector<DesktopScreen> &screens) override;

private:
    std::unique_ptr<HidBackend> m_hid;
    QStringList m_shutdownPaths;
};

// Which desktop owns the touch devices of this session, and so which one maps a frame onto a screen.
enum class MappingDesktop { None, X11, Gnome, Kde };
// From the session's variables: XDG_CURRENT_DESKTOP (GNOME, KDE), XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY.
// KWin on X11 leaves the devices to the X server.
MappingDesktop mappingDesktop(const QByteArray &currentDesktop, const QByteArray &sessionType, bool wayland, bool x11);

// The user other than root whose home root was started with (sudo -E keeps HOME): the owner of the
// configuration home or of the home folder, whichever is not root's. Nothing for anyone but root.
std::optional<uid_t> othersHomeOwner(const QString &configHome);

} // namespace platform
