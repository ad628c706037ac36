// The parts of a round or square-cased instrument: bezels, screws, faces,
// hubs, scale marks, numerals, captions, cases and knobs.
#include "art/toolkit.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <stdexcept>

namespace art {

namespace {

void addStop(cairo_pattern_t* p, double at, Rgb c, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A gradient along the light direction (upper left to lower right) across a
// circle of radius r.
cairo_pattern_t* diagonal(double cx, double cy, double r) {
    const double d = r * std::numbers::sqrt2 / 2;
    return cairo_pattern_create_linear(cx - d, cy - d, cx + d, cy + d);
}

// Fontconfig falls back to any font silently; the artwork must not change
// with what happens to be installed.
void requireFamily(const char* family) {
    static std::set<std::string> checked;
    if (checked.count(family)) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    FcChar8* name = nullptr;
    for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        found = found || FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (!found) throw std::runtime_error(std::string("font '") + family + "' is not installed");
    checked.insert(family);
}

void selectFont(cairo_t* cr, const Font& font) {
    requireFamily(font.family);
    cairo_select_font_face(cr, font.family, CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
}

void showCentred(cairo_t* cr, double x, double y, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - (e.x_bearing + e.width / 2), y - (e.y_bearing + e.height / 2));
    cairo_show_text(cr, text.c_str());
    cairo_new_path(cr);
}

}  // namespace

void releaseCaches() {
    cairo_debug_reset_static_data();
    FcFini();
}

void setColour(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void bezel(cairo_t* cr, double cx, double cy, double outer, double inner) {
    const double lip = inner + (outer - inner) * 0.45;  // where the lip meets the wall

    // Dark outer edge.
    disc(cr, cx, cy, outer);
    setColour(cr, {18, 18, 19});
    cairo_fill(cr);

    // The lip, lit from the upper left.
    disc(cr, cx, cy, outer - 0.9);
    cairo_pattern_t* p = diagonal(cx, cy, outer);
    addStop(p, 0.0, {150, 150, 156});
    addStop(p, 0.35, {92, 92, 97});
    addStop(p, 0.7, {50, 50, 53});
    addStop(p, 1.0, {30, 30, 32});
    fillWith(cr, p);

    // A soft highlight along the crown of the lip, upper left.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, (outer - 0.9 + lip) / 2, radians(180), radians(270));
    cairo_set_line_width(cr, 1.0);
    cairo_pattern_t* h = cairo_pattern_create_linear(cx - outer, cy, cx, cy - outer);
    addStop(h, 0.0, {255, 255, 255}, 0.0);
    addStop(h, 0.5, {255, 255, 255}, 0.28);
    addStop(h, 1.0, {255, 255, 255}, 0.0);
    cairo_set_source(cr, h);
    cairo_stroke(cr);
    cairo_pattern_destroy(h);

    // The wall down to the face, in shadow at the top, lit at the bottom.
    disc(cr, cx, cy, lip);
    p = diagonal(cx, cy, lip);
    addStop(p, 0.0, {22, 22, 24});
    addStop(p, 0.6, {40, 40, 43});
    addStop(p, 1.0, {84, 84, 88});
    fillWith(cr, p);

    // The seam where the face sits in the case.
    disc(cr, cx, cy, inner + 0.7);
    setColour(cr, {8, 8, 8});
    cairo_fill(cr);
}

void screw(cairo_t* cr, double x, double y, double radius, double slotDegrees) {
    // Countersink: dark ring, lit on the lower right.
    disc(cr, x, y, radius + 1.0);
    cairo_pattern_t* p = diagonal(x, y, radius + 1.0);
    addStop(p, 0.0, {20, 20, 21});
    addStop(p, 1.0, {96, 96, 100});
    fillWith(cr, p);

    // Domed head.
    disc(cr, x, y, radius);
    p = cairo_pattern_create_radial(x - radius * 0.35, y - radius * 0.35, 0, x, y, radius * 1.2);
    addStop(p, 0.0, {205, 205, 210});
    addStop(p, 0.45, {128, 128, 134});
    addStop(p, 1.0, {46, 46, 50});
    fillWith(cr, p);

    // Slot, with its lit lower edge.
    const double a = radians(slotDegrees);
    const double dx = std::cos(a) * radius * 0.82, dy = std::sin(a) * radius * 0.82;
    const double nx = -std::sin(a), ny = std::cos(a);
    const double w = radius * 0.34;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, w * 0.6);
    const double side = (nx + ny) > 0 ? 1.0 : -1.0;  // toward the lower right
    cairo_move_to(cr, x - dx + side * nx * w * 0.6, y - dy + side * ny * w * 0.6);
    cairo_line_to(cr, x + dx + side * nx * w * 0.6, y + dy + side * ny * w * 0.6);
    setColour(cr, {225, 225, 230}, 0.45);
    cairo_stroke(cr);
    cairo_set_line_width(cr, w);
    cairo_move_to(cr, x - dx, y - dy);
    cairo_line_to(cr, x + dx, y + dy);
    setColour(cr, {24, 24, 26});
    cairo_stroke(cr);
}

void face(cairo_t* cr, double cx, double cy, double radius, Rgb colour) {
    disc(cr, cx, cy, radius);
    setColour(cr, colour);
    cairo_fill(cr);
}

void hub(cairo_t* cr, double cx, double cy, double radius, Rgb colour) {
    auto shade = [&](int d) {
        auto f = [d](std::uint8_t v) { return std::uint8_t(std::clamp(int(v) + d, 0, 255)); };
        return Rgb{f(colour.r), f(colour.g), f(colour.b)};
    };
    // A flat cap with a chamfered edge, lit from the upper left.
    disc(cr, cx, cy, radius);
    cairo_pattern_t* p = diagonal(cx, cy, radius);
    addStop(p, 0.0, shade(45));
    addStop(p, 0.5, shade(5));
    addStop(p, 1.0, shade(-35));
    fillWith(cr, p);
    disc(cr, cx, cy, radius - 1.6);
    p = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, 0, cx, cy, radius * 1.2);
    addStop(p, 0.0, shade(12));
    addStop(p, 1.0, shade(-12));
    fillWith(cr, p);
}

void ticks(cairo_t* cr, const Scale& scale, const Ticks& t) {
    const int count = int(std::floor((t.to - t.from) / t.step + 1e-9));
    for (int i = 0; i <= count; ++i) {
        const double v = t.from + i * t.step;
        if (t.skipEvery > 0) {
            const double q = v / t.skipEvery;
            if (std::abs(q - std::round(q)) < 1e-9) continue;
        }
        radialLine(cr, scale, v, t.inner, t.outer, t.width, t.colour);
    }
}

void radialLine(cairo_t* cr, const Scale& scale, double value, double inner, double outer, double width, Rgb colour,
                double offset) {
    const double a = radians(scale.angle(value));
    const double ux = std::cos(a), uy = std::sin(a);
    const double nx = -uy, ny = ux;  // toward increasing angle
    const double cx = scale.cx() + nx * offset, cy = scale.cy() + ny * offset;
    const double h = width / 2;
    cairo_move_to(cr, cx + ux * inner - nx * h, cy + uy * inner - ny * h);
    cairo_line_to(cr, cx + ux * outer - nx * h, cy + uy * outer - ny * h);
    cairo_line_to(cr, cx + ux * outer + nx * h, cy + uy * outer + ny * h);
    cairo_line_to(cr, cx + ux * inner + nx * h, cy + uy * inner + ny * h);
    cairo_close_path(cr);
    setColour(cr, colour);
    cairo_fill(cr);
}

void arcBand(cairo_t* cr, const Scale& scale, double from, double to, double inner, double outer, Rgb colour) {
    double a0 = radians(scale.angle(from)), a1 = radians(scale.angle(to));
    if (a1 < a0) std::swap(a0, a1);
    cairo_new_path(cr);
    cairo_arc(cr, scale.cx(), scale.cy(), outer, a0, a1);
    cairo_arc_negative(cr, scale.cx(), scale.cy(), inner, a1, a0);
    cairo_close_path(cr);
    setColour(cr, colour);
    cairo_fill(cr);
}

// The distance from the pivot, along angle a, of the centre of a w by h box
// whose farthest corner lies on radius edge: the whole box is inside that
// circle, so it stays clear of every tick that starts outside it (a box whose
// facing side touched the circle would poke its corners across it).
static double radiusWithin(double a, double w, double h, double edge) {
    const double b = std::abs(w / 2 * std::cos(a)) + std::abs(h / 2 * std::sin(a));
    const double c = (w * w + h * h) / 4 - edge * edge;
    const double d = b * b - c;
    return d > 0 ? std::max(0.0, std::sqrt(d) - b) : 0.0;
}

void numerals(cairo_t* cr, const Scale& scale, double from, double to, double step, double edge, const Font& font,
              Rgb colour) {
    selectFont(cr, font);
    setColour(cr, colour);
    const int count = int(std::floor((to - from) / step + 1e-9));
    for (int i = 0; i <= count; ++i) {
        const double v = from + i * step;
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text, &e);
        const double a = radians(scale.angle(v));
        const double r = radiusWithin(a, e.width, e.height, edge);
        showCentred(cr, scale.cx() + r * std::cos(a), scale.cy() + r * std::sin(a), text);
    }
}

