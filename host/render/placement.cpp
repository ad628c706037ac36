#include "host/render/placement.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace panelhost {

using namespace jetpanel;

namespace {
double finiteOr(const std::optional<double>& v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

double clampShift(double v) { return std::clamp(v, -kMaxShift, kMaxShift); }
}  // namespace

cairo_matrix_t needlePlacement(const ElementHeader& e, double angle) {
    const double degrees = std::isfinite(angle) ? std::fmod(angle, 360.0) : 0.0;
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, e.position.x + 0.5, e.position.y + 0.5);
    cairo_matrix_rotate(&m, degrees * M_PI / 180.0);
    cairo_matrix_translate(&m, -(e.offset.x + 0.5), -(e.offset.y + 0.5));
    return m;
}

cairo_matrix_t cardPlacement(const SpriteElement& sp, const ElementState& s, double tw, double th) {
    const double ax = sp.integers[0] > 0 ? tw / sp.integers[0] : 0.0;
    const double ay = sp.integers[1] > 0 ? th / sp.integers[1] : 0.0;
    double sx = clampShift(finiteOr(s.x, 0) * sp.x.scale);
    double sy = clampShift(finiteOr(s.y, 0) * sp.y.scale);
    if (!std::isfinite(sx)) sx = 0;
    if (!std::isfinite(sy)) sy = 0;
    double degrees = std::fmod(finiteOr(s.rotation, 0) * sp.rotation.scale, 360.0);
    if (!std::isfinite(degrees)) degrees = 0;
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, sp.header.offset.x, sp.header.offset.y);
    cairo_matrix_rotate(&m, -degrees * M_PI / 180.0);  // positive: counter-clockwise on screen
    cairo_matrix_scale(&m, 1.0 / sp.textureScale[0], 1.0 / sp.textureScale[1]);
    cairo_matrix_translate(&m, sx - ax, sy - ay);
    return m;
}

cairo_matrix_t sliderPlacement(const SliderElement& sl, const ElementState& s) {
    const double dx = clampShift(finiteOr(s.x, 0) * sl.xScale);
    const double dy = clampShift(finiteOr(s.y, 0) * sl.yScale);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, sl.header.position.x + (std::isfinite(dx) ? dx : 0),
                                sl.header.position.y + (std::isfinite(dy) ? dy : 0));
    return m;
}

double stripOffset(const std::optional<double>& result, double lo, double hi, int stripLength, int windowLength) {
    if (!result || std::isnan(*result) || !std::isfinite(lo) || !std::isfinite(hi) || lo == hi) return 0;
    const double t = std::clamp((*result - lo) / (hi - lo), 0.0, 1.0);
    return -t * (stripLength - windowLength);
}

u32 iconBitmap(const IconElement& ic, const ElementState& s) {
    const std::int32_t k = std::clamp<std::int32_t>(s.state, 0, std::int32_t(ic.states) - 1);
    return ic.header.bitmap + 3 * u32(k);
}

Bounds boundsThrough(const cairo_matrix_t& m, double x0, double y0, double x1, double y1) {
    // cairo_matrix_transform_point's arithmetic ((xx x + xy y) + x0) at
    // the four corners, without a call per corner: a rounded sum only grows
    // with either term, so the least corner is the sum of the least terms,
    // bit for bit.
    const auto range = [](double a, double b) { return std::pair{std::min(a, b), std::max(a, b)}; };
    const auto [xa, xA] = range(m.xx * x0, m.xx * x1);
    const auto [xb, xB] = range(m.xy * y0, m.xy * y1);
    const auto [ya, yA] = range(m.yx * x0, m.yx * x1);
    const auto [yb, yB] = range(m.yy * y0, m.yy * y1);
    const Bounds b{(xa + xb) + m.x0, (ya + yb) + m.y0, (xA + xB) + m.x0, (yA + yB) + m.y0};
    if (std::isnan(b.x0) || std::isnan(b.y0) || std::isnan(b.x1) || std::isnan(b.y1))
        return {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};  // nowhere
    return b;
}

cairo_filter_t filterFor(const cairo_matrix_t& ctm) {
    const double deviceScale = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    return deviceScale < 0.999 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
}

bool averagesAsBilinear(const cairo_matrix_t& ctm, int density, double shrink) {
    // A texture's texels per device pixel along either axis, at any turn,
    // are at most density * shrink over the device transform's smallest
    // singular value.
    const double a = ctm.xx, b = ctm.xy, c = ctm.yx, d = ctm.yy;
    const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
    const double smallest = std::sqrt(std::max(0.0, (sum - std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
    const double texels = density * shrink / smallest;
    // cairo's bound is 1 / 0.75 texels per pixel; the margin keeps rounding
    // on this side of it.
    return std::isfinite(texels) && texels < 1 / 0.75 - 1e-6;
}

bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

}  // namespace panelhost
