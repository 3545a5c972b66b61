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
#include "calibration/FrameScreens.h"
#include "calibration/MappingCheck.h"
#include "mainwindow/DesktopScreens.h"
#include "mainwindow/DesktopShell.h"
#include "mainwindow/Quiet.h"
#include "platform/Platform.h"
#include "platform/screens/MappingLog.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <vector>

namespace {

// Nothing else ever shows the map that went out; this line lets a good one be restored.
void logWritten(const ScreenRect &s, int pointCount, const calibration::AffineMap &map, const QString &device)
{
    qCInfo(lcCalibration).noquote()
        << calibration::writtenCalibrationLine(QRect(s.x, s.y, s.width, s.height), pointCount, map, device);
}

// What the box of a run refused by the mapping check adds: what is wrong and what to do.
QString notMappedText(const platform::DesktopScreen &screen, const calibration::MappingVerdict &verdict,
                      const QString &mappingFailure)
{
    QString text = Form::tr("The touch frame is not mapped onto this screen (%1): its touches landed up to %2 % of the "
                            "screen away from where the frame reported them.")
                       .arg(screen.name.isEmpty() ? Form::tr("unnamed") : screen.name)
                       .arg(qRound(verdict.worstOff * 100.0));
    if (!mappingFailure.isEmpty())
        text += QLatin1Char(' ') + Form::tr("The program could not map it: %1").arg(mappingFailure);
    text += QStringLiteral("\n\n") +
            Form::tr("Map the frame onto this screen in the desktop's touch screen settings (on Windows: Tablet PC "
                     "Settings, Setup), then calibrate again.");
    return text;
}

// After a successful write: the next start maps the frame onto this screen again.
bool rememberScreenOf(platform::Platform &host, const controller::FrameIdentity &frame, const platform::DesktopScreen &screen)
{
    QString failure;
    const QString path = host.frameScreensPath();
    if (calibration::rememberScreen(path, frame, calibration::StoredScreen::of(screen), failure)) {
        qCInfo(lcMapping).noquote() << QStringLiteral("frame %1 remembered on %2 in %3")
                                           .arg(frame.name(), describeScreen(screen), QDir::toNativeSeparators(path));
        return true;
    }
    qCWarning(lcMapping).noquote() << QStringLiteral("frame %1 on %2 not remembered in %3: %4")
                                          .arg(frame.name(), describeScreen(screen), QDir::toNativeSeparators(path), failure);
    return false;
}

} // namespace

void Form::rememberFrameScreen(const controller::FrameIdentity &frame, const platform::DesktopScreen &screen)
{
    if (rememberScreenOf(host, frame, screen))
        recordKnowsFrames = true;
}