void caption(cairo_t* cr, double x, double y, const std::string& text, const Font& font, Rgb colour) {
    selectFont(cr, font);
    setColour(cr, colour);
    showCentred(cr, x, y, text);
}

// ---------------------------------------------------------------------------
// Square-cased instruments

void squareCase(cairo_t* cr, double x, double y, double width, double height, double corner) {
    auto rounded = [&](double inset) {
        const double l = x + inset, t = y + inset, r = x + width - inset, b = y + height - inset;
        const double c = std::max(0.0, corner - inset);
        cairo_new_sub_path(cr);
        cairo_arc(cr, r - c, t + c, c, radians(-90), 0);
        cairo_arc(cr, r - c, b - c, c, 0, radians(90));
        cairo_arc(cr, l + c, b - c, c, radians(90), radians(180));
        cairo_arc(cr, l + c, t + c, c, radians(180), radians(270));
        cairo_close_path(cr);
    };
    const double cx = x + width / 2, cy = y + height / 2, d = std::max(width, height) / 2;
    // The bevel: light along the upper left edges, dark along the lower right.
    rounded(0);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - d, cy - d, cx + d, cy + d);
    addStop(p, 0.0, {112, 112, 116});
    addStop(p, 0.5, {56, 56, 59});
    addStop(p, 1.0, {20, 20, 21});
    fillWith(cr, p);
    // The plate, a faint sheen across it.
    rounded(1.6);
    p = cairo_pattern_create_linear(cx - d, cy - d, cx + d, cy + d);
    addStop(p, 0.0, {58, 58, 61});
    addStop(p, 0.5, {44, 44, 47});
    addStop(p, 1.0, {34, 34, 36});
    fillWith(cr, p);
}

