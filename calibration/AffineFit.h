#pragma once

#include <QPointF>

// The calibration map X = a·x + b·y + c, Y = d·x + e·y + f from a measured touch (x, y) to the
// target (X, Y) that was meant, fitted by least squares; the outputs are the members of an
// AffineMap (AffineMap.h).
namespace calibration {

// Solves the normal equations by Cramer's rule as they stand (no centring, no pivoting). Every
// output is written; a set of measured points that does not span the plane gives non-finite or
// huge coefficients, which calibrationUsable() (FitDecision.h) tells apart.
void fitAffine(const QPointF *targets, const QPointF *measured, int n, double &a, double &b, double &c,
               double &d, double &e, double &f);

} // namespace calibration
