#include "app/Application.h"
#include "app/ProgramLog.h"
#include "app/SessionPlatform.h"
#include "mainwindow/DesktopShell.h"
#include "platform/files/LogFile.h"
#include "platform/SystemPlatform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (answerHelpOrVersion(argc, argv))
        return 0;
#ifdef Q_OS_WIN
    // A desktop program's standard error goes nowhere on Windows, even when cmd.exe redirects it.
    programlog::install(platform::windowsLogPath(qEnvironmentVariable("LOCALAPPDATA")));
#endif
    session::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    const std::unique_ptr<platform::Platform> host = platform::createSystemPlatform();
    QtDesktopShell desktop;
    return runApplication(app, *host, desktop);
}
