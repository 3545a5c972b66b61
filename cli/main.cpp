#include "cli/TouchCli.h"
#include "platform/SystemPlatform.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

QIODevice *s_errorConsole = nullptr;

// The diagnostics in the console's own terms too, formatted as Qt formats them for standard error.
void toErrorConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_errorConsole->write(qFormatLogMessage(type, context, message).toUtf8() + '\n');
}

} // namespace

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
    if (errConsole) {
        err.setDevice(errConsole.get());
        s_errorConsole = errConsole.get();
        qInstallMessageHandler(toErrorConsole);
    }
    const int code = cli::runTouchCli(QCoreApplication::arguments(), *host, out, err);
    qInstallMessageHandler(nullptr); // before the console device goes
    return code;
}
