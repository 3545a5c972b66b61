/*
 * Runs start-up in a fixed order: the platform choice comes before QApplication, which reads
 * QT_QPA_PLATFORM and removes Qt's options from argv.
 */
#include "app/Application.h"
#include "app/SessionPlatform.h"
#include "mainwindow/DesktopShell.h"
#include "platform/SystemPlatform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (answerHelpOrVersion(argc, argv))
        return 0;
    session::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    const std::unique_ptr<platform::Platform> host = platform::createSystemPlatform();
    QtDesktopShell desktop;
    return runApplication(app, *host, desktop);
}
