/*
 * Maps a frame onto one screen by writing the Coordinate Transformation Matrix of its X input
 * devices. The server's devices are first narrowed to those that sysfs shows to be the same HID
 * device as the frame's hidraw node. The screen's area within the whole X desktop then gives one
 * matrix, which is written to each device that does not have it yet. Corrections that the input
 * drivers apply on top are reported beside the outcome, not changed. The steps work on an X11Input
 * and a sysfs root passed in, and the entry point supplies the real ones.
 */
#include "platform/screens/X11Mapping.h"

#include "platform/screens/MappingLog.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace platform::x11 {

namespace {

// The nodes come from the X server and the caller; only plain kernel names are looked up in sysfs.
QString nodeName(const QString &node, const QString &prefix)
{
    // Without a slash lastIndexOf gives -1, so the whole text is taken. "/dev/input/event5" gives
    // "event5".
    const QString name = node.mid(node.lastIndexOf(QLatin1Char('/')) + 1);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The rest after the prefix must be digits only: for the prefix "event", the names "mouse0",
    // "event" and "event5x" all give an empty result.
    if (!name.startsWith(prefix) || !digits.match(name.mid(prefix.size())).hasMatch())
        return {};
    return name;
}

QString deviceLabel(const InputDevice &d)
{
    return QStringLiteral("%1 \"%2\"").arg(d.id).arg(d.name);
}

QString areaText(const OutputArea &a)
{
    return QStringLiteral("%1x%2+%3+%4").arg(a.width).arg(a.height).arg(a.x).arg(a.y);
}

// A second correction in the input driver compounds with the one the frame's controller is calibrated
// with: the calibration run measures touches through it, so it holds only while that correction stays.
// It may be the user's own (xorg.conf, a udev property), so it is named, not reset.
QString otherCorrection(const InputDevice &d)
{
    // An identity matrix changes nothing, so it is not worth a note.
    if (d.libinputCalibration && !sameMatrix(*d.libinputCalibration, identityMatrix())) {
        return QStringLiteral("X input device %1 has a libinput Calibration Matrix of its own (%2), which adds to the frame's "
                              "calibration. Unless it is meant, reset it with: xinput set-prop %3 \"libinput Calibration Matrix\" "
                              "1 0 0 0 1 0 0 0 1, and calibrate again.")
            .arg(deviceLabel(d), matrixText(*d.libinputCalibration))
            .arg(d.id);
    }
    // Only a full set of four values counts as a calibration; an empty property means none is set.
    if (d.evdevCalibration.size() == 4) {
        return QStringLiteral("X input device %1 has an Evdev Axis Calibration of its own (%2 %3 %4 %5), which adds to the "
                              "frame's calibration. Unless it is meant, remove it (the evdev driver's \"Calibration\" option in "
                              "the X configuration, or a calibration tool's setting, which an X restart clears), and calibrate again.")
            .arg(deviceLabel(d))
            .arg(d.evdevCalibration[0])
            .arg(d.evdevCalibration[1])
            .arg(d.evdevCalibration[2])
            .arg(d.evdevCalibration[3]);
    }
    return {};
}

} // namespace

// True when the event node and the hidraw node belong to one HID device, found by following sysfs
// from the event node. Names that do not fit and missing folders give false.
bool sameHidDevice(const QString &sysRoot, const QString &eventNode, const QString &hidrawNode)
{
    const QString event = nodeName(eventNode, QStringLiteral("event"));
    const QString hidraw = nodeName(hidrawNode, QStringLiteral("hidraw"));
    // nodeName keeps only the last part of a path, so the full event path is compared as well:
    // "/tmp/event5" is refused although its name fits.
    if (event.isEmpty() || hidraw.isEmpty() || eventNode != QStringLiteral("/dev/input/") + event)
        return false;
    // class/input/eventN/device is the input device, and its device the HID device, whose hidraw/
    // folder names its hidraw node.
    const QString hid = QFileInfo(sysRoot + QStringLiteral("/class/input/") + event + QStringLiteral("/device/device")).canonicalFilePath();
    // The canonical path is empty when the link does not exist; without that check the lookup
    // would start at /hidraw in the root folder.
    return !hid.isEmpty() && QFileInfo(hid + QStringLiteral("/hidraw/") + hidraw).isDir();
}

// The server's own answers come first, output before monitor, because they are in X pixels. The
// rectangle Qt gave is the last resort and is taken as unrotated.
std::optional<OutputArea> screenArea(X11Input &x, const DesktopScreen &screen)
{
    if (auto area = x.outputArea(screen.name))
        return area;
    if (auto area = x.monitorArea(screen.name))
        return area;
    // Without a real size there is no area to map onto, and the caller reports the failure.
    if (screen.width <= 0 || screen.height <= 0)
        return std::nullopt;
    // Qt's rectangle, in its own pixels: X's as long as Qt does not scale.
    return OutputArea{screen.x, screen.y, screen.width, screen.height, Rotate0};
}