void knob(cairo_t* cr, double cx, double cy, double radius) {
    // Shadow on the case, then the knurled rim and the domed front.
    disc(cr, cx + 0.8, cy + 1.2, radius + 0.6);
    setColour(cr, {12, 12, 12}, 0.55);
    cairo_fill(cr);
    disc(cr, cx, cy, radius);
    cairo_pattern_t* p = diagonal(cx, cy, radius);
    addStop(p, 0.0, {120, 120, 124});
    addStop(p, 1.0, {26, 26, 28});
    fillWith(cr, p);
    const int grooves = std::max(12, int(radius * 2.2));
    cairo_set_line_width(cr, std::max(0.5, radius * 0.06));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < grooves; ++i) {
        const double a = 2 * kPi * i / grooves;
        cairo_move_to(cr, cx + std::cos(a) * radius * 0.8, cy + std::sin(a) * radius * 0.8);
        cairo_line_to(cr, cx + std::cos(a) * radius, cy + std::sin(a) * radius);
    }
    setColour(cr, {14, 14, 15}, 0.7);
    cairo_stroke(cr);
    disc(cr, cx, cy, radius * 0.76);
    p = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, 0, cx, cy, radius);
    addStop(p, 0.0, {96, 96, 100});
    addStop(p, 0.6, {54, 54, 57});
    addStop(p, 1.0, {30, 30, 32});
    fillWith(cr, p);
}

void label(cairo_t* cr, const Scale& scale, double value, const std::string& text, double edge, const Font& font,
           Rgb colour) {
    selectFont(cr, font);
    setColour(cr, colour);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    const double a = radians(scale.angle(value));
    const double r = radiusWithin(a, e.width, e.height, edge);
    showCentred(cr, scale.cx() + r * std::cos(a), scale.cy() + r * std::sin(a), text);
}

}  // namespace art
