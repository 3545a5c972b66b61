/*
 * Answers the window's desktop requests straight from Qt, keeping nothing between calls.
 */
#include "mainwindow/DesktopShell.h"

#include <QGuiApplication>
#include <QScreen>

bool QtDesktopShell::systemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtDesktopShell::showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                                 QSystemTrayIcon::MessageIcon kind, int milliseconds)
{
    icon.showMessage(title, text, kind, milliseconds);
}

QSize QtDesktopShell::desktopSize()
{
    // Qt gives null when there is no screen; the caller then gets an invalid QSize, -1 by -1.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize();
}
