#include "mainwindow/Form.h"

#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/CalibrationLog.h"
#include "calibration/Dialog.h"
#include "calibration/FitDecision.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"
#include "controller/Packets.h"
#include "mainwindow/Placement.h"

#include <QMessageBox>

namespace {

// Nothing else ever shows the map that went out; this line lets a good one be restored.
void logWritten(const ScreenRect &s, int pointCount, const calibration::AffineMap &map)
{
    qCInfo(lcCalibration).noquote()
        << calibration::writtenCalibrationLine(QRect(s.x, s.y, s.width, s.height), pointCount, map);
}

} // namespace

void Form::StartCalibrate_5_2() { runCalibration(5, 2, calibration::fivePointTargets.data()); }

void Form::StartCalibrate_16_2() { runCalibration(16, 1, calibration::sixteenPointTargets.data()); }

void Form::runCalibration(int pointCount, int layoutMode, const QPointF *targets)
{
    // The screen is chosen before the controller is opened: the one holding the window's corner, or
    // the last one when no screen holds it. Without any screen there is nothing to calibrate against.
    QList<ScreenRect> screens;
    collectScreens(screens);
    if (screens.isEmpty())
        return;
    const ScreenRect s = screens[findWindowScreen(screens).value_or(int(screens.size()) - 1)];

    if (!beginCommand(packets::startCalibration())) {
        endCommand();
        return;
    }

    // Takes the controller out of calibration mode, without looking at the result, and says so.
    const auto notUpdated = [this] {
        sendPacket(packets::cancelCalibration());
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Calibration has not been updated!"));
    };

    {
        // The controller stays in calibration mode while the dialog runs.
        Dialog dialog(s.x, s.y, s.width, s.height, pointCount, layoutMode, this);
        // Modality must be set before the window is shown: exec() on a visible window would leave the
        // main window's buttons live, and a second run could start inside this one.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.showFullScreen();
        if (dialog.exec() != QDialog::Accepted) {
            notUpdated();
            endCommand();
            return;
        }

        calibration::AffineMap map;
        calibration::fitAffine(targets, measuredPoints.data(), pointCount, map.a, map.b, map.c, map.d, map.e, map.f);
        // Touches on one spot or within a pixel of one line (a dead or stuck axis) give no usable
        // map, and a coefficient beyond its 16-bit field would wrap: writing either would leave the
        // frame miscalibrated, so such a map never goes out. A write that failed may have missed a
        // controller that is still listening; it is not left in calibration mode either.
        const bool usable = calibration::calibrationUsable(measuredPoints.data(), pointCount, map);
        // A touch far from where the others put it (a misclick, a palm, a glitch of the frame) would bend
        // the whole map towards it; such a run is refused as well, and the log says which touch it was.
        // Its distance is judged on the screen the run was on, in millimetres where the desktop gives
        // that screen's size.
        const QSizeF millimetres = dialog.screenMillimetres();
        const QList<QPointF> drawn = calibration::drawnTargetUnits(pointCount, layoutMode, s.width, s.height);
        const calibration::Residual worst =
            calibration::worstResidual(drawn.constData(), measuredPoints.data(), pointCount,
                                       {s.width, s.height, millimetres.width(), millimetres.height()});
        const bool consistent = !usable || !worst.tooFar();
        if (!consistent)
            qCWarning(lcCalibration).noquote() << calibration::refusedCalibrationLine(worst, pointCount);
        if (usable && consistent && sendPacket(packets::writeCalibration(map))) {
            logWritten(s, pointCount, map);
            QMessageBox::information(this, QStringLiteral("OK"), QStringLiteral("Calibration has been updated."));
        } else {
            notUpdated();
        }
    }
    endCommand();
}
