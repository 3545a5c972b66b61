#include "calibration/FitDecision.h"

#include "controller/Packets.h"

#include "calibration/Targets.h"

#include <cmath>
#include <limits>

namespace calibration {

namespace {

// Truncation toward zero keeps (-32769, 32768) inside -32768..32767.
bool fitsField(double encoded) { return std::isfinite(encoded) && encoded > -32769.0 && encoded < 32768.0; }

// sigma2 / sigma1 from sigma1² + sigma2² and sigma1·sigma2 (sigma1 >= sigma2 >= 0). With
// s = sigma1 + sigma2 and t = sigma1 - sigma2 the ratio is (s - t) / (s + t); since s² - t² is
// 4·sigma1·sigma2, that is 4·product / (s + t)², which keeps its accuracy where s - t would cancel.
double aspect(double sumOfSquares, double product)
{
    if (!std::isfinite(sumOfSquares) || !std::isfinite(product) || !(sumOfSquares > 0) || !(product > 0))
        return 0;
    const double s = std::sqrt(sumOfSquares + 2 * product);
    const double t = std::sqrt(std::fmax(0.0, sumOfSquares - 2 * product));
    return 4 * product / ((s + t) * (s + t));
}

} // namespace

double touchAspect(const QPointF *measured, int n)
{
    if (n < 3)
        return 0;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += measured[i].x();
        my += measured[i].y();
    }
    mx /= n;
    my /= n;
    // Moments about the centroid, so that a patch far from the origin is judged by its own spread.
    double xx = 0, yy = 0, xy = 0;
    for (int i = 0; i < n; ++i) {
        const double dx = measured[i].x() - mx;
        const double dy = measured[i].y() - my;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
    }
    // The principal spreads are the singular values of the centred touches: their squares sum to
    // xx + yy and multiply to xx·yy - xy².
    return aspect(xx + yy, std::sqrt(std::fmax(0.0, xx * yy - xy * xy)));
}

double mapAspect(double a, double b, double d, double e)
{
    if (!fitsField(a * 4096) || !fitsField(b * 4096) || !fitsField(d * 4096) || !fitsField(e * 4096))
        return 0;
    // The fields as the controller holds them: WriteCalibration's encoding, read as signed 16 bits
    // (which the check above keeps from wrapping). Their squares sum to sigma1² + sigma2² and the
    // determinant is sigma1·sigma2; in whole numbers below 2^15 both are exact.
    const auto field = [](double value) { return double(qint16(packets::encodeField(value * 4096))); };
    const double A = field(a), B = field(b), D = field(d), E = field(e);
    return aspect(A * A + B * B + D * D + E * E, std::fabs(A * E - B * D));
}

bool mapUsable(const AffineMap &map)
{
    return fitsField(map.c) && fitsField(map.f) && mapAspect(map.a, map.b, map.d, map.e) >= MinAspect;
}

bool calibrationUsable(const QPointF *measured, int n, const AffineMap &map)
{
    return touchAspect(measured, n) >= MinAspect && mapUsable(map);
}

Residual worstResidual(const QPointF *targets, const QPointF *measured, int n, const AffineMap &map, int width,
                       int height)
{
    const double a = map.a, b = map.b, c = map.c, d = map.d, e = map.e, f = map.f;
    Residual worst;
    if (n < 4)
        return worst;
    const auto unjudged = [&worst] {
        worst.index = 0;
        worst.pixels = std::numeric_limits<double>::infinity();
        return worst;
    };
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += measured[i].x();
        my += measured[i].y();
    }
    mx /= n;
    my /= n;
    // The leverage of touch i is 1/n + dᵢᵀ S⁻¹ dᵢ, dᵢ its offset from the centroid and S the touches'
    // scatter about it: the diagonal of the fit's hat matrix, in centred form so that it keeps its
    // accuracy far from the origin.
    double xx = 0, yy = 0, xy = 0;
    for (int i = 0; i < n; ++i) {
        const double dx = measured[i].x() - mx;
        const double dy = measured[i].y() - my;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
    }
    const double det = xx * yy - xy * xy;
    if (!std::isfinite(det) || !(det > 0))
        return unjudged();
    const double pxPerUnitX = double(width) / DeviceUnits;
    const double pxPerUnitY = double(height) / DeviceUnits;
    for (int i = 0; i < n; ++i) {
        const double x = measured[i].x(), y = measured[i].y();
        const double dx = x - mx, dy = y - my;
        const double leverage = 1.0 / n + (dx * dx * yy - 2 * dx * dy * xy + dy * dy * xx) / det;
        const double rx = (a * x + b * y + c - targets[i].x()) * pxPerUnitX;
        const double ry = (d * x + e * y + f - targets[i].y()) * pxPerUnitY;
        // The residual of the fit of all touches is (1 - leverage) times the touch's distance from the
        // fit of the others.
        const double distance = std::hypot(rx, ry) / (1 - leverage);
        if (!std::isfinite(distance) || !(1 - leverage > 0))
            return unjudged();
        if (distance > worst.pixels || worst.index < 0) {
            worst.index = i;
            worst.pixels = distance;
        }
    }
    return worst;
}

} // namespace calibration
