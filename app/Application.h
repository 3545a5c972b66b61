#pragma once

#include <QString>

class DesktopShell;
class QApplication;

namespace platform {
class Platform;
}

// Answers --help or --version, the only argument, on standard output: true when the program is done.
// Runs before the application object exists, so it needs no display, takes no guard and shows no
// window. Any other argument is left to the normal start (a hidden window).
bool answerHelpOrVersion(int argc, char **argv);

// Everything main() does after the application object exists: the single-instance guard, the main
// window on the system and the desktop given, the state the process keeps, and the event loop.
// Returns the process exit code.
int runApplication(QApplication &app, platform::Platform &host, DesktopShell &desktop,
                   const QString &lockDirectory = QString());
