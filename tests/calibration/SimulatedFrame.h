#pragma once

#include "calibration/Targets.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

#include <cmath>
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

    // Where the frame reports a touch at screen pixel p, before any noise or rounding.
    QPointF reported(QPointF p, QSize screen) const
    {
        const QPointF middle(screen.width() / 2.0, screen.height() / 2.0);
        double x = p.x() - middle.x();
        double y = p.y() - middle.y();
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
        return QStringLiteral("mirror %1%2 scale %3 x %4 shear %5 rotation %6 deg offset (%7, %8) px")
            .arg(mirrorX ? "x" : "-")
            .arg(mirrorY ? "y" : "-")
            .arg(scaleX)
            .arg(scaleY)
            .arg(shear)
            .arg(degrees)
            .arg(offset.x())
            .arg(offset.y());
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

} // namespace simulated
