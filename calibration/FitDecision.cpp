#include "calibration/FitDecision.h"

#include "controller/Packets.h"

#include "calibration/AffineFit.h"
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

// The touches' centroid and their second moments about it, so that a patch far from the origin is
// judged by its own spread.
struct Moments {
    double mx = 0, my = 0;
    double xx = 0, yy = 0, xy = 0;
};

Moments centredMoments(const QPointF *measured, int n)
{
    Moments m;
    for (int i = 0; i < n; ++i) {
        m.mx += measured[i].x();
        m.my += measured[i].y();
    }
    m.mx /= n;
    m.my /= n;
    for (int i = 0; i < n; ++i) {
        const double dx = measured[i].x() - m.mx;
        const double dy = measured[i].y() - m.my;
        m.xx += dx * dx;
        m.yy += dy * dy;
        m.xy += dx * dy;
    }
    return m;
}

} // namespace

double touchAspect(const QPointF *measured, int n)
{
    if (n < 3)
        return 0;
    const Moments m = centredMoments(measured, n);
    // The principal spreads are the singular values of the centred touches: their squares sum to
    // xx + yy and multiply to xx·yy - xy².
    return aspect(m.xx + m.yy, std::sqrt(std::fmax(0.0, m.xx * m.yy - m.xy * m.xy)));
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

bool physicalSizePlausible(const RunScreen &screen)
{
    if (screen.width <= 0 || screen.height <= 0 || !std::isfinite(screen.widthMm) || !std::isfinite(screen.heightMm) ||
        !(screen.widthMm > 0) || !(screen.heightMm > 0))
        return false;
    const double inches = std::hypot(screen.widthMm, screen.heightMm) / 25.4;
    const double pixelShape = (screen.widthMm / screen.width) / (screen.heightMm / screen.height);
    return inches >= 2 && inches <= 200 && pixelShape >= 0.5 && pixelShape <= 2;
}

Residual worstResidual(const QPointF *targets, const QPointF *measured, int n, const RunScreen &screen)
{
    Residual worst;
    // One device unit on each axis, in the unit the distance is judged in.
    double perUnitX = 0, perUnitY = 0;
    if (physicalSizePlausible(screen)) {
        perUnitX = screen.widthMm / DeviceUnits;
        perUnitY = screen.heightMm / DeviceUnits;
    } else {
        worst.unit = DistanceUnit::ShareOfDiagonal;
        worst.limit = MaxOffTargetShareOfDiagonal;
        const double diagonal = std::hypot(double(screen.width), double(screen.height));
        perUnitX = screen.width / diagonal / DeviceUnits;
        perUnitY = screen.height / diagonal / DeviceUnits;
    }
    if (n < 4)
        return worst;
    const auto unjudged = [&worst] {
        worst.index = 0;
        worst.distance = std::numeric_limits<double>::infinity();
        return worst;
    };
    // The leverage of touch i is 1/n + dᵢᵀ S⁻¹ dᵢ, dᵢ its offset from the centroid and S the touches'
    // scatter about it: the diagonal of the fit's hat matrix, in centred form so that it keeps its
    // accuracy far from the origin.
    const Moments m = centredMoments(measured, n);
    const double det = m.xx * m.yy - m.xy * m.xy;
    if (!std::isfinite(det) || !(det > 0) || !std::isfinite(perUnitX) || !std::isfinite(perUnitY))
        return unjudged();
    AffineMap map;
    fitAffine(targets, measured, n, map.a, map.b, map.c, map.d, map.e, map.f);
    for (int i = 0; i < n; ++i) {
        const double dx = measured[i].x() - m.mx, dy = measured[i].y() - m.my;
        const double leverage = 1.0 / n + (dx * dx * m.yy - 2 * dx * dy * m.xy + dy * dy * m.xx) / det;
        const QPointF residual = map(measured[i]) - targets[i];
        // The residual of the fit of all touches is (1 - leverage) times the touch's distance from the
        // fit of the others.
        const double distance = std::hypot(residual.x() * perUnitX, residual.y() * perUnitY) / (1 - leverage);
        if (!std::isfinite(distance) || !(1 - leverage > 0))
            return unjudged();
        if (distance > worst.distance || worst.index < 0) {
            worst.index = i;
            worst.distance = distance;
        }
    }
    return worst;
}

} // namespace calibration
