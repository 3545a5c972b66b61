#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>

#include <array>

// Where the calibration targets sit: as fractions of the dialog for drawing, and as device units
// (0..4096 across the screen) for the fit.
namespace calibration {

inline constexpr int DeviceUnits = 4096;

// The target fractions (fx, fy) of one (pointCount, layoutMode) pair, in the order they are shown;
// empty for a pair without a layout.
QList<QPointF> targetFractions(int pointCount, int layoutMode);

// The targets of a layout in dialog pixels: (trunc(fx * width), trunc(fy * height)).
QList<QPoint> targetPixels(int pointCount, int layoutMode, int width, int height);

// Ideal positions in device units, in the order the dialog shows the targets.
extern const std::array<QPointF, 5> fivePointTargets;
extern const std::array<QPointF, 16> sixteenPointTargets;

} // namespace calibration
