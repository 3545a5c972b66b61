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

// How far, in screen pixels, a touch may lie from where the other touches of its run put it: a run with
// a touch this far off or farther (a misclick, a palm, a glitch of the frame) is refused.
//
// Where the others put a touch is the map fitted from all touches but that one, applied to it; the
// distance is the touch's residual in the fit of all touches divided by 1 - leverage, its leverage
// being the share the touch has in its own fitted value. A touch alone on its side of the layout pulls
// the fit to itself (a right-hand corner of the 5-point layout has leverage 0.75 and keeps only a
// quarter of its error as residual); divided so, its error shows whole.
//
// Frames of real installations (tst_fit_decision's generators: offset, scaled 0.8 to 1.25, rotated,
// sheared, mirrored, bent by up to 0.5 % of the screen, every touch off by up to 10 px on each axis),
// 70 000 runs per layout on the screens from 800 x 480 to 3840 x 2160: the farthest touch lay 34 px
// from where the others put it in the 16-point layout, and 49.6 px in the 5-point one, whose
// right-hand corners are foreseen from the left column and one other corner, which doubles the error
// of those touches. Without the bending, one 5-point run in 42 000 had the noise alone put a corner
// 50.7 px off; that run is refused, as its touch is that far off. A touch 50 px or more off is refused
// by this rule itself, in both layouts, however the others lie. The residual divided by the square
// root of 1 - leverage (the studentised residual) cannot tell the two families apart in the 5-point
// layout: a right-hand corner 50 px off shows as 25 px or less (23.0 px at worst), while the noise
// alone reaches 26.5 px at the left-hand touches.
inline constexpr double MaxOffTargetPixels = 50;

// The touch of a run that lies farthest from where the others put it.
struct Residual {
    int index = -1;    // of the touch, -1 when there is nothing to judge
    double pixels = 0; // the distance in screen pixels; infinite when it cannot be judged
};

// The touch farthest from where the other n - 1 put it, given the map fitted from all n touches
// and the size of the screen the run was on: |residual| / (1 - leverage) per touch, measured in
// pixels of a width x height screen. Fewer than four touches leave no touch to be foreseen from the
// others (index -1); touches that do not span the plane, a non-finite map or a touch the fit must pass
// through exactly give an infinite distance.
Residual worstResidual(const QPointF *targets, const QPointF *measured, int n, const AffineMap &map, int width,
                       int height);

} // namespace calibration
