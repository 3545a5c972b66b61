#pragma once

#include "calibration/AffineMap.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

// Touch frames with known faults, for the calibration tests and the accuracy benchmark.
namespace simulated {

// Random numbers that come out the same with every standard library: the engine's sequence is fixed
// by the standard, its distributions are not, so they are not used.
class Random {
public:
    explicit Random(quint32 seed) : m_engine(seed) {}
    double uniform(double low, double high) { return low + (high - low) * (double(m_engine()) / 4294967296.0); }
    int below(int n) { return int(m_engine() % quint32(n)); }
    bool coin() { return (m_engine() & 1u) != 0; }
    // Normally distributed, by the Box-Muller transform of two uniform numbers.
    double normal(double deviation)
    {
        const double u = 1 - double(m_engine()) / 4294967296.0; // (0, 1]: the logarithm stays finite
        const double v = double(m_engine()) / 4294967296.0;
        return deviation * std::sqrt(-2 * std::log(u)) * std::cos(2 * std::acos(-1.0) * v);
    }

private:
    std::mt19937 m_engine;
};

// Screens of the sizes calibrations are run on, smallest to largest.
inline const QList<QSize> Screens{{800, 480},   {1024, 600},  {1024, 768},  {1280, 720},  {1280, 800},
                                  {1280, 1024}, {1366, 768},  {1440, 900},  {1600, 900},  {1680, 1050},
                                  {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};

// A frame that reports a touch somewhere other than where it landed: mirrored, scaled, sheared and
// rotated about the middle of the screen, then offset, all in screen pixels.
struct Frame {
    bool mirrorX = false, mirrorY = false;
    double scaleX = 1, scaleY = 1;
    double shear = 0;       // x moves by shear * y
    double degrees = 0;     // rotation
    QPointF offset;         // pixels
    // Nonlinearity, in pixels: how far the frame bends a touch at a corner of the screen away from (or,
    // negative, towards) the middle, and how far it bows the middle of each edge along the edge.
    double bend = 0, bowX = 0, bowY = 0;

    // Where the frame reports a touch at screen pixel p, before any noise or rounding.
    QPointF reported(QPointF p, QSize screen) const
    {
        const QPointF middle(screen.width() / 2.0, screen.height() / 2.0);
        double x = p.x() - middle.x();
        double y = p.y() - middle.y();
        if (bend != 0 || bowX != 0 || bowY != 0) {
            const double u = x / middle.x(), v = y / middle.y();
            const double r2 = (x * x + y * y) / (middle.x() * middle.x() + middle.y() * middle.y());
            x += bend * r2 * u / std::sqrt(2.0) + bowX * v * v;
            y += bend * r2 * v / std::sqrt(2.0) + bowY * u * u;
        }
        if (mirrorX)
            x = -x;
        if (mirrorY)
            y = -y;
        x *= scaleX;
        y *= scaleY;
        x += shear * y;
        const double r = degrees * std::acos(-1.0) / 180;
        return middle + offset + QPointF(std::cos(r) * x - std::sin(r) * y, std::sin(r) * x + std::cos(r) * y);
    }

    QString describe() const
    {
        return QStringLiteral("mirror %1%2 scale %3 x %4 shear %5 rotation %6 deg offset (%7, %8) px bend %9")
            .arg(mirrorX ? "x" : "-")
            .arg(mirrorY ? "y" : "-")
            .arg(scaleX)
            .arg(scaleY)
            .arg(shear)
            .arg(degrees)
            .arg(offset.x())
            .arg(offset.y())
            .arg(QStringLiteral("%1 bow %2 x %3 px").arg(bend).arg(bowX).arg(bowY));
    }
};

// A frame of a real installation: offset by up to a tenth of the screen, scaled 0.8 to 1.25 on each
// axis, rotated up to 5 degrees either way, sheared up to 5 %, possibly mirrored on either axis.
inline Frame realisticFrame(Random &random, QSize screen)
{
    Frame f;
    f.mirrorX = random.coin();
    f.mirrorY = random.coin();
    f.scaleX = random.uniform(0.8, 1.25);
    f.scaleY = random.uniform(0.8, 1.25);
    f.shear = random.uniform(-0.05, 0.05);
    f.degrees = random.uniform(-5, 5);
    f.offset = QPointF(random.uniform(-0.1, 0.1) * screen.width(), random.uniform(-0.1, 0.1) * screen.height());
    return f;
}

// The same frame, bent and bowed by up to `share` of the screen's size: the nonlinearity of a real frame.
inline Frame bentFrame(Frame f, Random &random, QSize screen, double share = 0.005)
{
    f.bend = random.uniform(-share, share) * std::hypot(screen.width() / 2.0, screen.height() / 2.0);
    f.bowX = random.uniform(-share, share) * screen.width();
    f.bowY = random.uniform(-share, share) * screen.height();
    return f;
}

// The pixels the frame reports for touches on the drawn targets of a layout, each off by up to
// `noise` pixels on each axis and rounded to a whole pixel, as the dialog receives them.
inline QList<QPoint> tapsOnTargets(const Frame &frame, QSize screen, int pointCount, int layoutMode, Random &random,
                                   double noise = 10)
{
    QList<QPoint> taps;
    for (const QPoint &target : calibration::targetPixels(pointCount, layoutMode, screen.width(), screen.height())) {
        const QPointF p = frame.reported(target, screen) +
                          QPointF(random.uniform(-noise, noise), random.uniform(-noise, noise));
        taps.append(QPoint(int(std::lround(p.x())), int(std::lround(p.y()))));
    }
    return taps;
}

// Whether the dialog would take one of these taps as a repeat of the one before.
inline bool hasRepeat(const QList<QPoint> &taps)
{
    for (qsizetype i = 1; i < taps.size(); ++i) {
        if (calibration::isRepeatTouch(taps[i - 1], taps[i]))
            return true;
    }
    return false;
}

// How a set of touches comes to lie on one line.
enum class Line {
    Horizontal, // every touch on one row, anywhere across it: a dead vertical axis
    Vertical,   // every touch in one column
    Slanted,    // any line through the screen, at any angle, the touches anywhere on its stretch
    DeadAxis,   // touches on the targets of a real frame, one of whose axes reports a fixed value
};

// The pixel positions of one line set. Exactly on the line, the touches are whole pixels on one row or
// column, or, slanted, the exact points of the line; within a pixel, each lands up to a pixel off the
// line across it and is rounded to a whole pixel, as a stuck axis gives.
inline QList<QPointF> touchesOnALine(Line kind, bool withinAPixel, QSize screen, int pointCount, Random &random)
{
    const double w = screen.width(), h = screen.height();
    const auto jitter = [&] { return withinAPixel ? random.uniform(-1, 1) : 0.0; };
    const auto rounded = [](QPointF p) { return QPointF(std::round(p.x()), std::round(p.y())); };
    QList<QPointF> touches;
    switch (kind) {
    case Line::Horizontal:
    case Line::Vertical: {
        const bool row = kind == Line::Horizontal;
        const double fixed = std::round(random.uniform(0, (row ? h : w) - 1));
        for (int i = 0; i < pointCount; ++i) {
            const double along = random.uniform(0, (row ? w : h) - 1);
            const double across = fixed + jitter();
            touches << rounded(row ? QPointF(along, across) : QPointF(across, along));
        }
        break;
    }
    case Line::Slanted: {
        const QPointF through(random.uniform(0, w - 1), random.uniform(0, h - 1));
        const double angle = random.uniform(0, std::acos(-1.0));
        const QPointF dir(std::cos(angle), std::sin(angle));
        // The stretch of the line inside the screen, as t in through + t * dir.
        double low = -1e9, high = 1e9;
        const auto clip = [&](double from, double step, double size) {
            if (std::fabs(step) < 1e-12)
                return;
            double t1 = -from / step, t2 = (size - 1 - from) / step;
            if (t1 > t2)
                std::swap(t1, t2);
            low = std::max(low, t1);
            high = std::min(high, t2);
        };
        clip(through.x(), dir.x(), w);
        clip(through.y(), dir.y(), h);
        for (int i = 0; i < pointCount; ++i) {
            const QPointF p = through + random.uniform(low, high) * dir + jitter() * QPointF(-dir.y(), dir.x());
            touches << (withinAPixel ? rounded(p) : p);
        }
        break;
    }
    case Line::DeadAxis: {
        const Frame frame = realisticFrame(random, screen);
        const bool deadX = random.coin();
        const double stuck = std::round(random.uniform(0, (deadX ? w : h) - 1));
        const int layoutMode = pointCount == 5 ? 2 : 1;
        for (QPoint p : tapsOnTargets(frame, screen, pointCount, layoutMode, random)) {
            const int value = int(std::lround(stuck + jitter()));
            if (deadX)
                p.setX(value);
            else
                p.setY(value);
            touches << QPointF(p);
        }
        break;
    }
    }
    return touches;
}

// The map a controller applies from a WriteCalibration report as it reaches the device (report ID,
// then the packet): a, b, d, e as signed fixed point over 4096, c and f in whole device units.
// Nothing when the report is not a WriteCalibration.
inline std::optional<calibration::AffineMap> writtenMap(const QByteArray &report)
{
    if (report.size() < 16 || quint8(report[0]) != 6 || quint8(report[1]) != 0x55 || quint8(report[2]) != 0x66 ||
        quint8(report[15]) != 0xFF)
        return std::nullopt;
    const auto field = [&](int at) { return double(qint16(quint16(quint8(report[at]) | quint8(report[at + 1]) << 8))); };
    calibration::AffineMap m;
    m.a = field(3) / 4096;
    m.b = field(5) / 4096;
    m.c = field(7);
    m.d = field(9) / 4096;
    m.e = field(11) / 4096;
    m.f = field(13);
    return m;
}

} // namespace simulated
