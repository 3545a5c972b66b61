/*
 * Builds the log text for a written calibration, with the command that repeats it, and for a
 * refused one.
 */
#include "calibration/CalibrationLog.h"

#include <QLocale>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCalibration, "velmira.calibration")

namespace calibration {

QString writtenCalibrationLine(const QRect &screen, int pointCount, const AffineMap &map, const QString &device)
{
    QStringList numbers;
    // Shortest digits that read back as the same double, so 0.1 stays "0.1" and the command loses
    // no precision.
    for (const double k : {map.a, map.b, map.c, map.d, map.e, map.f})
        numbers << QString::number(k, 'g', QLocale::FloatingPointShortest);
    const QString frame = device.isEmpty() ? QString() : QStringLiteral(" of the frame ") + device;
    const QString option = device.isEmpty() ? QString() : QStringLiteral("--device ") + device + QLatin1Char(' ');
    // The last arg() fills the lowest markers left, %6, %7 and %8, in one pass, so its strings
    // must keep this order although %7 stands first in the text.
    return QStringLiteral("written to the controller%7 from %1 points on the screen %2x%3 at (%4, %5): "
                          "velmira-touch %8write %6")
        .arg(pointCount)
        .arg(screen.width())
        .arg(screen.height())
        .arg(screen.x())
        .arg(screen.y())
        .arg(numbers.join(QLatin1Char(' ')), frame, option);
}

QString refusedCalibrationLine(const Residual &worst, int pointCount)
{
    if (worst.unit == DistanceUnit::Millimetres)
        return QString::asprintf("Calibration refused: touch %d of %d lies %.1f mm from where the others put it (the "
                                 "limit is %.1f mm)",
                                 worst.index + 1, pointCount, worst.distance, worst.limit);
    // Here distance and limit are fractions of the diagonal: 0.034 prints as 3.4 %, and index 0 as
    // touch 1.
    return QString::asprintf("Calibration refused: touch %d of %d lies %.1f %% of the screen's diagonal from where "
                             "the others put it (the limit is %.1f %%)",
                             worst.index + 1, pointCount, worst.distance * 100, worst.limit * 100);
}

} // namespace calibration
