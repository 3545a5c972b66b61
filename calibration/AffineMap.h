#pragma once

#include <QPointF>

namespace calibration {

// The calibration map X = a·x + b·y + c, Y = d·x + e·y + f from a measured touch (x, y) to the
// target (X, Y) that was meant, in device units; the identity unless set.
struct AffineMap {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    QPointF operator()(QPointF p) const { return QPointF(a * p.x() + b * p.y() + c, d * p.x() + e * p.y() + f); }
};

} // namespace calibration
