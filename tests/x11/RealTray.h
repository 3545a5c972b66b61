#pragma once

#include "FakeDesktopShell.h"
#include "FakePlatform.h"

#include "mainwindow/DesktopShell.h"
#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>

// The fake desktop, but with the real notification area: balloons go to it (and into the record), and
// its presence is asked of the X server.
class RealTrayShell : public FakeDesktopShell {
public:
    void showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                     QSystemTrayIcon::MessageIcon kind, int milliseconds) override
    {
        FakeDesktopShell::showBalloon(icon, title, text, kind, milliseconds);
        QtDesktopShell().showBalloon(icon, title, text, kind, milliseconds);
    }
    bool systemTrayAvailable() override { return QtDesktopShell().systemTrayAvailable(); }
};

// The fake system, but with waits that keep the real event loop running, so the real tray and its
// balloons stay drawn.
class RealTrayPlatform : public platform::FakePlatform {
public:
    void waitWithEventsRunning(int ms) override
    {
        FakePlatform::waitWithEventsRunning(ms);
        Platform::waitWithEventsRunning(ms);
    }
};

// The visible top-level widget, other than the main window, that shows the text: Qt's own balloon
// when the tray has no notification service.
inline QWidget *balloonShowing(const QString &text)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qobject_cast<Form *>(widget))
            continue;
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            if (label->text() == text)
                return widget;
        }
    }
    return nullptr;
}

// The test's tray: a strip at the bottom right of the 1920 x 1080 screen, as with-xvfb-tray.sh starts it.
constexpr int TrayWidth = 200;
constexpr int TrayHeight = 40;

// Starts a tray like the one with-xvfb-tray.sh starts; false when it could not be started.
inline bool startTray(QProcess &tray)
{
    tray.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                                          QString::number(TrayWidth), "--height", QString::number(TrayHeight)});
    return tray.waitForStarted();
}

// Docked in the test's tray.
inline bool dockedBottomRight(const QSystemTrayIcon *icon)
{
    const QRect g = icon->geometry();
    return g.width() > 0 && g.center().x() > 1920 - TrayWidth && g.center().y() > 1080 - TrayHeight;
}

// A field of what xwininfo (with the extra options) says of the widget's window.
inline QString windowInfo(const QWidget *w, QStringList options, const QString &field)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), options << QStringLiteral("-id") << QString::number(w->winId()));
    info.waitForFinished(5000);
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.contains(field + QLatin1Char(':')))
            return line.section(QLatin1Char(':'), 1).trimmed();
    }
    return QString();
}

// What the X server says of the window: "IsViewable" while it is mapped and on screen.
inline QString mapState(const QWidget *w) { return windowInfo(w, {}, QStringLiteral("Map State")); }

// The window the X server has the widget's window in: where the tray icon is embedded.
inline QString parentWindow(const QWidget *w)
{
    return windowInfo(w, {QStringLiteral("-tree")}, QStringLiteral("Parent window id"));
}
