#include "art/controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace art {

namespace {

constexpr double kPi = std::numbers::pi;
double radians(double degrees) { return degrees * kPi / 180.0; }

// Light comes from the upper left: a gradient across the box along it.
cairo_pattern_t* lit(double x, double y, double w, double h) {
    return cairo_pattern_create_linear(x, y, x + w * 0.35, y + h);
}

}  // namespace

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double c) {
    c = std::max(0.0, std::min({c, w / 2, h / 2}));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - c, y + c, c, radians(-90), 0);
    cairo_arc(cr, x + w - c, y + h - c, c, 0, radians(90));
    cairo_arc(cr, x + c, y + h - c, c, radians(90), radians(180));
    cairo_arc(cr, x + c, y + c, c, radians(180), radians(270));
    cairo_close_path(cr);
}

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
    cairo_pattern_t* p = lit(x - frame, y - frame, w + 2 * frame, h + 2 * frame);
    addStop(p, 0.0, {14, 14, 15});
    addStop(p, 0.55, {30, 30, 32});
    addStop(p, 1.0, {104, 104, 108});
    fillWith(cr, p);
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
    circle(cr, cx + 1.0, cy + 1.6, skirt + 0.6);
    setColour(cr, {8, 8, 8}, 0.6);
    cairo_fill(cr);
    circle(cr, cx, cy, skirt);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - skirt, cy - skirt, cx + skirt, cy + skirt);
    addStop(p, 0.0, {78, 78, 82});
    addStop(p, 0.5, {30, 30, 32});
    addStop(p, 1.0, {14, 14, 15});
    fillWith(cr, p);
    // The knob itself: the toolkit's knurled knob, darkened to black plastic.
    knob(cr, cx, cy, radius);
    circle(cr, cx, cy, radius * 0.74);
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

void scaleMark(cairo_t* cr, double cx, double cy, double degrees, double textRadius,
               const std::string& text, double tickInner, double tickOuter, const Font& font,
               Rgb colour) {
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

void pushButton(cairo_t* cr, double x, double y, double w, double h, Rgb cap,
                const std::string& text, Rgb ink, const Font& font) {
    // The bezel the cap sits in, and its shadow.
    roundedRect(cr, x - 2.0, y - 2.0, w + 4.0, h + 4.0, 2.5);
    cairo_pattern_t* p = lit(x - 2, y - 2, w + 4, h + 4);
    addStop(p, 0.0, {12, 12, 13});
    addStop(p, 1.0, {92, 92, 96});
    fillWith(cr, p);
    // The cap: lit along the top and left, shaded at the bottom.
    roundedRect(cr, x, y, w, h, 1.8);
    p = cairo_pattern_create_linear(x, y, x, y + h);
    auto shade = [&](double k) {
        return Rgb{std::uint8_t(std::clamp(cap.r * k, 0.0, 255.0)),
                   std::uint8_t(std::clamp(cap.g * k, 0.0, 255.0)),
                   std::uint8_t(std::clamp(cap.b * k, 0.0, 255.0))};
    };
    addStop(p, 0.0, shade(1.28));
    addStop(p, 0.12, shade(1.06));
    addStop(p, 0.85, shade(0.92));
    addStop(p, 1.0, shade(0.66));
    fillWith(cr, p);
    if (!text.empty()) caption(cr, x + w / 2, y + h / 2, text, font, ink);
}

void roundButton(cairo_t* cr, double cx, double cy, double r, Rgb cap) {
    circle(cr, cx, cy, r + 2.0);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    addStop(p, 0.0, {12, 12, 13});
    addStop(p, 1.0, {100, 100, 104});
    fillWith(cr, p);
    circle(cr, cx, cy, r);
    p = cairo_pattern_create_radial(cx - r * 0.35, cy - r * 0.4, 0, cx, cy, r * 1.1);
    addStop(p, 0.0, {std::uint8_t(std::min(255, cap.r + 70)), std::uint8_t(std::min(255, cap.g + 70)),
                  std::uint8_t(std::min(255, cap.b + 70))});
    addStop(p, 0.55, cap);
    addStop(p, 1.0, {std::uint8_t(cap.r * 0.55), std::uint8_t(cap.g * 0.55), std::uint8_t(cap.b * 0.55)});
    fillWith(cr, p);
}

void adjustScrew(cairo_t* cr, double cx, double cy, double radius) {
    circle(cr, cx, cy, radius + 1.8);
    setColour(cr, {14, 14, 15});
    cairo_fill(cr);
    screw(cr, cx, cy, radius, 60);
}

void lampLens(cairo_t* cr, double cx, double cy, double r, Rgb colour, bool on) {
    circle(cr, cx, cy, r + 1.6);
    setColour(cr, {20, 20, 21});
    cairo_fill(cr);
    circle(cr, cx, cy, r);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, 0, cx, cy, r);
    if (on) {
        addStop(p, 0.0, {std::uint8_t(std::min(255, colour.r + 120)), std::uint8_t(std::min(255, colour.g + 120)),
                      std::uint8_t(std::min(255, colour.b + 120))});
        addStop(p, 0.5, colour);
        addStop(p, 1.0, {std::uint8_t(colour.r * 0.6), std::uint8_t(colour.g * 0.6), std::uint8_t(colour.b * 0.6)});
    } else {
        addStop(p, 0.0, {std::uint8_t(colour.r * 0.2 + 34), std::uint8_t(colour.g * 0.2 + 34),
                      std::uint8_t(colour.b * 0.2 + 34)});
        addStop(p, 1.0, {std::uint8_t(colour.r * 0.08 + 12), std::uint8_t(colour.g * 0.08 + 12),
                      std::uint8_t(colour.b * 0.08 + 12)});
    }
    fillWith(cr, p);
}

}  // namespace art
