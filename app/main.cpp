#include "app/Application.h"
#include "app/SessionPlatform.h"
#include "platform/SystemPlatform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    if (answerHelpOrVersion(argc, argv))
        return 0;
    session::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    const std::unique_ptr<platform::Platform> host = platform::createSystemPlatform();
    return runApplication(app, *host);
}
