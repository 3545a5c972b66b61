#include "app/Application.h"

#include "app/ProgramLog.h"
#include "mainwindow/Form.h"
#include "mainwindow/ProgramIcon.h"
#include "mainwindow/ProgramState.h"
#include "platform/InstanceGuard.h"
#include "platform/SystemPlatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <cstring>

namespace {

const char kHelp[] = "Usage: velmira-calibration [-bg]\n"
                     "Calibrates the Velmira infrared touch frame against the screen, removes its calibration and\n"
                     "switches it between single-touch and multi-touch.\n"
                     "\n"
                     "  -bg         in tray mode, start with the window hidden, as the autostart entry\n"
                     "              does; any other argument does so too, and is named on standard error.\n"
                     "              With tray mode off the window is always shown\n"
                     "  -h, --help  show this help and exit\n"
                     "  --version   show the version and exit\n"
                     "\n"
                     "Qt's own options, such as -style fusion, are taken by Qt. Standard error tells why the\n"
                     "frame cannot be reached, and logs each calibration written as the velmira-touch write\n"
                     "command that puts it back. velmira-touch(1) sends the same commands from a shell.\n";

// A mistyped option is named, so that what the start did with it is no riddle: in tray mode it starts
// hidden in the tray, as -bg does; without tray mode it changes nothing. -bg, the autostart's own
// argument, needs no word in tray mode.
void sayArguments(const QStringList &arguments, bool hidden)
{
    if (arguments == QStringList{QStringLiteral("-bg")}) {
        if (!hidden)
            programlog::notice(QStringLiteral("-bg hides the window in tray mode only; tray mode is off "
                                              "(systray in settings.ini), so the window is shown"));
        return;
    }
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << QLatin1Char('"') + argument + QLatin1Char('"');
    programlog::notice(QStringLiteral("%1 %2 no option of this program; %3 (velmira-calibration --help lists the options)")
                           .arg(quoted.join(QLatin1Char(' ')), QLatin1String(arguments.size() == 1 ? "is" : "are"),
                                hidden ? QLatin1String("the window starts hidden, as with -bg")
                                       : QLatin1String("tray mode is off, so the window is shown")));
}

} // namespace

bool answerHelpOrVersion(int argc, char **argv)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        platform::showCommandLineText(kHelp);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        platform::showCommandLineText("velmira-calibration " VELMIRA_VERSION "\n");
        return true;
    }
    return false;
}

int runApplication(QApplication &app, platform::Platform &host, DesktopShell &desktop, const QString &lockDirectory)
{
    const QString title = QObject::tr("Velmira Calibration");

    platform::InstanceGuard guard(QStringLiteral("quorvex_MultiTouchManagement"), lockDirectory);
    const platform::InstanceGuard::Claim claim = guard.tryAcquire();
    if (!guard.notice().isEmpty())
        programlog::notice(guard.notice());
    switch (claim) {
    case platform::InstanceGuard::Claim::Acquired:
        break;
    case platform::InstanceGuard::Claim::HeldElsewhere:
        app.setWindowIcon(programIcon());
        QMessageBox::information(nullptr, QStringLiteral("Attention"),
                                 QStringLiteral("The application is already running. Do not open again."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    case platform::InstanceGuard::Claim::Unavailable:
        // No lock at all is not another instance: refusing would keep the program from ever starting.
        programlog::notice(guard.failure() + QStringLiteral("; starting without the single-instance guard"));
        break;
    }

    ProgramState state;
    Form window(host, desktop, state);
    window.setWindowTitle(title + QStringLiteral("  v2.31"));
    // Qt has taken its own options by now. In tray mode any argument left (the autostart passes -bg)
    // starts hidden, and the tray icon brings the window back. Without tray mode nothing could: a
    // hidden instance would only refuse every later start as "already running".
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool hidden = !arguments.isEmpty() && window.trayMode();
    if (!hidden)
        window.show();
    if (!arguments.isEmpty())
        sayArguments(arguments, hidden);
    // Every window of the program, the boxes and the dialog too, carries the icon. Decoding its eight
    // bitmaps takes as long as a tenth of the whole start, so it waits for the loop's first turn, after
    // the window has been mapped; nothing can open another window before that.
    QTimer::singleShot(0, &app, [&app] { app.setWindowIcon(programIcon()); });
    return app.exec();
}
