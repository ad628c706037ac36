#include "art/dial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/dial_needle.h"

namespace art {

namespace {

namespace needle = jetpanel::dial_needle;

constexpr Rgb kWhite{240, 240, 236};
constexpr Rgb kCaption{200, 200, 196};
constexpr Rgb kPanelMatte{34, 34, 36};  // what the bezel edge meets
constexpr Rgb kNeedleMatte{14, 14, 14};
constexpr Rgb kWindowEdge{78, 78, 82};
constexpr Rgb kWindowGap{8, 8, 8};

// How far the needle's tip reaches from the pivot (both at pixel centres).
constexpr double kTipReach = (needle::kBarLastColumn + 1.0) - (needle::kPivot.x + 0.5);

// Radii, out from the pivot.
constexpr double kFaceRadius = 81.0;
constexpr double kTickOuter = kTipReach + 1.0;  // the tip ends inside the ticks
constexpr double kLongTickInner = kTickOuter - 9.5;
constexpr double kShortTickInner = kTickOuter - 5.0;
constexpr double kBandInner = kTickOuter - 4.0;
// Four and a half bitmap pixels (four at the panel's size) clear of the ticks.
constexpr double kNumeralEdge = kLongTickInner - 4.5;

constexpr Font kNumeralFont{15.0};
constexpr Font kTitleFont{12.0};
// At least 9 pixels at the panel's size (the face is drawn at 0.9 of it).
constexpr Font kUnitFont{10.5};

constexpr double kScrewInset = 9.5, kScrewRadius = 4.2;
constexpr double kWindowGapWidth = 1.0, kWindowFrame = 1.6;

void drawWindow(cairo_t* cr, const jetpanel::Box& b) {
    const double x = b.x, y = b.y, w = b.width, h = b.height;
    const double outer = kWindowGapWidth + kWindowFrame;
    // A frame lit at the lower right, as a window sunk into the face.
    cairo_rectangle(cr, x - outer, y - outer, w + 2 * outer, h + 2 * outer);
    cairo_pattern_t* p = cairo_pattern_create_linear(x, y, x + w * 0.25, y + h);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 0.09, 0.09, 0.10);
    cairo_pattern_add_color_stop_rgb(p, 1.0, kWindowEdge.r / 255.0, kWindowEdge.g / 255.0, kWindowEdge.b / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, x - kWindowGapWidth, y - kWindowGapWidth, w + 2 * kWindowGapWidth, h + 2 * kWindowGapWidth);
    setColour(cr, kWindowGap);
    cairo_fill(cr);
}

}  // namespace

Piece readoutDial(const ReadoutDial& d) {
    Canvas canvas(d.background.width, d.background.height);
    cairo_t* cr = canvas.cr();
    const Scale& scale = d.scale;
    const double cx = scale.cx(), cy = scale.cy();
    const double W = d.background.width, H = d.background.height;

    const double corners[][2] = {{kScrewInset, kScrewInset},
                                 {W - kScrewInset, kScrewInset},
                                 {kScrewInset, H - kScrewInset},
                                 {W - kScrewInset, H - kScrewInset}};
    const double slots[] = {40, 105, -25, 65};
    for (int i = 0; i < 4; ++i) screw(cr, corners[i][0], corners[i][1], kScrewRadius, slots[i]);

    const double rim = std::min({cx, cy, W - cx, H - cy});
    bezel(cr, cx, cy, rim, kFaceRadius);
    face(cr, cx, cy, kFaceRadius, d.face);

    for (const DialBand& b : d.bands)
        arcBand(cr, scale, b.from, b.to, b.wide ? kLongTickInner : kBandInner, kTickOuter, b.colour);

    ticks(cr, scale, {d.first, d.last, d.minorStep, kShortTickInner, kTickOuter, 1.3, kWhite, d.majorStep});
    ticks(cr, scale, {d.first, d.last, d.majorStep, kLongTickInner, kTickOuter, 2.2, kWhite});
    const int count = int(std::floor((d.last - d.first) / d.numeralStep + 1e-9));
    for (int i = 0; i <= count; ++i) {
        const double v = d.first + i * d.numeralStep;
        char text[16];
        std::snprintf(text, sizeof text, "%g", v / d.numeralUnit);
        label(cr, scale, v, text, kNumeralEdge, kNumeralFont, kWhite);
    }

    // Under the centre, within the circle that the needle's bar never enters.
    caption(cr, cx, cy + 9.0, d.title, kTitleFont, kCaption);
    caption(cr, cx, cy + 21.0, d.unit, kUnitFont, kCaption);
    drawWindow(cr, d.readout);

    return {d.id, d.background, palettise(canvas, kPanelMatte, Alpha::CutOut)};
}

Piece dialNeedle(u32 id) {
    Canvas canvas(needle::kSize.width, needle::kSize.height);
    cairo_t* cr = canvas.cr();
    const double axis = needle::kPivot.y + 0.5;
    const double base = needle::kBarFirstColumn, tip = needle::kBarLastColumn + 1.0;
    const double baseHalf = 1.8, tipHalf = 0.6;
    polygon(cr, {{base, axis - baseHalf},
                 {tip - 0.5, axis - tipHalf},
                 {tip, axis},
                 {tip - 0.5, axis + tipHalf},
                 {base, axis + baseHalf}});
    fill(cr, kWhite);
    return {id, needle::kSize, palettise(canvas, kNeedleMatte, Alpha::CutOut)};
}

}  // namespace art
