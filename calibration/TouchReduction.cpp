#include "calibration/TouchReduction.h"

#include "calibration/Targets.h"

#include <cstdlib>

namespace calibration {

QPoint reduceTouch(const QPoint *samples, int count)
{
    if (count == 2)
        return samples[0];
    if (count < 2)
        return QPoint(0, 0);
    qint32 sumX = 0;
    qint32 sumY = 0;
    for (int i = 1; i <= count - 2; ++i) {
        sumX += samples[i].x();
        sumY += samples[i].y();
    }
    return QPoint(sumX / (count - 2), sumY / (count - 2));
}

bool isRepeatTouch(QPoint last, QPoint p)
{
    return std::abs(last.x() - p.x()) <= RepeatDistance && std::abs(last.y() - p.y()) <= RepeatDistance;
}

QPointF toDeviceUnits(QPoint p, int width, int height)
{
    return QPointF(p.x() * DeviceUnits / width, p.y() * DeviceUnits / height);
}

} // namespace calibration
