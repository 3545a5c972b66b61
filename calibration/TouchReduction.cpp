#include "calibration/TouchReduction.h"

#include "calibration/Targets.h"

#include <algorithm>
#include <limits>

namespace calibration {

QPoint reduceTouch(const QPoint *samples, int count)
{
    if (count < 2)
        return QPoint(0, 0);
    // A sample just before the last one that repeats it is the platform's move to the lift-off
    // position, sent before a release that moved. Only that one: a contact held still where it lifts
    // sends no further samples, so earlier repeats are samples of the touch.
    int end = count - 1;
    if (end > 1 && samples[end - 1] == samples[count - 1])
        --end;
    if (end == 1)
        return samples[0];
    // Positions far off the screen would overflow 32-bit sums; 98 samples of 32 bits fit in 64, and
    // their mean fits in 32 again.
    qint64 sumX = 0;
    qint64 sumY = 0;
    for (int i = 1; i < end; ++i) {
        sumX += samples[i].x();
        sumY += samples[i].y();
    }
    return QPoint(int(sumX / (end - 1)), int(sumY / (end - 1)));
}

bool isRepeatTouch(QPoint last, QPoint p)
{
    const auto near = [](qint64 a, qint64 b) { return (a > b ? a - b : b - a) <= RepeatDistance; };
    return near(last.x(), p.x()) && near(last.y(), p.y());
}

namespace {

// p * 4096 / length in 64 bits, then clamped to the 32-bit range the value is defined in.
int toDeviceAxis(int p, int length)
{
    const qint64 units = qint64(p) * DeviceUnits / length;
    return int(std::clamp<qint64>(units, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

QPointF toDeviceUnits(QPoint p, int width, int height)
{
    return QPointF(toDeviceAxis(p.x(), width), toDeviceAxis(p.y(), height));
}

QList<QPointF> drawnTargetUnits(int pointCount, int layoutMode, int width, int height)
{
    QList<QPointF> units;
    for (const QPoint &p : targetPixels(pointCount, layoutMode, width, height))
        units.append(toDeviceUnits(p, width, height));
    return units;
}

} // namespace calibration
