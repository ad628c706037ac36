// The needle rule: the angle at which a needle stands for a value, from its
// calibration points. The host turns every needle by it and the artwork
// prints every scale mark by it, so that a mark and the needle at the mark's
// value agree by construction. LoadedGauge and art only; modules never include it.
//
// Angles are degrees, 0 along +x, growing clockwise on screen (y grows
// downwards).
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>

#include "framework/portable_atan2.h"
#include "framework/records.h"

namespace jetpanel {

// The direction from pivot to point, in [-180, 180].
inline double direction(Point pivot, Point point) {
    // Subtracted as doubles: exact, and no overflow for far-off points. The
    // same bits in every build of the host (portable_atan2.h).
    return portableAtan2(double(point.y) - double(pivot.y), double(point.x) - double(pivot.x)) * 180.0 /
           std::numbers::pi;
}

// The turn from direction `from` to direction `to` the short way, in
// (-180, 180]: exactly half a turn counts as clockwise.
inline double shortTurn(double from, double to) {
    double d = to - from;
    if (d > 180.0)
        d -= 360.0;
    else if (d <= -180.0)
        d += 360.0;
    return d;
}

// The needle angle for value from count calibration points (anything with
// .point {x, y} and .value), about pivot. Not wrapped: each point's angle is
// the one before it plus the short turn to its direction, so points running
// clockwise give rising angles from the first point's direction on.
//
// - Between two neighbouring points the angle is linear in value; beyond the
//   ends it continues the first or the last segment's rate.
// - A value equal to a point's value gives exactly that point's angle.
// - Neighbouring points with equal values are a step: the shared value gives
//   the first of them, values above it follow from the later one on. An end
//   segment with equal values has no rate: beyond it the needle stays on its
//   end point.
// - No points: the value is the angle itself. One point: its direction.
// - A value that is not a number gives NaN (with two points or more).
// Values are meant to rise from point to point; where they fall the result
// is still finite for a finite value, and means nothing.
template <class P>
double needleAngle(Point pivot, const P* points, std::size_t count, double value) {
    if (count == 0) return value;
    double from = direction(pivot, points[0].point);
    if (count == 1) return from;
    if (std::isnan(value)) return value;
    double a0 = from;  // the unwrapped angle of point k
    for (std::size_t k = 0;; ++k) {
        const double to = direction(pivot, points[k + 1].point);
        const double a1 = a0 + shortTurn(from, to);
        const double v0 = points[k].value, v1 = points[k + 1].value;
        if (value <= v1 || k + 2 == count) {
            if (value == v0) return a0;
            if (value == v1) return a1;
            if (v1 == v0) return value < v0 ? a0 : a1;
            return a0 + (value - v0) * (a1 - a0) / (v1 - v0);
        }
        a0 = a1;
        from = to;
    }
}

}  // namespace jetpanel
