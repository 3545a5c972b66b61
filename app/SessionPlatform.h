#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// A Wayland session lets no window place itself or choose the screen it fills, and the main window
// and the calibration dialog must do both. Through XWayland (Qt's xcb platform) they can, so on a
// Wayland session the program asks for xcb, with Wayland itself as the fallback when no X server is
// at hand. The user's own choice, QT_QPA_PLATFORM or a -platform argument, always stands.
namespace session {

// The value for QT_QPA_PLATFORM, or nothing to leave the choice as it is.
std::optional<QByteArray> platformFor(const QByteArray &sessionType, const QByteArray &waylandDisplay,
                                      const QByteArray &chosenPlatform, const QList<QByteArray> &arguments);

// Applies platformFor to this process's environment; call before the application object exists.
void choosePlatform(int argc, char **argv);

} // namespace session
