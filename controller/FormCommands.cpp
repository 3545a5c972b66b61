/*
 * Carries out the window's clear and mode buttons on the controller. A command begins with
 * beginCommand, may add packets with sendPacket and finishes with endCommand, which the handlers
 * here call even when the beginning failed. Each of the three builds its own short-lived
 * CommandCycle on the form's host and device, so whatever lasts between the calls is held there.
 */
#include "mainwindow/Form.h"

#include "controller/HID.h"
#include "controller/TouchController.h"
#include "mainwindow/FormUi.h"
#include "mainwindow/ProgramState.h"
#include "mainwindow/Quiet.h"
#include "platform/Platform.h"

#include <QMessageBox>
#include <QPushButton>

bool Form::beginCommand(const packets::Packet &first)
{
    // Declared outside the block so that the busy cursor is gone before the warning opens.
    bool begun = false;
    {
        // The settle waits after each open hold the GUI thread.
        const BusyCursor busy;
        begun = controller::CommandCycle(host, device).begin(first);
    }
    if (!begun) {
        QMessageBox::warning(this, QStringLiteral("Error"), tr("No device found, please check connection!"),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

bool Form::sendPacket(const packets::Packet &packet) { return controller::CommandCycle(host, device).send(packet); }

void Form::endCommand() { controller::CommandCycle(host, device).end(); }

void Form::onButtonClear()
{
    const QMessageBox::StandardButton answer = QMessageBox::information(
        this, QStringLiteral("Confirm dialog"), QStringLiteral("Confirm to <b>remove</b> calibration?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;

    if (beginCommand(packets::clearCalibration()))
        QMessageBox::information(this, QStringLiteral("OK"), tr("Calibration has been cleared successfully!"),
                                 QMessageBox::Ok);
    endCommand();
}

void Form::onButtonChange()
{
    // The packet's flag means single touch, so passing the current multi-touch state asks for the
    // opposite mode. The state flips after a successful send, and the button then names the mode
    // the next press would select.
    if (beginCommand(packets::setTouchMode(state.multiTouchMode))) {
        state.multiTouchMode = !state.multiTouchMode;
        if (state.multiTouchMode) {
            QMessageBox::information(this, QStringLiteral("OK"), QStringLiteral("Changed to multi touch."),
                                     QMessageBox::Ok);
            ui->pushButton_Change->setText(QStringLiteral("Change to single touch"));
        } else {
            QMessageBox::information(this, QStringLiteral("OK"), QStringLiteral("Changed to single touch."),
                                     QMessageBox::Ok);
            ui->pushButton_Change->setText(QStringLiteral("Change to multi touch"));
        }
    }
    endCommand();
}
