#include "platform/Platform.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

namespace platform {

QString settingsFilePath(Platform &platform)
{
    return QFileInfo(platform.applicationFilePath()).absolutePath() + QStringLiteral("/settings.ini");
}

void startCommand(QObject *parent, const Command &command)
{
    auto *process = new QProcess(parent);
    process->start(command.program, command.arguments, QIODevice::ReadWrite);
}

void Platform::showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                           QSystemTrayIcon::MessageIcon kind, int milliseconds)
{
    icon.showMessage(title, text, kind, milliseconds);
}

QSize Platform::desktopSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualSize() : QSize();
}

} // namespace platform
