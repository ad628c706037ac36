// The artwork of the voltmeter and the hydraulic pressure gauge. Each face
// is centred on kFaceCentre, the pivot seen from the shifted root, and every
// mark is placed with the needle's own scale mapping about that centre (the
// calibration points shifted the same way, so their directions are the
// needle's).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "art/artset.h"
#include "gauges/systems/dial/geometry.h"

namespace dial {

namespace {

constexpr double kPi = std::numbers::pi;

constexpr art::Rgb kPanelMatte{34, 34, 36};  // what the bezel's edge meets

// The calibration of d in background bitmap pixels.
art::Scale faceScale(const Dial& d) {
    CalibrationPoint shifted[4];
    for (int i = 0; i < 4; ++i)
        shifted[i] = {{d.calibration[i].point.x - kRootPosition.x, d.calibration[i].point.y - kRootPosition.y},
                      d.calibration[i].value};
    return art::Scale(kFaceCentre, shifted, 4);
}

// Where the needle's drawn part begins and its tip ends, from the pivot
// pixel's centre.
constexpr double tipReachOf(const Needle& n) { return (n.tipColumn + 1.0) - (n.pivot.x + 0.5); }
constexpr double baseReachOf(const Needle& n) { return n.firstColumn - (n.pivot.x + 0.5); }

// A repeatable sequence in [0, 1) for the worn finish.
struct Grain {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    }
};

// ---- voltmeter ----

constexpr art::Rgb kVoltFace{12, 12, 12};
constexpr art::Rgb kVoltSector{112, 114, 116};
constexpr art::Rgb kWhite{240, 240, 236};
constexpr art::Rgb kRed{214, 38, 32};
constexpr art::Rgb kHubRim{86, 86, 90};
constexpr art::Rgb kHubCap{30, 30, 32};

constexpr double kVoltBezelOuter = 141.0;
constexpr double kVoltFaceRadius = 124.0;
// The arrow ends inside the ticks; the red bands lie outside them and the
// numerals outside the bands.
constexpr double kVoltTickInner = tipReachOf(kVolts.needle) - 2.0;
constexpr double kVoltLongOuter = kVoltTickInner + 15.0;
constexpr double kVoltShortOuter = kVoltTickInner + 9.0;
constexpr double kVoltArcInner = kVoltLongOuter + 1.5;
constexpr double kVoltArcOuter = kVoltArcInner + 6.0;
constexpr double kVoltNumeralEdge = kVoltFaceRadius - 7.0;
constexpr double kVoltSectorMargin = 11.0;  // degrees kept clear of the scale's ends
constexpr double kVoltHubRadius = 9.0;
constexpr art::Font kVoltNumeralFont{25.0};
constexpr art::Font kVoltUnitFont{22.0};
constexpr double kVoltUnitBelow = 44.0;

// A light grey bezel: a satin ring lit from the upper left, a dark seam to the face.
void greyBezel(cairo_t* cr, double cx, double cy, double outer, double inner) {
    art::disc(cr, cx, cy, outer);
    art::fill(cr, {40, 40, 42});
    const double d = outer * std::numbers::sqrt2 / 2;
    art::disc(cr, cx, cy, outer - 1.2);
    art::linearFill(cr, cx - d, cy - d, cx + d, cy + d,
                    {{0.0, {214, 214, 219}}, {0.5, {148, 148, 156}}, {1.0, {84, 84, 89}}});
    // The inner wall, in shadow at the top.
    art::disc(cr, cx, cy, inner + (outer - inner) * 0.4);
    art::linearFill(cr, cx - d, cy - d, cx + d, cy + d, {{0.0, {66, 66, 71}}, {1.0, {158, 158, 163}}});
    art::disc(cr, cx, cy, inner + 0.8);
    art::fill(cr, {10, 10, 10});
}

void drawVoltFace(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    const art::Scale sc = faceScale(kVolts);
    const double cx = sc.cx(), cy = sc.cy();

    greyBezel(cr, cx, cy, kVoltBezelOuter, kVoltFaceRadius);
    art::face(cr, cx, cy, kVoltFaceRadius, kVoltFace);

    // The grey sector in the unused right-hand side, from past 35 round to before 0.
    const double a0 = (sc.angle(kVoltScaleEnd) + kVoltSectorMargin) * kPi / 180;
    const double a1 = (sc.angle(0) + 360 - kVoltSectorMargin) * kPi / 180;
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, kVoltFaceRadius, a0, a1);
    cairo_close_path(cr);
    art::setColour(cr, kVoltSector);
    cairo_fill(cr);

