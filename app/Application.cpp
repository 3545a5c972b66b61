#include "app/Application.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramIcon.h"
#include "platform/InstanceGuard.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] = "Usage: velmira-calibration [-bg]\n"
                     "Calibrates the Velmira infrared touch frame against the screen, removes its calibration and\n"
                     "switches it between single-touch and multi-touch.\n"
                     "\n"
                     "  -bg         start with the window hidden, as the autostart entry does (any argument does)\n"
                     "  -h, --help  show this help and exit\n"
                     "  --version   show the version and exit\n"
                     "\n"
                     "Qt's own options, such as -style fusion, are taken by Qt. velmira-touch(1) sends the same\n"
                     "commands from a shell.\n";

} // namespace

bool answerHelpOrVersion(int argc, char **argv)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("velmira-calibration " VELMIRA_VERSION "\n", stdout);
        return true;
    }
    return false;
}

int runApplication(QApplication &app, platform::Platform &host, const QString &lockDirectory)
{
    const QString title = QObject::tr("Velmira Calibration");
    app.setWindowIcon(programIcon()); // every window of the program, the boxes and the dialog too

    platform::InstanceGuard guard(QStringLiteral("quorvex_MultiTouchManagement"), lockDirectory);
    switch (guard.tryAcquire()) {
    case platform::InstanceGuard::Claim::Acquired:
        break;
    case platform::InstanceGuard::Claim::HeldElsewhere:
        QMessageBox::information(nullptr, QStringLiteral("Attention"),
                                 QStringLiteral("The application is already running. Do not open again."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return 0;
    case platform::InstanceGuard::Claim::Unavailable:
        // No lock at all is not another instance: refusing would keep the program from ever starting.
        std::fprintf(stderr, "velmira-calibration: %s; starting without the single-instance guard\n",
                     qPrintable(guard.failure()));
        break;
    }

    Form window(host);
    window.setWindowTitle(title + QStringLiteral("  v2.31"));
    // Qt has taken its own options by now; any argument left (the autostart passes -bg) starts hidden.
    if (QCoreApplication::arguments().size() == 1)
        window.show();
    return app.exec();
}
