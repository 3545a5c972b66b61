#include "mainwindow/Form.h"

#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/CalibrationLog.h"
#include "calibration/Dialog.h"
#include "calibration/FitDecision.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"
#include "controller/Packets.h"
#include "controller/TouchController.h"
#include "mainwindow/Placement.h"
#include "mainwindow/ProgramState.h"
#include "platform/Platform.h"

#include <QMessageBox>

#include <memory>
#include <vector>

namespace {

// Nothing else ever shows the map that went out; this line lets a good one be restored.
void logWritten(const ScreenRect &s, int pointCount, const calibration::AffineMap &map, const QString &device)
{
    qCInfo(lcCalibration).noquote()
        << calibration::writtenCalibrationLine(QRect(s.x, s.y, s.width, s.height), pointCount, map, device);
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

    // Every frame enters calibration mode: which one the user touches is known only from the touches.
    if (beginCommand(packets::startCalibration()) == 0) {
        endCommand();
        return;
    }
    std::vector<controller::Controller *> started;
    for (controller::Controller &frame : frames) {
        if (frame.reached)
            started.push_back(&frame);
    }

    // Takes these controllers out of calibration mode, without looking at the result; they keep the
    // calibration they had.
    const auto cancel = [this](const std::vector<controller::Controller *> &which) {
        for (controller::Controller *frame : which)
            sendTo(*frame, packets::cancelCalibration());
    };
    const auto notUpdated = [this, &cancel](const std::vector<controller::Controller *> &which) {
        cancel(which);
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Calibration has not been updated!"));
    };

    // With several frames the touches tell which one is being calibrated.
    std::unique_ptr<platform::TouchSourceWatch> sources;
    if (started.size() > 1) {
        QStringList paths;
        for (const controller::Controller *frame : started)
            paths << frame->frame.path;
        sources = host.watchTouchSources(paths);
    }

    {
        // The controllers stay in calibration mode while the dialog runs.
        Dialog dialog(s.x, s.y, s.width, s.height, pointCount, layoutMode, this);
        if (sources)
            dialog.setTouchSource([&sources] { return sources->currentSource(); });
        // Modality must be set before the window is shown: exec() on a visible window would leave the
        // main window's buttons live, and a second run could start inside this one.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.showFullScreen();
        if (dialog.exec() != QDialog::Accepted) {
            notUpdated(started);
            endCommand();
            return;
        }

        controller::Controller *touched = nullptr;
        if (started.size() == 1) {
            touched = started.front();
        } else if (const std::optional<int> index = dialog.touchedFrame(); index && *index >= 0 && *index < int(started.size())) {
            touched = started[size_t(*index)];
        } else {
            // Writing to a guess could miscalibrate a frame nobody touched.
            qCWarning(lcCalibration, "Calibration refused: the system did not tell which of the %d frames the touches "
                                     "came from",
                      int(started.size()));
            notUpdated(started);
            endCommand();
            return;
        }
        std::vector<controller::Controller *> untouched;
        for (controller::Controller *frame : started) {
            if (frame != touched)
                untouched.push_back(frame);
        }
        cancel(untouched);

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
        if (usable && consistent && sendTo(*touched, packets::writeCalibration(map))) {
            const bool several = started.size() > 1;
            logWritten(s, pointCount, map, several ? controller::shellWord(touched->frame.name()) : QString());
            if (several)
                state.calibratedFrames.emplace_back(QRect(s.x, s.y, s.width, s.height), touched->frame);
            QMessageBox::information(this, QStringLiteral("OK"), QStringLiteral("Calibration has been updated."));
        } else {
            notUpdated({touched});
        }
    }
    endCommand();
}
