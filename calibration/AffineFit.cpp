/*
 * Gathers sums over the point pairs, then solves the same three-by-three system twice, once for
 * target X and once for target Y. The measured sums and their determinant are shared, since only
 * the right-hand side differs.
 */
#include "calibration/AffineFit.h"

namespace calibration {

namespace {

struct MeasuredSums {
    double xx = 0, xy = 0, x = 0, yy = 0, y = 0;
};

MeasuredSums measuredSums(const QPointF *measured, int n)
{
    MeasuredSums s;
    for (int i = 0; i < n; ++i) {
        const double x = measured[i].x();
        const double y = measured[i].y();
        s.xx += x * x;
        s.xy += x * y;
        s.x += x;
        s.yy += y * y;
        s.y += y;
    }
    return s;
}

double determinant(const MeasuredSums &s, double n)
{
    // Determinant of the symmetric matrix with rows (xx, xy, x), (xy, yy, y), (x, y, n). Touches
    // (0,0), (1,0), (0,1) give 3 - 1 - 1 = 1; touches on one line, such as (0,0), (1,1), (2,2),
    // give 0.
    return n * s.xx * s.yy + 2 * s.xy * s.x * s.y - s.xx * (s.y * s.y) - n * (s.xy * s.xy) - s.yy * (s.x * s.x);
}

// One coordinate's three coefficients from its sums T·x, T·y and T over the targets.
void solve(const MeasuredSums &s, double n, double D, double Tx, double Ty, double T, double &p, double &q,
           double &r)
{
    // Each numerator is that determinant with one column replaced by (Tx, Ty, T). For the three
    // touches with D = 1 and targets 5, 7, 5, the sums are 7, 5, 17, so p = 14 - 12 = 2.
    p = (Tx * (n * s.yy - s.y * s.y) - s.xy * (n * Ty - s.y * T) + s.x * (s.y * Ty - s.yy * T)) / D;
    q = (s.xx * (n * Ty - s.y * T) - Tx * (n * s.xy - s.x * s.y) + s.x * (s.xy * T - s.x * Ty)) / D;
    r = (s.xx * (s.yy * T - s.y * Ty) - s.xy * (s.xy * T - s.x * Ty) + Tx * (s.xy * s.y - s.yy * s.x)) / D;
}

} // namespace

void fitAffine(const QPointF *targets, const QPointF *measured, int n, double &a, double &b, double &c,
               double &d, double &e, double &f)
{
    const MeasuredSums s = measuredSums(measured, n);
    double SXx = 0, SXy = 0, SX = 0, SYx = 0, SYy = 0, SY = 0;
    // Pairs go by index, so both arrays need n points in the same order.
    for (int i = 0; i < n; ++i) {
        const double x = measured[i].x();
        const double y = measured[i].y();
        const double X = targets[i].x();
        const double Y = targets[i].y();
        SXx += X * x;
        SXy += X * y;
        SX += X;
        SYx += Y * x;
        SYy += Y * y;
        SY += Y;
    }
    const double dn = double(n);
    const double D = determinant(s, dn);
    solve(s, dn, D, SXx, SXy, SX, a, b, c);
    solve(s, dn, D, SYx, SYy, SY, d, e, f);
}

} // namespace calibration
