/*
 * Keeps the decision, a pure function of its inputs, apart from the step that reads the
 * environment and writes the answer back.
 */
#include "app/SessionPlatform.h"

namespace session {

std::optional<QByteArray> platformFor(const QByteArray &sessionType, const QByteArray &waylandDisplay,
                                      const QByteArray &chosenPlatform, const QList<QByteArray> &arguments)
{
    if (!chosenPlatform.isEmpty())
        return std::nullopt;
    // Qt takes its options with one dash or two.
    for (const QByteArray &argument : arguments) {
        if (argument == "-platform" || argument == "--platform")
            return std::nullopt;
    }
    // A session type that is set wins: x11 with WAYLAND_DISPLAY present is no Wayland session. The
    // display counts only when the type is empty.
    const bool wayland = sessionType == "wayland" || (sessionType.isEmpty() && !waylandDisplay.isEmpty());
    if (!wayland)
        return std::nullopt;
    return QByteArray("xcb;wayland");
}

void choosePlatform(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    // An unset variable reads as empty, so QT_QPA_PLATFORM set to nothing counts as no choice.
    const std::optional<QByteArray> platform = platformFor(qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"),
                                                           qgetenv("QT_QPA_PLATFORM"), arguments);
    if (platform)
        qputenv("QT_QPA_PLATFORM", *platform);
}

} // namespace session
