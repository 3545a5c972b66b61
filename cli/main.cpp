#include "cli/TouchCli.h"
#include "platform/SystemPlatform.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// No display and no single-instance guard: this program may run beside the window, from a remote
// shell or a script.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmira-touch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMIRA_VERSION));
    const std::unique_ptr<platform::Platform> host = platform::createSystemPlatform();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return cli::runTouchCli(QCoreApplication::arguments(), *host, out, err);
}
