#include "art/controls.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace art {

namespace {

using Stops = std::initializer_list<std::pair<double, Rgb>>;

// Light comes from the upper left: fills the path with a gradient across the
// box along it.
void litFill(cairo_t* cr, double x, double y, double w, double h, Stops stops) {
    linearFill(cr, x, y, x + w * 0.35, y + h, stops);
}

// Fills the path with a radial gradient from a highlight at (hx, hy) out to
// radius r about (cx, cy).
void radialFill(cairo_t* cr, double hx, double hy, double cx, double cy, double r, Stops stops) {
    cairo_pattern_t* p = cairo_pattern_create_radial(hx, hy, 0, cx, cy, r);
    for (auto [at, c] : stops) cairo_pattern_add_color_stop_rgb(p, at, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

std::uint8_t channel(double v) { return std::uint8_t(std::clamp(v, 0.0, 255.0)); }
Rgb scaled(Rgb c, double k, double plus = 0) {
    return {channel(c.r * k + plus), channel(c.g * k + plus), channel(c.b * k + plus)};
}

}  // namespace

void frontPlate(cairo_t* cr, Size size) {
    const double w = size.width, h = size.height;
    squareCase(cr, 0, 0, w, h, 7.0);
    constexpr double inset = 10.5, r = 4.4;
    screw(cr, inset, inset, r, 35);
    screw(cr, w - inset, inset, r, 120);
    screw(cr, inset, h - inset, r, 75);
    screw(cr, w - inset, h - inset, r, 160);
}

void displayWindow(cairo_t* cr, Box b, Rgb glass) {
    const double x = b.x, y = b.y, w = b.width, h = b.height;
    constexpr double frame = 3.0;
    // The bezel: dark where the plate falls away at the upper left, lit at the
    // lower right edge.
    roundedRect(cr, x - frame, y - frame, w + 2 * frame, h + 2 * frame, 3.0);
    litFill(cr, x - frame, y - frame, w + 2 * frame, h + 2 * frame,
            {{0.0, {14, 14, 15}}, {0.55, {30, 30, 32}}, {1.0, {104, 104, 108}}});
    roundedRect(cr, x - 1.0, y - 1.0, w + 2.0, h + 2.0, 1.5);
    setColour(cr, {10, 10, 10});
    cairo_fill(cr);
    cairo_rectangle(cr, x, y, w, h);
    setColour(cr, glass);
    cairo_fill(cr);
}

void rotaryKnob(cairo_t* cr, double cx, double cy, double radius, double indexDegrees) {
    // The skirt: a flat black flange round the knob, with its shadow.
    const double skirt = radius * 1.18;
    disc(cr, cx + 1.0, cy + 1.6, skirt + 0.6);
    setColour(cr, {8, 8, 8}, 0.6);
    cairo_fill(cr);
    disc(cr, cx, cy, skirt);
    linearFill(cr, cx - skirt, cy - skirt, cx + skirt, cy + skirt,
               {{0.0, {78, 78, 82}}, {0.5, {30, 30, 32}}, {1.0, {14, 14, 15}}});
    // The knob itself: the toolkit's knurled knob, darkened to black plastic.
    knob(cr, cx, cy, radius);
    disc(cr, cx, cy, radius * 0.74);
    setColour(cr, {16, 16, 17}, 0.55);
    cairo_fill(cr);
    // The white index line on the skirt.
    const double a = radians(indexDegrees);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::max(1.2, radius * 0.09));
    cairo_move_to(cr, cx + std::cos(a) * radius * 0.45, cy + std::sin(a) * radius * 0.45);
    cairo_line_to(cr, cx + std::cos(a) * (skirt - 1.0), cy + std::sin(a) * (skirt - 1.0));
    setColour(cr, kPanelWhite);
    cairo_stroke(cr);
}

void volumeKnob(cairo_t* cr, double cx, double cy, double radius, const std::string& text) {
    // The ramp: a wedge widening clockwise from the lower left to the lower
    // right, round the knob.
    const double r0 = radius * 1.3, from = 135.0, to = 405.0;
    constexpr int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double a = radians(from + (to - from) * t), r = r0 + 1.0 + t * radius * 0.45;
        if (i == 0)
            cairo_move_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
        else
            cairo_line_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
    }
    cairo_arc_negative(cr, cx, cy, r0, radians(to), radians(from));
    cairo_close_path(cr);
    setColour(cr, kPanelWhite);
    cairo_fill(cr);
    rotaryKnob(cr, cx, cy, radius, from + 20.0);
    if (!text.empty()) caption(cr, cx, cy + radius * 1.95 + 4.0, text, kCaptionFont, kPanelWhite);
}

