#include "app/Application.h"

#include "mainwindow/Form.h"
#include "platform/InstanceGuard.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int runApplication(QApplication &app, platform::Platform &host, const QString &lockDirectory)
{
    const QString title = QObject::tr("Velmira Calibration");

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
