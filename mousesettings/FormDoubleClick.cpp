#include "mainwindow/Form.h"

#include "mainwindow/AppSettings.h"
#include "platform/Platform.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {

constexpr int TargetHeight = 100;
constexpr int TargetWidth = 100;
constexpr int TargetSpeed = 500;

} // namespace

// Sets the double-click tolerances to a 100 x 100 pixel rectangle and 500 ms. Only the stored values
// change, the running session does not pick them up: hence the offer to restart.
void Form::onButtonDblClick()
{
    const std::unique_ptr<QSettings> settings = host.openMouseSettings();
    if (!settings)
        return;

    // A missing value, or text that is not a decimal integer, reads as 0.
    const int height = settingToInt(settings->value(QStringLiteral("DoubleClickHeight")));
    const int width = settingToInt(settings->value(QStringLiteral("DoubleClickWidth")));
    const int speed = settingToInt(settings->value(QStringLiteral("DoubleClickSpeed")));

    if (height == TargetHeight && width == TargetWidth && speed == TargetSpeed) {
        QMessageBox::information(this, QStringLiteral("OK"),
                                 QStringLiteral("Optimization finished, no need to repeat optimization."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    // Written as strings, all three every time, as the system keeps them.
    settings->setValue(QStringLiteral("DoubleClickHeight"), QString::number(TargetHeight));
    settings->setValue(QStringLiteral("DoubleClickWidth"), QString::number(TargetWidth));
    settings->setValue(QStringLiteral("DoubleClickSpeed"), QString::number(TargetSpeed));
    // On the store before a restart can be started.
    settings->sync();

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

    if (question.clickedButton() == restartNow)
        host.startRestart(this);
}
