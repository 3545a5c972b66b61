#pragma once

#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

// Whether the desktop delivers the frame's touches onto the screen the run is on. With the frame mapped
// onto that screen, the desktop scales the frame's own report to the screen and nothing else, so the
// two positions of a touch, as fractions of the frame's range and of the screen, agree. Calibration
// mode leaves the frame's reports uncorrected, so the frame's mounting does not enter here.
namespace calibration {

// One touch of a run: where the frame's own report put it (fractions of its range) and where it landed
// on the run's screen (fractions of the screen).
struct FrameTouch {
    QPointF frame;
    QPointF landed;
};

// The largest disagreement, on either axis, that a frame mapped onto the screen shows: what the
// desktop's rounding, a finger moving between the report and the event, and a second correction that
// a desktop adds on its own (libinput's calibration matrix, Windows' digitizer calibration, a few per
// cent) can make of it. A frame mapped over the whole of a desktop of two screens puts a touch at u on
// one of them at 2u or 2u - 1: 15 % off at the 5-point run's 0.85 target, 30 % at the 16-point run's
// 0.7; over 1920 + 1280 pixels, 10 % at the 0.15 targets. 8 % lies between.
inline constexpr double MappingTolerance = 0.08;

struct MappingVerdict {
    bool mapped = true;    // false: the touches show the frame mapped elsewhere
    int judged = 0;        // touches the system told the frame's position of
    int worstTouch = -1;   // 0-based, the touch that disagreed most; -1 when none was judged
    double worstOff = 0.0; // its disagreement, as a fraction of the screen
};

// The run's touches judged; a run where the system could not tell the frame's position of any touch
// passes, as nothing shows otherwise.
MappingVerdict checkMapping(const std::vector<std::optional<FrameTouch>> &touches, double tolerance = MappingTolerance);

// The velmira.calibration line of a run refused by the check, with what to do.
QString refusedMappingLine(const MappingVerdict &verdict, const QString &screenName);

} // namespace calibration
