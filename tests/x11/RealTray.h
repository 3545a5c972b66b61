#pragma once

#include "mainwindow/Form.h"
#include "platform/FakePlatform.h"

#include <QApplication>
#include <QLabel>

// The fake system, but with the real notification area: balloons go to it (and into the record),
// its presence is asked of the X server, and waits keep the real event loop running.
class RealTrayPlatform : public platform::FakePlatform {
public:
    void showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                     QSystemTrayIcon::MessageIcon kind, int milliseconds) override
    {
        FakePlatform::showBalloon(icon, title, text, kind, milliseconds);
        Platform::showBalloon(icon, title, text, kind, milliseconds);
    }
    bool systemTrayAvailable() override { return Platform::systemTrayAvailable(); }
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

// Docked in a tray at the bottom right of a 1920 x 1080 screen, where the test's tray sits.
inline bool dockedBottomRight(const QSystemTrayIcon *icon)
{
    const QRect g = icon->geometry();
    return g.width() > 0 && g.center().x() > 1920 - 200 && g.center().y() > 1080 - 40;
}