void scaleMark(cairo_t* cr, double cx, double cy, double degrees, double textRadius, const std::string& text,
               double tickInner, double tickOuter, const Font& font, Rgb colour) {
    const double a = radians(degrees);
    if (tickOuter > tickInner) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_width(cr, 1.4);
        cairo_move_to(cr, cx + std::cos(a) * tickInner, cy + std::sin(a) * tickInner);
        cairo_line_to(cr, cx + std::cos(a) * tickOuter, cy + std::sin(a) * tickOuter);
        setColour(cr, colour);
        cairo_stroke(cr);
    }
    if (text.empty()) return;
    // The side of the ink box facing the centre touches textRadius.
    cairo_select_font_face(cr, font.family, CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    const double reach = std::abs(e.width / 2 * std::cos(a)) + std::abs(e.height / 2 * std::sin(a));
    const double r = textRadius + reach;
    caption(cr, cx + std::cos(a) * r, cy + std::sin(a) * r, text, font, colour);
}

void pushButton(cairo_t* cr, double x, double y, double w, double h, Rgb cap, const std::string& text, Rgb ink,
                const Font& font) {
    // The bezel the cap sits in, and its shadow.
    roundedRect(cr, x - 2.0, y - 2.0, w + 4.0, h + 4.0, 2.5);
    litFill(cr, x - 2, y - 2, w + 4, h + 4, {{0.0, {12, 12, 13}}, {1.0, {92, 92, 96}}});
    // The cap: lit along the top and left, shaded at the bottom.
    roundedRect(cr, x, y, w, h, 1.8);
    linearFill(
        cr, x, y, x, y + h,
        {{0.0, scaled(cap, 1.28)}, {0.12, scaled(cap, 1.06)}, {0.85, scaled(cap, 0.92)}, {1.0, scaled(cap, 0.66)}});
    if (!text.empty()) caption(cr, x + w / 2, y + h / 2, text, font, ink);
}

void roundButton(cairo_t* cr, double cx, double cy, double r, Rgb cap) {
    disc(cr, cx, cy, r + 2.0);
    linearFill(cr, cx - r, cy - r, cx + r, cy + r, {{0.0, {12, 12, 13}}, {1.0, {100, 100, 104}}});
    disc(cr, cx, cy, r);
    radialFill(cr, cx - r * 0.35, cy - r * 0.4, cx, cy, r * 1.1,
               {{0.0, scaled(cap, 1, 70)}, {0.55, cap}, {1.0, scaled(cap, 0.55)}});
}

void adjustScrew(cairo_t* cr, double cx, double cy, double radius) {
    disc(cr, cx, cy, radius + 1.8);
    setColour(cr, {14, 14, 15});
    cairo_fill(cr);
    screw(cr, cx, cy, radius, 60);
}

void lampLens(cairo_t* cr, double cx, double cy, double r, Rgb colour, bool on) {
    disc(cr, cx, cy, r + 1.6);
    setColour(cr, {20, 20, 21});
    cairo_fill(cr);
    disc(cr, cx, cy, r);
    if (on)
        radialFill(cr, cx - r * 0.3, cy - r * 0.3, cx, cy, r,
                   {{0.0, scaled(colour, 1, 120)}, {0.5, colour}, {1.0, scaled(colour, 0.6)}});
    else
        radialFill(cr, cx - r * 0.3, cy - r * 0.3, cx, cy, r,
                   {{0.0, scaled(colour, 0.2, 34)}, {1.0, scaled(colour, 0.08, 12)}});
}

}  // namespace art
