#pragma once

#include "calibration/AffineMap.h"
#include "calibration/FitDecision.h"

#include <QLoggingCategory>
#include <QRect>
#include <QString>

// One line on standard error for every calibration that reached the controller, so that a map that
// worked can be put back later with velmira-touch write. On by default;
// QT_LOGGING_RULES="velmira.calibration=false" silences it.
Q_DECLARE_LOGGING_CATEGORY(lcCalibration)

namespace calibration {

// The line for the map written from pointCount touches on the screen with that geometry. The six
// coefficients end the line as the arguments of
// velmira-touch write, each the shortest decimal that reads back as the very same double: the
// command then encodes the same fields, even where a product lies a hair from an integer.
// With several frames on the desk, device names the frame it went to, in the form
// velmira-touch --device takes, and the command carries it.
QString writtenCalibrationLine(const QRect &screen, int pointCount, const AffineMap &map,
                               const QString &device = QString());

// The line for a run of pointCount touches refused because the touch `worst` names lies too far from
// where the others put it: which touch, how far and the limit, in the unit it was judged in.
QString refusedCalibrationLine(const Residual &worst, int pointCount);

} // namespace calibration
