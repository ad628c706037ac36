// atan2 from IEEE double additions, multiplications and divisions only, so
// that every build of panelhost (native, and the 32-bit Windows one in SSE2)
// gets the same bits for a needle's calibration directions
// (framework/needle.h; host and art only, never a module). The C libraries'
// atan2 differ in the last bit between builds, and the Windows one also with
// the x87 setting panelhost runs the gauges under. Within a few units in the
// last place of the true value; exact on the axes and diagonals.
#pragma once

#include <numbers>

namespace jetpanel {

namespace detail {

// atan(t) for t in [0, 1].
inline double atanUnit(double t) {
    double base = 0;
    if (t > 0.41421356237309503) {  // tan(pi/8): atan(t) = pi/4 + atan((t - 1) / (t + 1))
        base = std::numbers::pi / 4;
        t = (t - 1) / (t + 1);
    }
    // |t| <= tan(pi/8) now, where the series' terms fall by at least 0.17
    // each: 24 terms reach 1e-19. (No square root: the Windows runtime's
    // sqrt computes on the x87.)
    const double t2 = t * t;
    double sum = 0;
    for (int k = 49; k >= 3; k -= 2) sum = t2 * ((k % 4 == 1 ? 1.0 : -1.0) / k + sum);
    return base + (t + t * sum);
}

}  // namespace detail

// The angle of (x, y) in radians, in (-pi, pi]; NaN if either is NaN.
inline double portableAtan2(double y, double x) {
    if (y != y || x != x) return y + x;
    const double ay = y < 0 ? -y : y, ax = x < 0 ? -x : x;
    double a;
    if (ay == 0)
        a = 0;
    else if (ax == 0)
        a = std::numbers::pi / 2;
    else if (ay <= ax)
        a = detail::atanUnit(ay / ax);
    else
        a = std::numbers::pi / 2 - detail::atanUnit(ax / ay);
    if (x < 0) a = std::numbers::pi - a;
    return y < 0 ? -a : a;
}

}  // namespace jetpanel
