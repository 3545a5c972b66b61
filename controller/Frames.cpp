/*
 * Turns an interface path into a frame's identity, and that identity into text for people and
 * command lines. frameIdentity() gathers the forms from the backend, name() picks one, and
 * describeFrames() prints it as a --device argument, quoted by shellWord() where needed.
 */
#include "controller/Frames.h"

#include "platform/Platform.h"

#include <algorithm>

namespace controller {

QString FrameIdentity::name() const
{
    if (!serial.isEmpty())
        return serial;
    if (!usbPath.isEmpty())
        return usbPath;
    return node;
}

bool FrameIdentity::answersTo(const QString &given) const
{
    // A frame without a serial or USB path holds an empty string there, which an empty name would
    // match.
    if (given.isEmpty())
        return false;
    return given == node || given == path || given == serial || given == usbPath;
}

QString FrameIdentity::describe() const
{
    QStringList parts;
    parts << QStringLiteral("serial %1").arg(serial.isEmpty() ? QStringLiteral("none") : shellWord(serial));
    parts << QStringLiteral("USB path %1").arg(usbPath.isEmpty() ? QStringLiteral("none") : usbPath);
    parts << node;
    return parts.join(QLatin1String(", "));
}

FrameIdentity frameIdentity(platform::HidBackend &backend, const QString &path)
{
    const platform::HidDeviceLocation location = backend.location(path);
    return FrameIdentity{path, backend.nodeOf(path), location.serial, location.usbPath};
}

QString shellWord(const QString &text)
{
    // Empty text is not plain: as '' it still counts as a word. The 0x80 bound is needed because
    // isLetterOrNumber() also accepts letters beyond ASCII.
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringLiteral("._:/+-@%=,").contains(c);
    });
    if (plain)
        return text;
    QString quoted = text;
    // Single quotes cannot hold a single quote, so each one closes the quoting, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    // A control character would let a log line pass for two, or a terminal take it for a command.
    for (QChar &c : quoted) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QChar(0xFFFD);
    }
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList describeFrames(const std::vector<FrameIdentity> &frames)
{
    QStringList lines;
    for (const FrameIdentity &frame : frames)
        lines << QStringLiteral("  --device %1  (%2)").arg(shellWord(frame.name()), frame.describe());
    return lines;
}

} // namespace controller
