#include "mainwindow/Form.h"

#include "controller/HID.h"
#include "mainwindow/FormUi.h"
#include "platform/Platform.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr int kVendorId = 0x3C5A;
constexpr int kProductId = 0x7D12;
constexpr int kUsagePage = 0xFF00;
constexpr int kUsage = 0x0000;
// Gives the controller time to settle after each open.
constexpr int kOpenSettleMs = 600;

// The controller's mode is never read back: every start assumes multi-touch, and each successful
// switch flips it for the rest of the process.
bool multiTouchMode = true;

} // namespace

std::unique_ptr<HID> Form::openTouchController()
{
    const int n = HID::countDevices(host.hid(), kVendorId, kProductId, kUsagePage, kUsage);
    std::unique_ptr<HID> result;
    for (int i = 0; i < n; ++i) {
        auto candidate = std::make_unique<HID>(host.hid());
        const bool opened = candidate->open(kVendorId, kProductId, kUsagePage, kUsage, i);
        // Each attempt replaces the one before, so only the last matching interface can be the result.
        result.reset();
        if (opened)
            result = std::move(candidate);
        host.sleepMs(kOpenSettleMs);
    }
    return result;
}

bool Form::beginCommand(const packets::Packet &first)
{
    device.reset();
    device = openTouchController();
    if (!device || !sendPacket(first)) {
        QMessageBox::warning(this, QStringLiteral("Error"), tr("No device found, please check connection!"),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

bool Form::sendPacket(const packets::Packet &packet)
{
    if (!device)
        return false;
    quint32 written = 0;
    return device->writeReport(packets::ReportId, packet.data(), packets::PayloadLength, &written);
}

void Form::endCommand()
{
    if (device)
        device->close();
}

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
    if (beginCommand(packets::setTouchMode(multiTouchMode))) {
        multiTouchMode = !multiTouchMode;
        if (multiTouchMode) {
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
