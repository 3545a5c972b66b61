#pragma once

#include <QString>

class QApplication;

namespace platform {
class Platform;
}

// Everything main() does after the application object exists: the single-instance guard, the main
// window and the event loop. Returns the process exit code.
int runApplication(QApplication &app, platform::Platform &host, const QString &lockDirectory = QString());
