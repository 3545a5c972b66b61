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
    // UTF-8 to files and pipes; a Windows console is written in its own terms.
    const std::unique_ptr<QIODevice> outConsole = platform::consoleDevice(1);
    const std::unique_ptr<QIODevice> errConsole = platform::consoleDevice(2);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (outConsole)
        out.setDevice(outConsole.get());
    if (errConsole)
        err.setDevice(errConsole.get());
    return cli::runTouchCli(QCoreApplication::arguments(), *host, out, err);
}