    for (const Arc& a : kVoltRedArcs) art::arcBand(cr, sc, a.from, a.to, kVoltArcInner, kVoltArcOuter, kRed);
    art::ticks(cr, sc, {0, kVoltScaleEnd, 1, kVoltTickInner, kVoltShortOuter, 1.6, kWhite, 5});
    art::ticks(cr, sc, {0, kVoltScaleEnd, 5, kVoltTickInner, kVoltLongOuter, 2.8, kWhite});
    for (double v : kVoltNumerals) {
        char text[16];  // room for any double %g writes: "-1.23457e+308"
        std::snprintf(text, sizeof text, "%g", v);
        art::label(cr, sc, v, text, kVoltNumeralEdge, kVoltNumeralFont, kWhite);
    }
    art::caption(cr, cx, cy + kVoltUnitBelow, "V", kVoltUnitFont, kWhite);

    // The hub the arrow turns on.
    art::disc(cr, cx, cy, kVoltHubRadius);
    art::setColour(cr, kHubRim);
    cairo_fill(cr);
    art::disc(cr, cx, cy, kVoltHubRadius - 2.0);
    art::setColour(cr, kHubCap);
    cairo_fill(cr);

    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, kPanelMatte, art::Alpha::CutOut)});
}

// A broad white arrow along the pivot row: a shaft from a round tail on the
// pivot widening to the head, which fills the bitmap's height.
void drawVoltNeedle(std::vector<art::Piece>& out) {
    const Needle& n = kVolts.needle;
    art::Canvas canvas(n.size.width, n.size.height);
    cairo_t* cr = canvas.cr();
    const double axis = n.pivot.y + 0.5, px = n.pivot.x + 0.5;
    const double tail = px;  // the tail's round end touches the bitmap's left edge
    const double tip = n.tipColumn + 1.0;
    const double headBase = tip - 25.0, headHalf = n.size.height / 2.0 - 0.2;
    const double shaftStart = tail * 0.9, shaftEnd = 6.5;
    cairo_move_to(cr, px, axis - shaftStart);
    cairo_line_to(cr, headBase, axis - shaftEnd);
    cairo_line_to(cr, headBase, axis - headHalf);
    cairo_line_to(cr, tip, axis);
    cairo_line_to(cr, headBase, axis + headHalf);
    cairo_line_to(cr, headBase, axis + shaftEnd);
    cairo_line_to(cr, px, axis + shaftStart);
    cairo_arc(cr, px, axis, shaftStart, kPi / 2, 3 * kPi / 2);
    cairo_close_path(cr);
    art::setColour(cr, kWhite);
    cairo_fill(cr);
    out.push_back({kNeedleId, n.size, art::palettise(canvas, kVoltFace, art::Alpha::CutOut)});
}

// ---- hydraulic pressure ----

constexpr art::Rgb kGreen{26, 54, 38};
constexpr art::Rgb kOldWhite{232, 230, 214};
constexpr art::Rgb kHydHub{52, 56, 52};

constexpr double kHydBezelOuter = 141.0;
constexpr double kHydFaceRadius = 126.0;
// The needle's point reaches into the long ticks; numerals inside the ring.
constexpr double kHydLongInner = tipReachOf(kHydraulic.needle) - 3.0;
constexpr double kHydTickOuter = kHydLongInner + 15.0;
constexpr double kHydShortInner = kHydTickOuter - 7.0;
constexpr double kHydNumeralEdge = kHydLongInner - 4.0;
constexpr double kHydHubRadius = baseReachOf(kHydraulic.needle) - 1.0;
constexpr art::Font kHydNumeralFont{24.0};
// About 9 pixels at the panel's size (the face is drawn at 0.46 of it).
constexpr art::Font kHydCaptionFont{19.5};
constexpr double kHydPsiBelow = 55.0, kHydThousandsBelow = 79.0;

// A dark bezel that has seen years of service: the standard lip, then fine
// scuffs along it.
void wornBezel(cairo_t* cr, double cx, double cy, double outer, double inner, Grain& g) {
    art::bezel(cr, cx, cy, outer, inner);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 90; ++i) {
        const double a = g.next() * 2 * kPi, len = 0.05 + g.next() * 0.12;
        const double r = inner + 2.0 + g.next() * (outer - inner - 4.0);
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, r, a, a + len);
        cairo_set_line_width(cr, 0.5 + g.next() * 0.6);
        art::setColour(cr, {190, 190, 186}, 0.10 + g.next() * 0.22);
        cairo_stroke(cr);
    }
}

