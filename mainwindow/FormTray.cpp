#include "mainwindow/Form.h"

#include "mainwindow/DesktopShell.h"
#include "mainwindow/FormUi.h"
#include "mainwindow/ProgramIcon.h"
#include "mainwindow/ProgramState.h"
#include "mainwindow/Quiet.h"
#include "platform/Platform.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimerEvent>

namespace {

constexpr int BalloonMilliseconds = 10000;
// How long a hidden start waits for a notification area (hosts often start after the autostart
// programs); it looks on each tick of the tray mode's timer.
constexpr qint64 TrayWaitMilliseconds = 30000;
// How long the tray may be gone while the window is hidden in it before the window is shown
// minimised. Panels that crash or are replaced are usually respawned by the session and take the
// tray selection back within one to three seconds; 5 s lets such a restart pass unnoticed, and a
// tray that is really gone leaves the window unreachable only briefly.
constexpr qint64 TrayGraceMilliseconds = 5000;

} // namespace

void Form::setUpTrayMode()
{
    if (systray != 0) {
        createTrayIcon();
        host.setAutostart(true, host.applicationFilePath());
        ui->pushButton_Exit->setText(QStringLiteral("Hide to tray"));
        startTimer(500);
        return;
    }
    host.setAutostart(false, host.applicationFilePath());
}

void Form::createTrayIcon()
{
    auto *showAction = new QAction(tr("Show main window"), this);
    auto *hideAction = new QAction(tr("Hide main window"), this);
    auto *exitAction = new QAction(tr("Close program and exit"), this);

    auto *menu = new QMenu(this);
    menu->addAction(showAction);
    menu->addAction(hideAction);
    menu->addAction(exitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(menu);
    trayIcon->setIcon(programIcon());
    trayIcon->setToolTip(QStringLiteral("IR touchscreen"));
    trayIcon->setVisible(true);

    connect(showAction, &QAction::triggered, this, &Form::showWindow);
    connect(hideAction, &QAction::triggered, this, &Form::hideWindow);
    connect(exitAction, &QAction::triggered, this, &Form::exitWindow);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &Form::msgClicked);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &Form::activeWindow);

    // Started with an argument (the autostart's -bg), the window stays hidden: say where it is, once
    // there is a notification area to say it in (watchTray waits for one).
    if (QCoreApplication::arguments().size() > 1) {
        if (desktop.systemTrayAvailable()) {
            hiddenInTray = true;
            showHiddenStartBalloon();
        } else
            trayAwaitedSinceMs = host.monotonicMs();
    }
}

void Form::showHiddenStartBalloon()
{
    showTrayBalloon(QStringLiteral("Touchscreen info"), tr("Click to open main window."), QSystemTrayIcon::Information);
}

void Form::hideToTray(const QString &balloonTitle)
{
    if (!desktop.systemTrayAvailable()) {
        showMinimized();
        return;
    }
    hide();
    hiddenInTray = true;
    showTrayBalloon(balloonTitle, QStringLiteral("Click to open main window."), QSystemTrayIcon::Information);
}

void Form::showTrayBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon kind)
{
    if (trayIcon) // only tray mode has an icon to show balloons at
        desktop.showBalloon(*trayIcon, title, text, kind, BalloonMilliseconds);
}

void Form::showWindow() { showNormal(); }

void Form::hideWindow() { hideToTray(QStringLiteral("Touchscreeb info")); }

void Form::exitWindow()
{
    showTrayBalloon(QStringLiteral("Touchscreen info"), QStringLiteral("You'll miss info after exit."),
                    QSystemTrayIcon::Information);
    {
        // The program stays three seconds so the farewell is read. On an XEmbed tray this process draws
        // the balloon and the icon itself, so the event loop runs on; nothing may drive the program
        // meanwhile, nor the resolution watch replace the farewell.
        QList<QObject *> senders;
        for (QObject *child : children()) {
            if (qobject_cast<QAction *>(child) || qobject_cast<QSystemTrayIcon *>(child))
                senders << child;
        }
        const InputRefusal refusal(this, senders);
        host.waitWithEventsRunning(3000);
    }
    QCoreApplication::exit(0);
}

void Form::msgClicked() { showNormal(); }

void Form::activeWindow(QSystemTrayIcon::ActivationReason e)
{
    if (e == QSystemTrayIcon::Trigger || e == QSystemTrayIcon::DoubleClick)
        showNormal();
}

void Form::onButtonExit()
{
    if (systray == 0) {
        QCoreApplication::exit(0);
        return;
    }
    hideToTray(QStringLiteral("Touchscreen Info"));
}

void Form::closeEvent(QCloseEvent *event)
{
    if (systray == 0)
        return;
    event->ignore();
    hideToTray(QStringLiteral("Touchscreen Info"));
}

void Form::watchTray()
{
    if (!isHidden()) {
        hiddenInTray = false;
        trayGoneSinceMs = -1;
        trayAwaitedSinceMs = -1;
        return;
    }
    const qint64 now = host.monotonicMs();
    if (desktop.systemTrayAvailable()) {
        // Qt docks the icon by itself when a tray appears; a hidden start still owes its balloon.
        if (trayAwaitedSinceMs >= 0)
            showHiddenStartBalloon();
        hiddenInTray = true;
        trayGoneSinceMs = -1;
        trayAwaitedSinceMs = -1;
        return;
    }
    if (trayAwaitedSinceMs >= 0) {
        if (now - trayAwaitedSinceMs >= TrayWaitMilliseconds) {
            trayAwaitedSinceMs = -1;
            showMinimized();
        }
        return;
    }
    if (!hiddenInTray)
        return;
    if (trayGoneSinceMs < 0) {
        trayGoneSinceMs = now;
        return;
    }
    if (now - trayGoneSinceMs < TrayGraceMilliseconds)
        return;
    hiddenInTray = false;
    trayGoneSinceMs = -1;
    showMinimized();
}

// The resolution watch and the tray watch; the tray mode's 500 ms timer is the window's only timer.
void Form::timerEvent(QTimerEvent *)
{
    watchTray();
    watchFrameList();
    if (!state.lastDesktopSize)
        state.lastDesktopSize = desktop.desktopSize();
    const QSize now = desktop.desktopSize();
    if (now == *state.lastDesktopSize)
        return;
    state.lastDesktopSize = now;
    showTrayBalloon(QStringLiteral("Touchscreen Info"),
                    QStringLiteral("Display resolution changed, you may need to recalibrate."),
                    QSystemTrayIcon::Warning);
}
