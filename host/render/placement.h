// Where an element's bitmap lands in the gauge's frame: the placement
// matrices of needles, cards and sliders, a drum's strip offset, an icon's
// bitmap, and a box's bounds through a matrix. docs/rendering.md states each
// rule; the full repaint, the retained frame and the damage all place
// through these.
#pragma once

#include <cairo.h>

#include <optional>

#include "host/core/loaded_gauge.h"

namespace panelhost {

// Shifts beyond this many pixels put an image far outside any gauge; the
// bound keeps cairo's fixed-point coordinates in range.
inline constexpr double kMaxShift = 100000.0;

// A needle's bitmap-to-gauge placement: the pivot pixel's centre (offset +
// 0.5) on the position pixel's centre, turned clockwise by the angle (0
// along +x); a non-finite angle is drawn as 0.
cairo_matrix_t needlePlacement(const jetpanel::ElementHeader& e, double angle);
// A card's texture-to-gauge placement for a texture of the size: the anchor
// (width / a, height / b) pinned on the offset point and the turn centre (a
// non-positive integer puts it on the texture's first edge), shifted,
// scaled and turned.
cairo_matrix_t cardPlacement(const jetpanel::SpriteElement& sprite, const ElementState& s, double textureWidth,
                             double textureHeight);
// A slider's bitmap-to-gauge placement: its position shifted by each axis'
// result times its scale (none for an axis without a finite result).
cairo_matrix_t sliderPlacement(const jetpanel::SliderElement& slider, const ElementState& s);
// Where a moving element's strip sits along one axis, relative to its
// window: 0 for the minimum (first pixels aligned), -travel for the maximum
// (last pixels aligned), linear between, clamped. NaN and axes that cannot
// move give the minimum.
double stripOffset(const std::optional<double>& result, double lo, double hi, int stripLength, int windowLength);
// The bitmap an icon shows for its state (clamped to its states).
jetpanel::u32 iconBitmap(const jetpanel::IconElement& icon, const ElementState& s);

// A box in floating point, [x0, x1) x [y0, y1).
struct Bounds {
    double x0, y0, x1, y1;
};
// The bounding box of the box's corners through m.
Bounds boundsThrough(const cairo_matrix_t& m, double x0, double y0, double x1, double y1);

// Bilinear where the device does not shrink the gauge; cairo's averaging
// filter where it does.
cairo_filter_t filterFor(const cairo_matrix_t& ctm);
// Whether cairo's averaging filter (GOOD) samples as bilinear does every
// texture of a gauge at ctm whose art has density texels per unit and
// whose textures are drawn at down to 1 / shrink of their own size (a
// card's texture scale), at any turn: cairo averages a box only where a
// texture is shrunk below three quarters of its size along an axis.
bool averagesAsBilinear(const cairo_matrix_t& ctm, int density, double shrink);
bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b);

}  // namespace panelhost
