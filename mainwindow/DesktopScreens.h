#pragma once

#include "controller/Frames.h"
#include "platform/Platform.h"

#include <QString>

#include <vector>

// The desktop's screens as the program names them to the system: Qt's screens in their order, each
// with its output's name, its monitor's EDID identity and its rectangle.
std::vector<platform::DesktopScreen> desktopScreens();

// "DUMMY1 (1920x1080 at 1920,0)", for the log.
QString describeScreen(const platform::DesktopScreen &screen);

// The velmira.mapping line of one request to map a frame onto a screen.
void logMapping(const QString &occasion, const controller::FrameIdentity &frame, const platform::DesktopScreen &screen,
                const platform::FrameMappingResult &result);