bool Form::mapForRun(const controller::FrameIdentity &frame, const platform::DesktopScreen &screen,
                     const std::vector<platform::DesktopScreen> &screens, QString &failure)
{
    using Outcome = platform::FrameMappingResult::Outcome;
    const platform::FrameMappingResult result = host.mapFrameToScreen(controller::frameDevice(frame), screen, screens);
    logMapping(QStringLiteral("calibration"), frame, screen, result);
    if (result.outcome == Outcome::Failed || result.outcome == Outcome::Unsupported)
        failure = result.reason;
    if (result.outcome != Outcome::Elsewhere)
        return true;
    // Only the user may assign the frame to this monitor here: say so before the targets.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmira Calibration"),
                    result.reason + QStringLiteral("\n\n") +
                        tr("The calibration holds only when the frame's touches land on this screen. Start the "
                           "system's touch screen set-up, touch this screen when it asks, then calibrate again."),
                    QMessageBox::NoButton, this);
    QPushButton *setUp = box.addButton(tr("Start Set-up"), QMessageBox::AcceptRole);
    QPushButton *anyway = box.addButton(tr("Calibrate Anyway"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(setUp);
    box.exec();
    if (box.clickedButton() == anyway) {
        failure = result.reason;
        return true;
    }
    if (box.clickedButton() == setUp) {
        const platform::RestartResult started = host.startTouchScreenSetup();
        if (!started.started)
            QMessageBox::warning(this, QStringLiteral("Error"),
                                 tr("The touch screen set-up could not be started.") +
                                     (started.reason.isEmpty() ? QString() : QLatin1Char(' ') + started.reason));
    }
    return false;
}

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
    const int screenIndex = findWindowScreen(screens).value_or(int(screens.size()) - 1);
    const ScreenRect s = screens[screenIndex];
    const QRect rect(s.x, s.y, s.width, s.height);
    // The calibration holds only while the desktop delivers the frame's touches onto this screen and
    // nowhere else; one screen that is the whole desktop gets them so already.
    const std::vector<platform::DesktopScreen> named = desktopScreens();
    const bool mapping = calibration::needsMapping(named, desktop.desktopSize()) && size_t(screenIndex) < named.size();
    const platform::DesktopScreen screen = mapping ? named[size_t(screenIndex)] : platform::DesktopScreen{};

    {
        const BusyCursor busy;
        controller::CommandCycle(host, frames).open();
    }
    // Mapped before the targets appear, so that the run's touches land where the calibration will hold.
    // With several frames the one for this screen may be known; otherwise the first touch tells it.
    std::optional<size_t> mappedFrame;
    QString mappingFailure;
    if (mapping && !frames.empty()) {
        const std::optional<size_t> known = frames.size() == 1 ? std::optional<size_t>(0) : knownFrameFor(screen, rect, named);
        if (known) {
            if (!mapForRun(frames[*known].frame, screen, named, mappingFailure)) {
                endCommand();
                return;
            }
            mappedFrame = known;
        } else {
            qCInfo(lcMapping).noquote()
                << QStringLiteral("calibration: which of the %1 frames is on %2 is not known yet; the frame of the first "
                                  "touch is mapped onto it, and that target is asked for again if the touch landed "
                                  "elsewhere than the frame put it")
                       .arg(frames.size())
                       .arg(describeScreen(screen));
        }
    }

    // Every frame enters calibration mode: which one the user touches is known only from the touches.
    int reached = 0;
    {
        const BusyCursor busy;
        reached = controller::CommandCycle(host, frames).start(packets::startCalibration(), {}, controller::Unmatched::EveryFrame);
    }
    if (reached == 0) {
        QMessageBox::warning(this, QStringLiteral("Error"), tr("No device found, please check connection!"), QMessageBox::Ok);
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
    const auto notUpdated = [this, &cancel](const std::vector<controller::Controller *> &which, const QString &why = {}) {
        cancel(which);
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Calibration has not been updated!") + (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why));
    };

    // With several frames the touches tell which one is being calibrated; where the screen needs the
    // mapping, they also show whether it is in force, with one frame too.
    std::unique_ptr<platform::TouchSourceWatch> sources;
    if (started.size() > 1 || mapping) {
        QStringList paths;
        for (const controller::Controller *frame : started)
            paths << frame->frame.path;
        sources = host.watchTouchSources(paths);
    }

    {
        // The controllers stay in calibration mode while the dialog runs.
        Dialog dialog(s.x, s.y, s.width, s.height, pointCount, layoutMode, this);
        if (sources && started.size() > 1)
            dialog.setTouchSource([&sources] { return sources->currentSource(); });
        if (sources && mapping)
            dialog.setFramePosition([&sources] { return sources->currentFramePosition(); });
        if (mapping && !mappedFrame && started.size() > 1) {
            dialog.setFrameChosen([&](int index, const std::optional<calibration::FrameTouch> &touch) {
                if (index < 0 || index >= int(started.size()))
                    return false;
                const platform::FrameMappingResult result = host.mapFrameToScreen(
                    controller::frameDevice(started[size_t(index)]->frame), screen, named);
                logMapping(QStringLiteral("calibration, first touch"), started[size_t(index)]->frame, screen, result);
                if (result.outcome != platform::FrameMappingResult::Outcome::Mapped) {
                    mappingFailure = result.reason;
                    return false;
                }
                // A touch that landed where the frame put it was mapped so already (by hand, or by a
                // start before) and counts; one that landed elsewhere is asked for again. Where the
                // system cannot tell, it counts, and a touch far off is refused with the run.
                return touch && !calibration::checkMapping({touch}).mapped;
            });
        }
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
        // Touches that did not land where the frame reported them: the desktop does not map the frame
        // onto this screen, and a map fitted to them would hold nowhere.
        const calibration::MappingVerdict verdict =
            mapping ? calibration::checkMapping(dialog.frameTouches()) : calibration::MappingVerdict{};
        if (usable && consistent && !verdict.mapped) {
            qCWarning(lcCalibration).noquote() << calibration::refusedMappingLine(verdict, screen.name);
            notUpdated({touched}, notMappedText(screen, verdict, mappingFailure));
        } else if (usable && consistent && sendTo(*touched, packets::writeCalibration(map))) {
            const bool several = started.size() > 1;
            logWritten(s, pointCount, map, several ? controller::shellWord(touched->frame.name()) : QString());
            if (several)
                state.calibratedFrames.emplace_back(QRect(s.x, s.y, s.width, s.height), touched->frame);
            if (mapping)
                rememberFrameScreen(touched->frame, screen);
            QMessageBox::information(this, QStringLiteral("OK"), QStringLiteral("Calibration has been updated."));
        } else {
            notUpdated({touched});
        }
    }
    endCommand();
}
