#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>

// One touch, from the pointer samples the dialog took to a position on the controller's scale.
namespace calibration {

inline constexpr int MaxSamples = 100;
// A touch within this many pixels of the last accepted one on both axes is taken as a repeat.
inline constexpr int RepeatDistance = 15;

// The position of a touch from its samples (press first, then moves, then the release while there
// was room). The mean of the samples strictly between the first and the last, since the press and
// lift-off are the least steady, leaving out as well the sample just before the last when it equals
// it: a lift-off report that moved reaches the program as a move to its position before the release,
// and a frame may report its lift anywhere (even at 0, 0). A touch with nothing else in between gives
// the press.
// Fewer than two samples give (0, 0).
QPoint reduceTouch(const QPoint *samples, int count);

// Whether p lies within RepeatDistance of last on both axes.
bool isRepeatTouch(QPoint last, QPoint p);

// A dialog pixel as device units: p * 4096 / size per axis, in integers, truncated toward zero; a
// value beyond the 32-bit range (a touch far off a small dialog) is clamped to that range.
QPointF toDeviceUnits(QPoint p, int width, int height);

// The targets of a layout as the dialog stores a touch right on each: its drawn pixel (targetPixels)
// as device units, off the ideal positions by the truncation of both.
QList<QPointF> drawnTargetUnits(int pointCount, int layoutMode, int width, int height);

} // namespace calibration
