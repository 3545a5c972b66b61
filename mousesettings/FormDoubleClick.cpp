#include "mainwindow/Form.h"

#include "mousesettings/DoubleClickTuning.h"
#include "platform/Platform.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcRestart, "velmira.restart")

// Sets the double-click tolerances to a 100 x 100 pixel rectangle and 500 ms in every store the system
// has: the registry on Windows, the desktops' own settings on Linux.
void Form::onButtonDblClick()
{
    switch (mousesettings::tuneDoubleClick(host.doubleClickStores(mousesettings::TunedTargets))) {
    case mousesettings::TuningResult::AlreadyTuned:
        QMessageBox::information(this, QStringLiteral("OK"),
                                 QStringLiteral("Optimization finished, no need to repeat optimization."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    case mousesettings::TuningResult::Refused:
        // A refused write is no reason to restart.
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Double-click settings could not be saved."));
        return;
    case mousesettings::TuningResult::Tuned:
        break;
    }

    // Windows applies the values at the next logon. On Linux the settings daemons apply them at once and
    // only running GTK programs that read settings.ini need a new start.
    // Two buttons and no escape button: Escape and the close control leave the question open, so the
    // user must choose; Enter chooses the harmless one.
    QMessageBox question(QMessageBox::Information, QStringLiteral("OK"),
                         QStringLiteral("Double click optimistion ok, please restart computer."),
                         QMessageBox::NoButton, this);
    QPushButton *restartNow = question.addButton(QStringLiteral("Restart now"), QMessageBox::ActionRole);
    QPushButton *restartLater = question.addButton(QStringLiteral("Restart later"), QMessageBox::ActionRole);
    question.setDefaultButton(restartLater);
    question.setEscapeButton(static_cast<QAbstractButton *>(nullptr));
    question.exec();

    if (question.clickedButton() != restartNow)
        return;
    const platform::RestartResult restart = host.startRestart(this);
    if (restart.started)
        return;
    qCWarning(lcRestart, "the computer was not restarted: %s", qUtf8Printable(restart.reason));
    QMessageBox::warning(this, QStringLiteral("Error"),
                         QStringLiteral("The computer could not be restarted.\n\n%1").arg(restart.reason));
}
