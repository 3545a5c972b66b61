/*
 * Compares, for each touch of a run, the position the frame reported with the one where it landed,
 * keeps the largest disagreement as the verdict, and words the log line for a refused run.
 */
#include "calibration/MappingCheck.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace calibration {

MappingVerdict checkMapping(const std::vector<std::optional<FrameTouch>> &touches, double tolerance)
{
    MappingVerdict verdict;
    for (size_t k = 0; k < touches.size(); ++k) {
        if (!touches[k])
            continue;
        const QPointF d = touches[k]->landed - touches[k]->frame;
        // The larger of the two axes counts, not the distance: reported at 0.85 and landed at 0.70
        // across, with equal heights, is 0.15 off, beyond the default 0.08.
        const double off = std::max(std::abs(d.x()), std::abs(d.y()));
        ++verdict.judged;
        // NaN from a broken report compares as nothing: it is the worst touch wherever it comes.
        if (verdict.worstTouch < 0 || off > verdict.worstOff || (std::isnan(off) && !std::isnan(verdict.worstOff))) {
            // The index counts skipped touches too, so it names the touch's place in the run.
            verdict.worstTouch = int(k);
            verdict.worstOff = off;
        }
    }
    verdict.mapped = verdict.judged == 0 || (verdict.worstOff <= tolerance && !std::isnan(verdict.worstOff));
    return verdict;
}

QString refusedMappingLine(const MappingVerdict &verdict, const QString &screenName)
{
    return QStringLiteral("Calibration refused: the frame is not mapped onto this screen (%1): touch %2 landed %3 % "
                          "of the screen away from where the frame reported it (at most %4 % when it is mapped). "
                          "Map the frame onto this screen in the desktop's touch screen settings, then calibrate again.")
        .arg(screenName.isEmpty() ? QStringLiteral("unnamed") : screenName)
        .arg(verdict.worstTouch + 1)
        .arg(verdict.worstOff * 100.0, 0, 'f', 1)
        .arg(MappingTolerance * 100.0, 0, 'f', 0);
}

} // namespace calibration
