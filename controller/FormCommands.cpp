/*
 * Carries out the window's clear and touch-mode buttons on the connected touch frames. A press
 * first works out which frame belongs to the screen the window is on, then starts a command cycle
 * with that filter, tells the user how far the packet got, and ends the cycle. The cycle objects
 * here are temporaries, so what links the start of a command to its end is the form's frames list.
 * The result text reads that list too, so it is built before the cycle ends.
 */
#include "mainwindow/Form.h"

#include "calibration/FrameScreens.h"
#include "controller/HID.h"
#include "controller/TouchController.h"
#include "mainwindow/DesktopScreens.h"
#include "mainwindow/DesktopShell.h"
#include "mainwindow/FormUi.h"
#include "mainwindow/Placement.h"
#include "mainwindow/ProgramState.h"
#include "mainwindow/Quiet.h"
#include "platform/Platform.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

int Form::beginCommand(const packets::Packet &first, const controller::FrameFilter &wanted)
{
    int reached = 0;
    {
        // The settle waits after each open hold the GUI thread.
        const BusyCursor busy;
        reached = controller::CommandCycle(host, frames).begin(first, wanted, controller::Unmatched::EveryFrame);
    }
    // The inner block has closed by now, so the busy cursor does not last while the warning waits
    // for an answer. Callers get 0 after the user has been told, and need no message of their own.
    if (reached == 0)
        QMessageBox::warning(this, QStringLiteral("Error"), tr("No device found, please check connection!"),
                             QMessageBox::Ok);
    return reached;
}

bool Form::sendTo(controller::Controller &frame, const packets::Packet &packet)
{
    return controller::CommandCycle(host, frames).sendTo(frame, packet);
}

void Form::endCommand() { controller::CommandCycle(host, frames).end(); }

// An empty filter means no frame could be tied to this screen; callers test it as a bool to choose
// their wording.
controller::FrameFilter Form::windowScreenFrame() const
{
    QList<ScreenRect> screens;
    collectScreens(screens);
    const std::optional<int> at = findWindowScreen(screens);
    if (!at)
        return {};
    const ScreenRect &s = screens[*at];
    const QRect screen(s.x, s.y, s.width, s.height);
    // Searched from the back, so when a screen was calibrated twice the later entry wins. The
    // rectangle must be equal in position and size.
    for (auto it = state.calibratedFrames.rbegin(); it != state.calibratedFrames.rend(); ++it) {
        if (it->first == screen) {
            const controller::FrameIdentity frame = it->second;
            return [frame](const controller::FrameIdentity &candidate) { return candidate == frame; };
        }
    }
    // Otherwise the frame an earlier start calibrated on this screen, which every start maps onto it.
    const std::vector<platform::DesktopScreen> named = desktopScreens();
    // The index found in screens is reused for named, which relies on both lists having the same
    // order. An index of 2 with two named screens gives the empty filter.
    if (!calibration::needsMapping(named, desktop.desktopSize()) || size_t(*at) >= named.size())
        return {};
    const QString path = host.frameScreensPath();
    const std::optional<calibration::FrameScreens> record = path.isEmpty() ? std::nullopt : calibration::readFrameScreens(path);
    if (!record)
        return {};
    const std::vector<platform::DesktopScreen> onlyThis{named[size_t(*at)]};
    // The filter is called after this function has returned, so it holds copies of the record and
    // the screens.
    return [record = *record, named, onlyThis](const controller::FrameIdentity &candidate) {
        const std::optional<calibration::StoredScreen> stored = record.find(candidate);
        if (!stored)
            return false;
        // Found among all the screens, and that one is the window's.
        const std::optional<size_t> among = calibration::findStoredScreen(*stored, named);
        return among && named[*among].name == onlyThis.front().name && named[*among].x == onlyThis.front().x &&
               named[*among].y == onlyThis.front().y;
    };
}

QString Form::reachedText(const QString &done, int reached, bool byScreen) const
{
    if (frames.size() < 2)
        return done;
    const int present = int(frames.size());
    const auto chosen = std::find_if(frames.begin(), frames.end(),
                                     [](const controller::Controller &frame) { return frame.chosen; });
    const bool oneChosen = std::count_if(frames.begin(), frames.end(),
                                         [](const controller::Controller &frame) { return frame.chosen; }) == 1;
    // chosen is dereferenced only when exactly one frame is marked, so it cannot be the end
    // iterator here. With three frames and two reached, the general sentence below says 2 of the
    // 3.
    if (byScreen && oneChosen && reached == 1)
        return done + QLatin1Char(' ') +
               tr("It reached the frame of this screen (%1), one of the %2 frames.").arg(chosen->frame.name()).arg(present);
    return done + QLatin1Char(' ') + tr("It reached %1 of the %2 frames.").arg(reached).arg(present);
}

void Form::onButtonClear()
{
    const QMessageBox::StandardButton answer = QMessageBox::information(
        this, QStringLiteral("Confirm dialog"), QStringLiteral("Confirm to <b>remove</b> calibration?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;

    const controller::FrameFilter screenFrame = windowScreenFrame();
    if (const int reached = beginCommand(packets::clearCalibration(), screenFrame))
        QMessageBox::information(this, QStringLiteral("OK"),
                                 reachedText(tr("Calibration has been cleared successfully!"), reached, bool(screenFrame)),
                                 QMessageBox::Ok);
    endCommand();
}

void Form::onButtonChange()
{
    const controller::FrameFilter screenFrame = windowScreenFrame();
    // The current mode doubles as the argument, where true asks for single touch: from multi, true
    // is sent and the flag then becomes false. With no frame reached the flag stays, so the next
    // press asks for the same change again.
    if (const int reached = beginCommand(packets::setTouchMode(state.multiTouchMode), screenFrame)) {
        state.multiTouchMode = !state.multiTouchMode;
        if (state.multiTouchMode) {
            QMessageBox::information(this, QStringLiteral("OK"),
                                     reachedText(QStringLiteral("Changed to multi touch."), reached, bool(screenFrame)),
                                     QMessageBox::Ok);
            ui->pushButton_Change->setText(QStringLiteral("Change to single touch"));
        } else {
            QMessageBox::information(this, QStringLiteral("OK"),
                                     reachedText(QStringLiteral("Changed to single touch."), reached, bool(screenFrame)),
                                     QMessageBox::Ok);
            ui->pushButton_Change->setText(QStringLiteral("Change to multi touch"));
        }
    }
    // Reached after a failed start as well, so each begun cycle is ended.
    endCommand();
}
