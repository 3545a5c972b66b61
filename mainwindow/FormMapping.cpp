#include "mainwindow/Form.h"

#include "calibration/FrameScreens.h"
#include "controller/TouchController.h"
#include "mainwindow/DesktopScreens.h"
#include "mainwindow/DesktopShell.h"
#include "mainwindow/ProgramState.h"
#include "platform/Platform.h"
#include "platform/screens/MappingLog.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

std::vector<platform::DesktopScreen> desktopScreens()
{
    std::vector<platform::DesktopScreen> result;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        result.push_back({screen->name(), screen->manufacturer(), screen->model(), screen->serialNumber(), g.x(), g.y(),
                          g.width(), g.height()});
    }
    return result;
}

QString describeScreen(const platform::DesktopScreen &screen)
{
    const QString name = screen.name.isEmpty() ? QStringLiteral("an unnamed screen") : screen.name;
    return QStringLiteral("%1 (%2x%3 at %4,%5)").arg(name).arg(screen.width).arg(screen.height).arg(screen.x).arg(screen.y);
}

namespace {

QString outcomeWord(platform::FrameMappingResult::Outcome outcome)
{
    using Outcome = platform::FrameMappingResult::Outcome;
    switch (outcome) {
    case Outcome::Mapped: return QStringLiteral("mapped");
    case Outcome::Unsupported: return QStringLiteral("not mapped (not supported here)");
    case Outcome::Failed: return QStringLiteral("not mapped (failed)");
    case Outcome::Elsewhere: return QStringLiteral("mapped elsewhere by the system");
    }
    return QString();
}

} // namespace

void logMapping(const QString &occasion, const controller::FrameIdentity &frame, const platform::DesktopScreen &screen,
                const platform::FrameMappingResult &result)
{
    const QString line = QStringLiteral("%1: frame %2 onto %3: %4")
                             .arg(occasion, frame.name(), describeScreen(screen), outcomeWord(result.outcome)) +
                         (result.reason.isEmpty() ? QString() : QStringLiteral(": ") + result.reason);
    if (result.outcome == platform::FrameMappingResult::Outcome::Mapped)
        qCInfo(lcMapping).noquote() << line;
    else
        qCWarning(lcMapping).noquote() << line;
}

bool Form::restoreMappings(const QString &occasion)
{
    const std::vector<platform::DesktopScreen> screens = desktopScreens();
    // One screen that is the whole desktop: the desktop's own mapping is the calibrated one.
    if (!calibration::needsMapping(screens, desktop.desktopSize()))
        return true;
    const QString path = host.frameScreensPath();
    if (path.isEmpty())
        return true;
    // Nothing remembered (no file, or one with no entry): nothing to list the frames for.
    const std::optional<calibration::FrameScreens> record = calibration::readFrameScreens(path);
    recordKnowsFrames = record && record->size() > 0;
    if (!recordKnowsFrames)
        return true;
    bool allMapped = true;
    for (const controller::FrameIdentity &frame : controller::presentFrames(host.hid())) {
        const std::optional<calibration::StoredScreen> stored = record->find(frame);
        if (!stored)
            continue;
        const std::optional<size_t> at = calibration::findStoredScreen(*stored, screens);
        if (!at) {
            qCInfo(lcMapping).noquote() << QStringLiteral("%1: frame %2 was calibrated on %3, which is not present; left as it is")
                                               .arg(occasion, frame.name(),
                                                    stored->name.isEmpty() ? QStringLiteral("an unnamed screen") : stored->name);
            continue;
        }
        const platform::FrameMappingResult result =
            host.mapFrameToScreen(controller::frameDevice(frame), screens[*at], screens);
        logMapping(occasion, frame, screens[*at], result);
        allMapped = allMapped && result.outcome == platform::FrameMappingResult::Outcome::Mapped;
    }
    return allMapped;
}

void Form::watchScreensForMapping()
{
    // A change of the screens comes as a burst (one output after the other, each with its mode); the
    // mappings are restored once it has settled.
    remapTimer = new QTimer(this);
    remapTimer->setSingleShot(true);
    remapTimer->setInterval(500);
    connect(remapTimer, &QTimer::timeout, this, [this] { restoreMappings(QStringLiteral("screens changed")); });
    const auto changed = [this] { remapTimer->start(); };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, changed](QScreen *screen) {
        watchScreenGeometry(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreenGeometry(screen);
}

void Form::watchScreenGeometry(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, remapTimer, [this] { remapTimer->start(); });
}

void Form::watchFrameList()
{
    // Nothing to map back: one screen that is the whole desktop, or no frame remembered.
    if (!recordKnowsFrames || !calibration::needsMapping(desktopScreens(), desktop.desktopSize())) {
        interfacesListed = false;
        pluggedRestoresLeft = 0;
        return;
    }
    // Only the list of interfaces is compared at each tick (a folder listing on Linux); the frames are
    // looked at when it has grown.
    const QStringList now = host.hid().interfacePaths();
    if (interfacesListed && now != lastInterfacePaths &&
        std::any_of(now.begin(), now.end(), [this](const QString &path) { return !lastInterfacePaths.contains(path); })) {
        // The desktop takes the new device a moment after its node appears: the first attempt waits a
        // tick, and one the desktop could not yet take is tried twice more, a second apart.
        pluggedRestoresLeft = 3;
        ticksToPluggedRestore = 2;
    }
    interfacesListed = true;
    lastInterfacePaths = now;
    if (pluggedRestoresLeft == 0 || --ticksToPluggedRestore > 0)
        return;
    --pluggedRestoresLeft;
    ticksToPluggedRestore = 2;
    if (restoreMappings(QStringLiteral("frame plugged in")))
        pluggedRestoresLeft = 0;
}

std::optional<size_t> Form::knownFrameFor(const platform::DesktopScreen &screen, const QRect &rect,
                                          const std::vector<platform::DesktopScreen> &screens) const
{
    // This start's calibration on the screen, the latest first.
    for (auto it = state.calibratedFrames.rbegin(); it != state.calibratedFrames.rend(); ++it) {
        if (it->first != rect)
            continue;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].frame == it->second)
                return i;
        }
    }
    const QString path = host.frameScreensPath();
    const std::optional<calibration::FrameScreens> record =
        path.isEmpty() ? std::nullopt : calibration::readFrameScreens(path);
    if (!record)
        return std::nullopt;
    std::optional<size_t> onThis;
    std::vector<size_t> unknown;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::optional<calibration::StoredScreen> stored = record->find(frames[i].frame);
        const std::optional<size_t> at = stored ? calibration::findStoredScreen(*stored, screens) : std::nullopt;
        if (!at)
            unknown.push_back(i);
        else if (!onThis && screens[*at].name == screen.name && screens[*at].x == screen.x && screens[*at].y == screen.y)
            onThis = i;
    }
    if (onThis)
        return onThis;
    // Every other frame is calibrated on another screen that is present: the one left is this one's.
    if (unknown.size() == 1)
        return unknown.front();
    return std::nullopt;
}
