#pragma once

#include <QSize>
#include <QString>
#include <QSystemTrayIcon>

// What the window needs of the desktop it is shown on: the notification area, its balloons and the
// size of the screens. Qt reaches all of them on every system (QtDesktopShell); tests put a fake of
// their own in its place.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // Whether a notification area is there right now to show the tray icon in.
    virtual bool systemTrayAvailable() = 0;

    // Shows a balloon at the tray icon for that long.
    virtual void showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                             QSystemTrayIcon::MessageIcon kind, int milliseconds) = 0;

    // Size of the whole virtual desktop, all screens together.
    virtual QSize desktopSize() = 0;
};

// The desktop as Qt sees it.
class QtDesktopShell : public DesktopShell {
public:
    bool systemTrayAvailable() override;
    void showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                     QSystemTrayIcon::MessageIcon kind, int milliseconds) override;
    QSize desktopSize() override;
};
