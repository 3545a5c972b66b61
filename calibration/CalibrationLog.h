#pragma once

#include <QLoggingCategory>
#include <QRect>
#include <QString>

// One line on standard error for every calibration that reached the controller, so that a map that
// worked can be put back later with velmira-touch write. On by default;
// QT_LOGGING_RULES="velmira.calibration=false" silences it.
Q_DECLARE_LOGGING_CATEGORY(lcCalibration)

namespace calibration {

// The line for the map X = a·x + b·y + c, Y = d·x + e·y + f written from pointCount touches on the
// screen with that geometry. The six coefficients end the line as the arguments of
// velmira-touch write, each the shortest decimal that reads back as the very same double: the
// command then encodes the same fields, even where a product lies a hair from an integer.
QString writtenCalibrationLine(const QRect &screen, int pointCount, double a, double b, double c, double d, double e,
                               double f);

} // namespace calibration