// A green face faded unevenly: soft lighter and darker patches.
void wornFace(cairo_t* cr, double cx, double cy, double radius, Grain& g) {
    art::face(cr, cx, cy, radius, kGreen);
    cairo_save(cr);
    art::disc(cr, cx, cy, radius);
    cairo_clip(cr);
    for (int i = 0; i < 60; ++i) {
        const double a = g.next() * 2 * kPi, r = std::sqrt(g.next()) * radius;
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        const double size = 8.0 + g.next() * 30.0;
        cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, size);
        const bool light = g.next() < 0.55;
        const double alpha = 0.05 + g.next() * 0.08;
        const double v = light ? 0.45 : 0.02;
        cairo_pattern_add_color_stop_rgba(p, 0, v * 0.9, v, v * 0.85, alpha);
        cairo_pattern_add_color_stop_rgba(p, 1, v * 0.9, v, v * 0.85, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    }
    cairo_restore(cr);
}

void drawHydraulicFace(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    const art::Scale sc = faceScale(kHydraulic);
    const double cx = sc.cx(), cy = sc.cy();
    Grain grain{0x4A1D};

    wornBezel(cr, cx, cy, kHydBezelOuter, kHydFaceRadius, grain);
    wornFace(cr, cx, cy, kHydFaceRadius, grain);

    // Ticks every 100 psi, long every 500, heavier at every 1000.
    const double end = kHydraulicScaleEndPsi * kRawPerPsi;
    const double step = 100 * kRawPerPsi;
    art::ticks(cr, sc, {0, end, step, kHydShortInner, kHydTickOuter, 1.5, kOldWhite, 5 * step});
    art::ticks(cr, sc, {0, end, 5 * step, kHydLongInner + 3.0, kHydTickOuter, 2.2, kOldWhite, 10 * step});
    art::ticks(cr, sc, {0, end, 10 * step, kHydLongInner, kHydTickOuter, 3.2, kOldWhite});
    art::radialLine(cr, sc, end, kHydLongInner, kHydTickOuter, 3.2, kOldWhite);
    const struct {
        double psi;
        const char* text;
    } numerals[] = {{0, "0"}, {1000, "1"}, {2000, "2"}, {3000, "3"}, {4000, "4"}, {4500, "4.5"}};
    for (const auto& n : numerals)
        art::label(cr, sc, n.psi * kRawPerPsi, n.text, kHydNumeralEdge, kHydNumeralFont, kOldWhite);
    art::caption(cr, cx, cy + kHydPsiBelow, "PSI", kHydCaptionFont, kOldWhite);
    art::caption(cr, cx, cy + kHydThousandsBelow, "x1000", kHydCaptionFont, kOldWhite);

    // The hub hides the needle's root; its bar starts at the hub's edge.
    art::hub(cr, cx, cy, kHydHubRadius, kHydHub);

    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, kPanelMatte, art::Alpha::CutOut)});
}

// A white tapered bar along the pivot row, pointed at the tip.
void drawHydraulicNeedle(std::vector<art::Piece>& out) {
    const Needle& n = kHydraulic.needle;
    art::Canvas canvas(n.size.width, n.size.height);
    cairo_t* cr = canvas.cr();
    const double axis = n.pivot.y + 0.5;
    const double base = n.firstColumn, tip = n.tipColumn + 1.0;
    const double baseHalf = 2.8, neckHalf = 1.6;
    cairo_move_to(cr, base, axis - baseHalf);
    cairo_line_to(cr, tip - 7.0, axis - neckHalf);
    cairo_line_to(cr, tip, axis);
    cairo_line_to(cr, tip - 7.0, axis + neckHalf);
    cairo_line_to(cr, base, axis + baseHalf);
    cairo_close_path(cr);
    art::setColour(cr, kOldWhite);
    cairo_fill(cr);
    out.push_back({kNeedleId, n.size, art::palettise(canvas, kGreen, art::Alpha::CutOut)});
}

}  // namespace

void drawVolts(std::vector<art::Piece>& out) {
    drawVoltFace(out);
    drawVoltNeedle(out);
}

void drawHydraulic(std::vector<art::Piece>& out) {
    drawHydraulicFace(out);
    drawHydraulicNeedle(out);
}

}  // namespace dial

JETPANEL_ART_SET("volt", dial::drawVolts);
JETPANEL_ART_SET("hydraulic", dial::drawHydraulic);
