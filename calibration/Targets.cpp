/*
 * Holds the target positions in two forms: fractions scaled to the dialog for drawing, and fixed
 * device-unit tables for the fit. Both list a layout's points in the same order, because the fit
 * pairs the k-th touch with the k-th table entry. A layout changed in one form must be changed in
 * the other.
 */
#include "calibration/Targets.h"

namespace calibration {

QList<QPointF> targetFractions(int pointCount, int layoutMode)
{
    if (layoutMode == 1) {
        switch (pointCount) {
        case 4:
            return {{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}};
        case 5:
            return {{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.05, 0.95}, {0.5, 0.5}};
        case 6:
            return {{0.05, 0.05}, {0.5, 0.05}, {0.95, 0.05}, {0.95, 0.95}, {0.5, 0.95}, {0.05, 0.95}};
        case 16:
            // A 4 x 4 grid walked row by row, turning at the end of each row.
            return {{0.05, 0.05}, {0.3, 0.05}, {0.7, 0.05}, {0.95, 0.05},
                    {0.95, 0.3},  {0.7, 0.3},  {0.3, 0.3},  {0.05, 0.3},
                    {0.05, 0.7},  {0.3, 0.7},  {0.7, 0.7},  {0.95, 0.7},
                    {0.95, 0.95}, {0.7, 0.95}, {0.3, 0.95}, {0.05, 0.95}};
        default:
            break;
        }
    } else if (layoutMode == 2 && pointCount == 5) {
        // The fifth target is on the left column at half height, not in the centre.
        return {{0.15, 0.15}, {0.85, 0.15}, {0.85, 0.85}, {0.15, 0.85}, {0.15, 0.5}};
    }
    // With no targets, the dialog's paintEvent returns before drawing.
    return {};
}

QList<QPoint> targetPixels(int pointCount, int layoutMode, int width, int height)
{
    QList<QPoint> pixels;
    // The cast drops the fraction: at width 1366, 0.15 gives 204.9 and becomes 204.
    for (const QPointF &f : targetFractions(pointCount, layoutMode))
        pixels.append(QPoint(int(double(width) * f.x()), int(double(height) * f.y())));
    return pixels;
}

// The fractions of layout mode 2 times DeviceUnits: 0.15 * 4096 = 614.4.
const std::array<QPointF, 5> fivePointTargets = {{
    {614.4, 614.4}, {3481.6, 614.4}, {3481.6, 3481.6}, {614.4, 3481.6}, {614.4, 2048.0},
}};

// The 16-point fractions of layout mode 1 times DeviceUnits: 0.3 * 4096 = 1228.8.
const std::array<QPointF, 16> sixteenPointTargets = {{
    {204.8, 204.8},   {1228.8, 204.8},  {2867.2, 204.8},  {3891.2, 204.8},
    {3891.2, 1228.8}, {2867.2, 1228.8}, {1228.8, 1228.8}, {204.8, 1228.8},
    {204.8, 2867.2},  {1228.8, 2867.2}, {2867.2, 2867.2}, {3891.2, 2867.2},
    {3891.2, 3891.2}, {2867.2, 3891.2}, {1228.8, 3891.2}, {204.8, 3891.2},
}};

} // namespace calibration
