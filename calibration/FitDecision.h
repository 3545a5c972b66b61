#pragma once

#include "calibration/AffineMap.h"

#include <QPointF>

// Whether a calibration may be written to the controller. Two layers: the map alone, for callers that
// hold nothing but the six coefficients, and the map together with the touches it was fitted from.
// Both judge shape, not size: a set of touches or a map is refused when one direction has collapsed
// against the others, however large or small the whole is.
namespace calibration {

// The least share the narrowest direction must keep of the widest, for the touches' spread and for
// the map's stretch alike.
//
// Real frames: the targets of both layouts spread about evenly (0.9 for five points, 1 for sixteen).
// A frame that is offset by up to a tenth of the screen, scaled 0.8 to 1.25 on each axis, rotated up
// to 5 degrees, sheared up to 5 % and mirrored on either axis, with touches off by up to 10 px, can
// squeeze one axis against the other to 0.8 / 1.25 = 0.64 at most; rotation on a screen that is not
// square and the shear take a little more. The worst of 200 000 such runs, on screens from 800 x 480
// to 3840 x 2160 in both layouts, a quarter of them at the corners of the family, was 0.54 for the
// touches and 0.59 for the map.
//
// Dead or stuck axes: touches on one line, or within a pixel of it, are at most about 1.5 px thick
// (the pixel, the rounding of the position, the truncation to device units), so their spread ratio is
// about thickness over length: under 0.01 for touches over a few hundred pixels. Only a short cluster,
// a few dozen pixels or less (a line that clips a corner), comes out wider, and it fails on its own:
// the map that spreads it over the targets overflows its 16-bit fields. Of 400 000 random line sets,
// every one whose map would fit had a ratio under 0.013.
//
// A fifth leaves a factor of 2.7 to the worst real frame, for frames and hands worse than the family,
// and a factor of 15 to the widest line set, so touches that wander a dozen pixels across a dead axis
// are still refused. For the map alone the line sets give no clean cut (a fit through a line is rounding noise
// across it, so its shape is anything), which is why the touches are judged as well; a fifth still
// refuses every singular or nearly singular map and keeps the same margin to real ones.
inline constexpr double MinAspect = 0.2;

// The spread of the touches across their main direction over the spread along it: the square root of
// the ratio of the two principal moments about their centroid, 1 for an even spread, 0 on a line.
// 0 for fewer than three touches, all on one spot, or a non-finite coordinate.
double touchAspect(const QPointF *measured, int n);

// The smallest over the largest stretch (singular values) of the linear part a, b, d, e as the
// controller applies it: each times 4096, truncated toward zero. 0 when that part is all zero or a
// value does not fit its 16-bit field.
double mapAspect(double a, double b, double d, double e);

// Whether the map can be written as a usable one: every coefficient finite and inside its signed
// 16-bit field as it is encoded (a, b, d, e times 4096, c and f as they are, truncated toward zero),
// and the linear part as written not singular nor nearly so (mapAspect at least MinAspect).
bool mapUsable(const AffineMap &map);

// Whether a map fitted from these touches may be written: the touches span the plane (touchAspect at
// least MinAspect) and mapUsable holds for the map.
bool calibrationUsable(const QPointF *measured, int n, const AffineMap &map);

// How far, in millimetres on the screen, a touch may lie from where the other touches of its run put
// it: a run with a touch this far off or farther (a misclick, a palm, a glitch of the frame) is refused.
//
// Where the others put a touch is the map fitted from all touches but that one, applied to it; the
// distance is the touch's residual in the fit of all touches divided by 1 - leverage, its leverage
// being the share the touch has in its own fitted value. With the others on their targets that
// distance is the touch's own error, whatever its leverage, so a touch 15 mm off is refused at every
// target of both layouts; the half millimetre below that is for the truncation of a touch to a
// device unit (0.3 mm on a 55-inch screen) and to a pixel.
//
// The price is paid at the touches of high leverage, whose distance carries the others' errors too:
// taps off by s on each axis (independent, normally distributed) put a touch s / sqrt(1 - leverage)
// off per axis. The right-hand corners of the 5-point layout (leverage 0.75, foreseen from the left
// column and each other) are twice as far off as the taps. With s = 2 mm, at most 0.2 % of 5-point
// runs are refused on large screens and 0.4 % on 7-inch ones, where 2 mm is a thirtieth of the
// targets' spread and the others' errors also bend the map that foresees the corner; 16-point runs
// (leverage 0.27 at most) practically never. Taps that are all within d of their targets on each axis
// put a touch at most 4 d off per axis with 5 points (the alternating pattern at a right-hand corner),
// 3 d with 16: taps within 2 mm are never refused, 11.3 mm at worst. Frames of real installations on
// screens of 100 dpi (tst_fit_decision's generators: offset, scaled 0.8 to 1.25, rotated, sheared,
// mirrored, bent by up to 0.5 % of the screen, every touch off by up to 10 px on each axis) stay
// below 11.2 mm. Judging the residual by its own spread instead
// (divided by the square root of 1 - leverage) would share the refusals evenly among the touches, but
// a right-hand corner 15 mm off would show as 7.5 mm, which 2 mm taps reach in 0.3 % of 5-point runs
// and pass 7 mm in 0.8 %: no limit there both refuses that corner and keeps ordinary hands.
inline constexpr double MaxOffTargetMillimetres = 14.5;

// The limit where the desktop gives no physical size, or one no real screen has: the millimetres as a
// share of a 7-inch screen's diagonal (8.2 %). Judged so, no screen of 7 inches or more refuses more
// of the taps above, and a touch by another target or under a palm is still refused on every screen.
inline constexpr double MaxOffTargetShareOfDiagonal = MaxOffTargetMillimetres / (7 * 25.4);

// The screen a run is on: its size in pixels, and in millimetres as the desktop gives it
// (QScreen::physicalSize), 0 where it gives none.
struct RunScreen {
    int width = 0;
    int height = 0;
    double widthMm = 0;
    double heightMm = 0;
};

// Whether the physical size can be that of a real screen of that many pixels: both sides finite and
// positive, a diagonal of 2 to 200 inches, and pixels no more than twice as wide as high or the other
// way round (16 x 9 mm, the aspect ratio given as a size, is not).
bool physicalSizePlausible(const RunScreen &screen);

// What a touch's distance is measured in.
enum class DistanceUnit {
    Millimetres,
    ShareOfDiagonal, // a fraction of the screen's diagonal, 1 for the whole
};

// The touch of a run that lies farthest from where the others put it.
struct Residual {
    int index = -1;       // of the touch, -1 when there is nothing to judge
    double distance = 0;  // in `unit`; infinite when it cannot be judged
    DistanceUnit unit = DistanceUnit::Millimetres;
    double limit = MaxOffTargetMillimetres; // in `unit`

    // Whether the run is refused for that touch.
    bool tooFar() const { return !(distance < limit); }
};

// The touch farthest from where the other n - 1 put it, on the screen the run was on: with the map
// fitted from all n touches to the targets, |residual| / (1 - leverage) per touch, in millimetres
// where the screen's physical size is plausible, as a share of its diagonal otherwise. The targets are
// where the touches were meant to be, as the dialog stores them (drawnTargetUnits, TouchReduction.h):
// exact touches lie exactly on them, and nothing of the truncation to pixels and device units is
// taken for an error of the hand. Fewer than four touches leave no touch to be foreseen from the others
// (index -1); touches that do not span the plane or a touch the fit must pass through exactly give
// an infinite distance.
Residual worstResidual(const QPointF *targets, const QPointF *measured, int n, const RunScreen &screen);

} // namespace calibration
