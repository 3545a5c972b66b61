// Runs the program's start-up in tray mode on the fake system, reports what a user would see, does
// what PROBE_ACTION says ("close": a close request, "hide-button": a click on the last button, then
// "Close program and exit" in both cases; "exit": only that; "tray-late": no notification area at
// start, one appears after a while; "no-tray": none ever, and the clock runs past the wait for one)
// and reports the balloons, the waits and the exit code at the end.
#include "FormFixture.h"
#include "ProbeOutput.h"

#include "app/Application.h"
#include "mainwindow/Form.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

QString shown(const QWidget *w)
{
    if (!w->isVisible())
        return QStringLiteral("hidden");
    return w->isMinimized() ? QStringLiteral("minimised") : QStringLiteral("shown");
}

// Longer than the half second between two looks of the program at the notification area.
constexpr int LookMs = 900;

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::FakePlatform host;
    host.writeSettings("[config]\nsystray=1\n");
    const QByteArray action = qgetenv("PROBE_ACTION");
    FakeDesktopShell shell;
    shell.trayAvailable = action != "tray-late" && action != "no-tray";

    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        Form *form = programWindow();
        if (!form)
            return;
        poll.stop();
        auto *icon = form->findChild<QSystemTrayIcon *>();
        say(QStringLiteral("window|%1").arg(shown(form)));
        if (icon)
            say(QStringLiteral("icon|%1|%2").arg(icon->toolTip()).arg(icon->isVisible()));
        if (action == "close") {
            say(QStringLiteral("close|%1|%2").arg(form->close()).arg(shown(form)));
        } else if (action == "hide-button") {
            QTest::mouseClick(form->findChild<QPushButton *>("pushButton_Exit"), Qt::LeftButton);
            say(QStringLiteral("hide-button|%1").arg(shown(form)));
        }
        const auto exitFromMenu = [form] {
            if (QAction *a = trayMenuAction(*form, QStringLiteral("Close program and exit")))
                a->trigger();
        };
        if (action == "tray-late" || action == "no-tray") {
            QTimer::singleShot(LookMs, form, [&, form, exitFromMenu] {
                say(QStringLiteral("waiting|%1|%2").arg(shown(form)).arg(shell.balloons.size()));
                if (action == "tray-late")
                    shell.trayAvailable = true;
                else
                    host.clockMs += 30000;
                QTimer::singleShot(LookMs, form, [&, form, exitFromMenu] {
                    say(QStringLiteral("after|%1").arg(shown(form)));
                    exitFromMenu();
                });
            });
            return;
        }
        // Still running after hiding: the menu's exit is the only way out.
        QTimer::singleShot(300, form, exitFromMenu);
    });
    poll.start();
    const int code = runApplication(app, host, shell);
    for (const FakeBalloon &b : shell.balloons)
        say(QStringLiteral("balloon|%1|%2|%3|%4").arg(b.title, b.text).arg(int(b.kind)).arg(b.milliseconds));
    for (int ms : host.sleeps)
        say(QStringLiteral("sleep|%1").arg(ms));
    for (int ms : host.eventWaits)
        say(QStringLiteral("wait|%1").arg(ms));
    say(QStringLiteral("exit|%1").arg(code));
    return code;
}
