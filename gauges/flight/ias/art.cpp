// The artwork of the airspeed indicator: a square-cased dial in hundreds of
// knots with the Mach window inside it, and the needle. Every mark is placed
// with the needle's own scale mapping (kCalibration about kPivot), which goes
// on past the last point at the last segment's rate up to kScaleEnd.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/toolkit.h"
#include "gauges/flight/ias/geometry.h"

namespace ias {

namespace {

constexpr art::Rgb kFace{12, 12, 12};
constexpr art::Rgb kWhite{240, 240, 236};
constexpr art::Rgb kCaption{196, 196, 192};
constexpr art::Rgb kRed{222, 36, 30};
constexpr art::Rgb kHubRim{78, 78, 82};
constexpr art::Rgb kHubCap{36, 36, 38};
constexpr art::Rgb kWindowEdge{70, 70, 74};
constexpr art::Rgb kWindowGapColour{8, 8, 8};

// Radii, out from the pivot. The calibration points lie at about 118..122,
// so the ticks end there.
constexpr double kBezelOuter = 143.0;
constexpr double kFaceRadius = 127.0;
constexpr double kTickOuter = 120.0;
constexpr double kLongTickInner = kTickOuter - 11.5;
constexpr double kShortTickInner = kTickOuter - 6.5;
constexpr double kNumeralEdge = kLongTickInner - 3.5;
constexpr double kLimitInner = kLongTickInner - 3.0;
constexpr double kLimitOuter = kFaceRadius - 0.5;
constexpr double kLongTickWidth = 2.6;
constexpr double kShortTickWidth = 1.6;
constexpr double kLimitWidth = 3.4;

// Tick spacing (knots): fine up to kFineEnd, wide beyond.
constexpr double kFineStep = 10.0, kFineLongStep = 50.0;
constexpr double kWideStep = 20.0, kWideLongStep = 100.0;

struct Numeral {
    double knots;
    const char* text;
};
constexpr Numeral kNumerals[] = {{50, ".5"}, {100, "1"}, {150, "1.5"}, {200, "2"},
                                 {300, "3"}, {400, "4"}, {500, "5"},   {600, "6"}};
constexpr art::Font kNumeralFont{21.5};
constexpr art::Font kUnitFont{11.5};
constexpr art::Font kMachFont{10.5};  // about 9.5 pixels at the panel's size
constexpr double kUnitBelowPivot = 58.0;
constexpr double kMachCaptionGap = 8.5;  // below the Mach window
constexpr double kWindowGap = 1.0, kWindowFrame = 1.3;

// The case: the plate's corners, the screws in them, the painted knob.
constexpr double kCaseCorner = 12.0;
constexpr double kScrewInset = 11.5;
constexpr double kScrewRadius = 4.6;
constexpr double kScrewSlots[] = {30, 115, -25, 70};
constexpr double kKnobDistance = 166.0;  // from the pivot, along the lower right diagonal
constexpr double kKnobRadius = 14.0;
constexpr double kKnobMark = kKnobRadius * 0.42;  // the index triangle's centre to its corners

// The needle, along +x on the pivot row (bitmap x): a broad bar from behind
// the pivot, a thin neck, then a lozenge whose point reaches into the ticks.
constexpr double kAxis = kNeedlePivot.y + 0.5;
constexpr double kPivotX = kNeedlePivot.x + 0.5;
constexpr double kTipReach = kTickOuter - 3.0;
constexpr double kTipX = kPivotX + kTipReach;
constexpr double kBarStart = 0.8, kBarEnd = kPivotX + 64.0, kBarHalf = 2.9;
constexpr double kNeckX = kPivotX + 74.0, kNeckHalf = 0.9;
constexpr double kLozengeStart = kPivotX + 83.0;
constexpr double kLozengeWidest = kPivotX + 98.0, kLozengeHalf = 4.3;
constexpr double kNeedleHubRadius = 6.2;
static_assert(kTipX < kNeedleSize.width, "the needle's tip must fit its bitmap");

const art::Scale& scale() {
    static const art::Scale s(kPivot, kCalibration, kCalibrationCount);
    return s;
}

void drawCase(cairo_t* cr, double cx, double cy) {
    const double W = kBackgroundSize.width, H = kBackgroundSize.height;
    art::squareCase(cr, 0, 0, W, H, kCaseCorner);
    const double corners[][2] = {{kScrewInset, kScrewInset},
                                 {W - kScrewInset, kScrewInset},
                                 {kScrewInset, H - kScrewInset},
                                 {W - kScrewInset, H - kScrewInset}};
    for (int i = 0; i < 4; ++i) art::screw(cr, corners[i][0], corners[i][1], kScrewRadius, kScrewSlots[i]);

    // The knob on the lower right, with its white index triangle.
    const double d = kKnobDistance / std::sqrt(2.0);
    const double kx = cx + d, ky = cy + d;
    art::knob(cr, kx, ky, kKnobRadius);
    const double s = kKnobMark, half = std::sqrt(3.0) / 2;
    cairo_move_to(cr, kx, ky - s);
    cairo_line_to(cr, kx + s * half, ky + s / 2);
    cairo_line_to(cr, kx - s * half, ky + s / 2);
    cairo_close_path(cr);
    art::setColour(cr, kWhite);
    cairo_fill(cr);

    art::bezel(cr, cx, cy, kBezelOuter, kFaceRadius);
    art::face(cr, cx, cy, kFaceRadius, kFace);
}

void drawScale(cairo_t* cr) {
    const art::Scale& sc = scale();
    art::ticks(cr, sc,
               {kScaleStart, kFineEnd, kFineStep, kShortTickInner, kTickOuter, kShortTickWidth, kWhite, kFineLongStep});
    art::ticks(cr, sc, {kScaleStart, kFineEnd, kFineLongStep, kLongTickInner, kTickOuter, kLongTickWidth, kWhite});
    art::ticks(cr, sc,
               {kFineEnd + kWideStep, kScaleEnd, kWideStep, kShortTickInner, kTickOuter, kShortTickWidth, kWhite,
                kWideLongStep});
    art::ticks(
        cr, sc,
        {kFineEnd + kWideLongStep, kScaleEnd, kWideLongStep, kLongTickInner, kTickOuter, kLongTickWidth, kWhite});
    art::radialLine(cr, sc, kLimitKnots, kLimitInner, kLimitOuter, kLimitWidth, kRed);
    for (const Numeral& n : kNumerals) art::label(cr, sc, n.knots, n.text, kNumeralEdge, kNumeralFont, kWhite);
}

// The Mach window: a frame round the box the host fills, a dark gap inside it.
void drawMachWindow(cairo_t* cr) {
    const double x = kMachBox.x, y = kMachBox.y, w = kMachBox.width, h = kMachBox.height;
    const double outer = kWindowGap + kWindowFrame;
    cairo_rectangle(cr, x - outer, y - outer, w + 2 * outer, h + 2 * outer);
    art::setColour(cr, kWindowEdge);
    cairo_fill(cr);
    cairo_rectangle(cr, x - kWindowGap, y - kWindowGap, w + 2 * kWindowGap, h + 2 * kWindowGap);
    art::setColour(cr, kWindowGapColour);
    cairo_fill(cr);
    art::caption(cr, x + w / 2, y + h + kMachCaptionGap, "MACH", kMachFont, kCaption);
}

void drawFace(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    const double cx = scale().cx(), cy = scale().cy();
    drawCase(cr, cx, cy);
    drawScale(cr);
    drawMachWindow(cr);
    art::caption(cr, cx, cy + kUnitBelowPivot, "KNOTS \u00D7 100", kUnitFont, kCaption);
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

void drawNeedle(std::vector<art::Piece>& out) {
    art::Canvas canvas(kNeedleSize.width, kNeedleSize.height);
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, kBarStart, kAxis - kBarHalf);
    cairo_line_to(cr, kBarEnd, kAxis - kBarHalf);
    cairo_line_to(cr, kNeckX, kAxis - kNeckHalf);
    cairo_line_to(cr, kLozengeStart, kAxis - kNeckHalf);
    cairo_line_to(cr, kLozengeWidest, kAxis - kLozengeHalf);
    cairo_line_to(cr, kTipX, kAxis);
    cairo_line_to(cr, kLozengeWidest, kAxis + kLozengeHalf);
    cairo_line_to(cr, kLozengeStart, kAxis + kNeckHalf);
    cairo_line_to(cr, kNeckX, kAxis + kNeckHalf);
    cairo_line_to(cr, kBarEnd, kAxis + kBarHalf);
    cairo_line_to(cr, kBarStart, kAxis + kBarHalf);
    cairo_close_path(cr);
    art::setColour(cr, kWhite);
    cairo_fill(cr);
    cairo_fill(cr);

    // The hub cap, shaded evenly round so it looks the same at every angle.
    cairo_arc(cr, kPivotX, kAxis, kNeedleHubRadius, 0, 2 * std::numbers::pi);
    art::setColour(cr, kHubRim);
    cairo_fill(cr);
    cairo_arc(cr, kPivotX, kAxis, kNeedleHubRadius - 1.2, 0, 2 * std::numbers::pi);
    art::setColour(cr, kHubCap);
    cairo_fill(cr);
    cairo_arc(cr, kPivotX, kAxis, 1.4, 0, 2 * std::numbers::pi);
    art::setColour(cr, kHubRim);
    cairo_fill(cr);
    out.push_back({kNeedleId, kNeedleSize, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

}  // namespace

void draw(std::vector<art::Piece>& out) {
    drawFace(out);
    drawNeedle(out);
}

JETPANEL_ART_SET("ias", draw);

}  // namespace ias