// Unsupported means that no device could be mapped, Failed that the area was unknown or a device
// refused the matrix. Mapped may still carry notes in its reason.
FrameMappingResult mapFrameOn(X11Input &x, const QString &sysRoot, const FrameDevice &frame, const DesktopScreen &screen)
{
    using Outcome = FrameMappingResult::Outcome;

    std::vector<InputDevice> devices;
    for (InputDevice &d : x.slaveDevices()) {
        // Devices without a node cannot be traced through sysfs, so they are passed over.
        if (d.deviceNode.isEmpty() || !sameHidDevice(sysRoot, d.deviceNode, frame.path))
            continue;
        qCDebug(lcMapping).noquote() << "X input device" << deviceLabel(d) << "at" << d.deviceNode << "belongs to the frame"
                                     << frame.path + (d.transformation ? QString() : QStringLiteral(" (no Coordinate Transformation Matrix: left alone)"));
        // Only devices that have the matrix are kept, which is why the loop further down may read
        // d.transformation without testing it.
        if (d.transformation)
            devices.push_back(std::move(d));
    }
    if (devices.empty()) {
        const QString reason = QStringLiteral("The X server has no pointer or touch device of the frame %1, so it cannot be mapped onto "
                                              "one screen; \"xinput list\" shows the server's devices. Is the frame's input "
                                              "driver (libinput or evdev) installed? Just after the frame is plugged in, the X "
                                              "server may not have added it yet.")
                                   .arg(frame.path);
        qCInfo(lcMapping).noquote() << reason;
        return {Outcome::Unsupported, reason};
    }

    // The size of the whole X desktop, all screens together; the matrix expresses the screen's
    // area as a share of it, so neither side may be zero.
    const QSize root = x.rootSize();
    const std::optional<OutputArea> area = screenArea(x, screen);
    if (!area || root.width() <= 0 || root.height() <= 0) {
        const QString reason = QStringLiteral("The screen %1 is neither an output nor a monitor of the X server (\"xrandr\" lists them), "
                                              "so the frame %2 cannot be mapped onto it.")
                                   .arg(screen.name, frame.path);
        qCWarning(lcMapping).noquote() << reason;
        return {Outcome::Failed, reason};
    }
    // One matrix serves all devices of the frame. For an unrotated 1920x1080 screen at 1920,0 on a
    // 3840x1080 desktop, x has to be scaled by 0.5 and shifted by 0.5, while y stays as it is.
    const Matrix matrix = transformationMatrix(*area, root.width(), root.height());

    QStringList notes;
    QStringList written;
    QStringList refused;
    for (const InputDevice &d : devices) {
        // Looked at before the check for an existing mapping, so that a second correction is also
        // reported for a device that needs no write.
        const QString note = otherCorrection(d);
        if (!note.isEmpty()) {
            qCWarning(lcMapping).noquote() << note;
            notes << note;
        }
        // A device that already has the matrix is left untouched, so mapping the same screen again
        // writes nothing.
        if (sameMatrix(*d.transformation, matrix)) {
            qCDebug(lcMapping).noquote() << "X input device" << deviceLabel(d) << "is mapped onto" << screen.name << "already:" << matrixText(matrix);
            continue;
        }
        const QString error = x.setTransformation(d.id, matrix);
        // An empty text means the server took the matrix. A refusal is collected and the loop goes
        // on, so the other devices still get theirs.
        if (error.isEmpty()) {
            qCDebug(lcMapping).noquote() << "Coordinate Transformation Matrix written on X input device" << deviceLabel(d) + QLatin1Char(':')
                                         << matrixText(matrix) << "(was" << matrixText(*d.transformation) + QLatin1Char(')');
            written << QString::number(d.id);
        } else {
            qCWarning(lcMapping).noquote() << "X input device" << deviceLabel(d) << "refused the Coordinate Transformation Matrix"
                                           << matrixText(matrix) + QLatin1Char(':') << error;
            refused << QStringLiteral("%1 (%2)").arg(deviceLabel(d), error);
        }
    }

    // Reads like "HDMI-1 (1920x1080+1920+0 of the 3840x1080 desktop)" in the messages below.
    const QString where = QStringLiteral("%1 (%2 of the %3x%4 desktop)").arg(screen.name, areaText(*area)).arg(root.width()).arg(root.height());
    // One refusal makes the whole result Failed; matrices already written to other devices stay in
    // place.
    if (!refused.isEmpty()) {
        const QString reason = QStringLiteral("The X server did not take the mapping of the frame %1 onto %2 for its input device %3; "
                                              "the frame's touches may land on another screen (\"xinput list-props ID\" shows what a "
                                              "device has).")
                                   .arg(frame.path, where, refused.join(QStringLiteral(", ")));
        // The notes follow the reason, since a second correction matters to the user here too.
        return {Outcome::Failed, (QStringList(reason) + notes).join(QLatin1Char(' '))};
    }
    if (written.isEmpty())
        qCInfo(lcMapping).noquote() << "the frame" << frame.path << "is mapped onto" << where << "already";
    else
        qCInfo(lcMapping).noquote() << "the frame" << frame.path << "is mapped onto" << where << "on X input devices"
                                    << written.join(QStringLiteral(", ")) + QLatin1Char(':') << matrixText(matrix);
    // The reason is empty unless a device has a correction of its own.
    return {Outcome::Mapped, notes.join(QLatin1Char(' '))};
}

// The list of all screens is not needed: the X server itself supplies the desktop's size.
FrameMappingResult mapFrame(const FrameDevice &frame, const DesktopScreen &screen, const std::vector<DesktopScreen> &)
{
    QString whyNot;
    const std::unique_ptr<X11Input> x = openX11Input(&whyNot);
    // No connection to X counts as Unsupported, with the reason openX11Input gave, and no device
    // is touched.
    if (!x) {
        qCInfo(lcMapping).noquote() << whyNot;
        return {FrameMappingResult::Outcome::Unsupported, whyNot};
    }
    return mapFrameOn(*x, QStringLiteral("/sys"), frame, screen);
}

} // namespace platform::x11
