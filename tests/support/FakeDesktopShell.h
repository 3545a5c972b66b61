#pragma once

#include "mainwindow/DesktopShell.h"

#include <vector>

struct FakeBalloon {
    QString title;
    QString text;
    QSystemTrayIcon::MessageIcon kind;
    int milliseconds;
};

// A desktop in memory: a test says whether a notification area is there and how large the screens
// are, and reads back every balloon shown.
class FakeDesktopShell : public DesktopShell {
public:
    std::vector<FakeBalloon> balloons;
    QSize desktop = QSize(1920, 1080);
    bool trayAvailable = true; // a notification area is there

    bool systemTrayAvailable() override { return trayAvailable; }
    void showBalloon(QSystemTrayIcon &, const QString &title, const QString &text,
                     QSystemTrayIcon::MessageIcon kind, int milliseconds) override
    {
        balloons.push_back({title, text, kind, milliseconds});
    }
    QSize desktopSize() override { return desktop; }
};
