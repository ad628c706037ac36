// The artwork of the fuel flow gauge: the square-cased dial in hundreds of
// pounds per hour with its centre cap, the drum window and the test button
// in its hexagonal bezel; the pressed button; the needle; the four drum
// strips and their window masks. Every mark is placed by the needle's own
// calibration, beside the pivot by as much as the needle's bar lies beside
// its pivot row, and every drum digit is centred in its cell.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/counter.h"
#include "art/toolkit.h"
#include "gauges/engine/fuelflow/geometry.h"

namespace fuelflow {

namespace {

constexpr double kPi = std::numbers::pi;

constexpr art::Rgb kFace{14, 14, 14};
constexpr art::Rgb kWhite{240, 240, 236};
constexpr art::Rgb kCaption{200, 200, 196};
constexpr art::Rgb kCap{66, 66, 70};
constexpr art::Rgb kPlate{44, 44, 47};
constexpr art::Rgb kPlateLight{96, 96, 101};
constexpr art::Rgb kPlateDark{20, 20, 21};
constexpr art::Rgb kOpening{10, 10, 10};
constexpr art::Rgb kDrumBlack{14, 14, 14};
constexpr art::Rgb kHatchRed{210, 36, 30};
constexpr art::Rgb kHatchWhite{236, 236, 230};

// The needle's bar lies this far beside the line through the pivot
// (negative: the counter-clockwise side), so the marks do too.
constexpr double kBarSide = kNeedleBarRow - kNeedlePivot.y;
constexpr double kTipReach = (kNeedleBarLastColumn + 1.0) - (kNeedlePivot.x + 0.5);
constexpr double kBarStart = kNeedleBarFirstColumn - (kNeedlePivot.x + 0.5);

// Radii, out from the pivot.
constexpr double kBezelOuter = 91.5;
constexpr double kFaceRadius = 79.0;
constexpr double kTickOuter = 77.0;
constexpr double kLongTickInner = kTipReach - 3.5;  // the tip reaches into the long ticks
constexpr double kShortTickInner = kTipReach + 1.0;
// Four and a half bitmap pixels (three at the panel's size) clear of the ticks.
constexpr double kNumeralEdge = kLongTickInner - 4.5;
constexpr double kCapRadius = kBarStart - 2.5;  // the bar comes out from under the cap
constexpr art::Font kNumeralFont{15.0};
// The captions are at least 7.5 pixels at the panel's size (the face is
// drawn at 0.73 of it); the cap's two lines fit inside its rim.
constexpr art::Font kCapFont{10.5};
constexpr art::Font kUsedFont{11.0};

constexpr double kCaseCorner = 10.0;
constexpr double kScrewInset = 9.5, kScrewRadius = 4.2;
constexpr double kKnobX = 178.0, kKnobY = 172.0, kKnobRadius = 12.0;

// The drum window: a raised plate round the four openings.
constexpr double kPlateMargin = 3.0, kFrameLip = 1.2;
constexpr art::Plate kCounterPlate{kPlate, kPlateLight, kPlateDark, 0.8};
constexpr double kUsedBelowWindow = 9.5;

// The test button: the hexagon's inset lip and the recess round the button.
constexpr double kHexLip = 3.0;
constexpr double kRecess = kButtonRadius + 2.2;
constexpr art::Font kButtonFont{11.0};

constexpr art::Font kDrumFont{19.0};
constexpr double kHatchStripe = 3.0;

const art::Scale& scale() {
    static const art::Scale s(kPivot, kCalibration, int(std::size(kCalibration)));
    return s;
}

void drawScale(cairo_t* cr) {
    const art::Scale& sc = scale();
    for (double v = 0; v <= kScaleEnd + 1e-9; v += kTickStep) {
        const bool major = std::fmod(v, kNumeralStep) == 0;
        art::radialLine(cr, sc, v, major ? kLongTickInner : kShortTickInner, kTickOuter, major ? 2.4 : 1.5, kWhite,
                        kBarSide);
    }
    for (double v = 0; v <= kScaleEnd; v += kNumeralStep)
        art::label(cr, sc, v, std::to_string(int(v / kNumeralUnit)), kNumeralEdge, kNumeralFont, kWhite);
}

void drawCap(cairo_t* cr) {
    const double cx = scale().cx(), cy = scale().cy();
    // A soft shadow on the face, then the raised cap.
    cairo_new_path(cr);
    cairo_arc(cr, cx + 1.0, cy + 1.5, kCapRadius + 0.8, 0, 2 * kPi);
    art::setColour(cr, {4, 4, 4}, 0.6);
    cairo_fill(cr);
    art::hub(cr, cx, cy, kCapRadius, kCap);
    art::caption(cr, cx, cy - 8.0, "FUEL FLOW", kCapFont, kWhite);
    art::caption(cr, cx, cy + 6.0, "PPH \u00D7 100", kCapFont, kCaption);
}

void drawDrumWindow(cairo_t* cr) {
    const double x0 = kDrums[0].position.x - kPlateMargin;
    const double x1 = kDrums[3].position.x + kWindowSize.width + kPlateMargin;
    const double y0 = kDrums[0].position.y - kPlateMargin;
    const double y1 = kDrums[0].position.y + kWindowSize.height + kPlateMargin;
    art::raisedPlate(cr, x0, y0, x1, y1, kCounterPlate);
    for (const Drum& d : kDrums)
        art::sunkWindow(cr, d.position.x, d.position.y, kWindowSize.width, kWindowSize.height, kFrameLip, kCounterPlate,
                        kOpening);
    art::caption(cr, (x0 + x1) / 2, y1 + kUsedBelowWindow, "FUEL USED Lb", kUsedFont, kCaption);
}

void hexagon(cairo_t* cr, double x, double y, double w, double h, double inset) {
    const double l = x + inset, r = x + w - inset, t = y + inset, b = y + h - inset;
    const double q = (w - 2 * inset) / 4, my = y + h / 2;
    cairo_move_to(cr, l, my);
    cairo_line_to(cr, l + q, t);
    cairo_line_to(cr, r - q, t);
    cairo_line_to(cr, r, my);
    cairo_line_to(cr, r - q, b);
    cairo_line_to(cr, l + q, b);
    cairo_close_path(cr);
}

// The button in its hexagonal bezel with the box's top-left at (x, y).
// Released, its round centre is domed and lit from the upper left; pressed,
// it is sunk in and lit from the lower right.
void drawButton(cairo_t* cr, double x, double y, bool pressed) {
    const double w = kButtonBox.width, h = kButtonBox.height;
    const double cx = x + w / 2, cy = y + h / 2;
    hexagon(cr, x, y, w, h, 0.5);
    art::linearFill(cr, x, y, x + w, y + h, {{0, {150, 150, 156}}, {1, {26, 26, 28}}});
    hexagon(cr, x, y, w, h, 0.5 + kHexLip);
    art::linearFill(cr, x, y, x + w, y + h, {{0, {36, 36, 38}}, {1, {70, 70, 74}}});

    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, kRecess, 0, 2 * kPi);
    art::linearFill(cr, cx - kRecess, cy - kRecess, cx + kRecess, cy + kRecess, {{0, {12, 12, 12}}, {1, {92, 92, 96}}});

    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, kButtonRadius, 0, 2 * kPi);
    const double lit = pressed ? 0.35 : -0.35;
    cairo_pattern_t* p = cairo_pattern_create_radial(cx + lit * kButtonRadius, cy + lit * kButtonRadius, 0, cx, cy,
                                                     kButtonRadius * 1.25);
    const art::Rgb top = pressed ? art::Rgb{92, 92, 96} : art::Rgb{196, 196, 202};
    const art::Rgb mid = pressed ? art::Rgb{50, 50, 53} : art::Rgb{118, 118, 124};
    const art::Rgb edge = pressed ? art::Rgb{24, 24, 26} : art::Rgb{52, 52, 56};
    cairo_pattern_add_color_stop_rgb(p, 0.0, top.r / 255.0, top.g / 255.0, top.b / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 0.5, mid.r / 255.0, mid.g / 255.0, mid.b / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1.0, edge.r / 255.0, edge.g / 255.0, edge.b / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    art::caption(cr, cx, cy, "TEST", kButtonFont, pressed ? art::Rgb{180, 180, 176} : art::Rgb{24, 24, 26});
}

void drawFace(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    const double W = kBackgroundSize.width, H = kBackgroundSize.height;
    const double cx = scale().cx(), cy = scale().cy();
    art::squareCase(cr, 0, 0, W, H, kCaseCorner);
    const double screws[][3] = {{kScrewInset, kScrewInset, 35},
                                {W - kScrewInset, kScrewInset, 110},
                                {kScrewInset, H - kScrewInset, -20},
                                {W - kScrewInset, H - kScrewInset, 70}};
    for (const auto& s : screws) art::screw(cr, s[0], s[1], kScrewRadius, s[2]);
    art::knob(cr, kKnobX, kKnobY, kKnobRadius);
    art::bezel(cr, cx, cy, kBezelOuter, kFaceRadius);
    art::face(cr, cx, cy, kFaceRadius, kFace);
    drawScale(cr);
    drawCap(cr);
    drawDrumWindow(cr);
    drawButton(cr, kButtonBox.x, kButtonBox.y, false);
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

void drawPressedButton(std::vector<art::Piece>& out) {
    art::Canvas canvas(kButtonBox.width, kButtonBox.height);
    drawButton(canvas.cr(), 0, 0, true);
    out.push_back({kPressedButtonId, kButtonBox.size(), art::palettise(canvas, kPlate, art::Alpha::CutOut)});
}

// A white bar along row kNeedleBarRow, tapering to its point at the right.
void drawNeedle(std::vector<art::Piece>& out) {
    art::Canvas canvas(kNeedleSize.width, kNeedleSize.height);
    cairo_t* cr = canvas.cr();
    const double axis = kNeedleBarRow + 0.5;
    const double base = kNeedleBarFirstColumn, tip = kNeedleBarLastColumn + 1.0;
    const double baseHalf = 1.7, shoulderHalf = 0.9;
    art::polygon(cr, {{base, axis - baseHalf},
                      {tip - 4.0, axis - shoulderHalf},
                      {tip, axis},
                      {tip - 4.0, axis + shoulderHalf},
                      {base, axis + baseHalf}});
    art::fill(cr, kWhite);
    out.push_back({kNeedleId, kNeedleSize, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

// The strip every drum shares: the hatched cell at the top, then 9 down to
// 0, each digit centred where the window's centre is for its drum value.
art::Bitmap drawStrip() {
    art::Canvas canvas(kStripSize.width, kStripSize.height);
    cairo_t* cr = canvas.cr();
    art::setColour(cr, kDrumBlack);
    cairo_paint(cr);
    art::hatchedCell(cr, kStripSize.width, 0, kCellHeight, kHatchStripe, kHatchWhite, kHatchRed);
    for (int digit = 9; digit >= 0; --digit)
        art::caption(cr, kStripSize.width / 2.0, drumOffsetOfDigit(digit) + kCellHeight / 2.0, std::to_string(digit),
                     kDrumFont, kWhite);
    return art::palettise(canvas, kDrumBlack, art::Alpha::Opaque);
}

// A window lets the strip through at every pixel.
art::Bitmap drawWindow() {
    art::Canvas canvas(kWindowSize.width, kWindowSize.height, 1);
    canvas.reserve(art::Reserve::Mask,
                   [](cairo_t* cr) { cairo_rectangle(cr, 0, 0, kWindowSize.width, kWindowSize.height); });
    return art::palettise(canvas, kFace, art::Alpha::CutOut);
}

void draw(std::vector<art::Piece>& out) {
    drawFace(out);
    drawNeedle(out);
    drawPressedButton(out);
    const art::Bitmap strip = drawStrip(), window = drawWindow();
    for (const Drum& d : kDrums) {
        out.push_back({d.id, kStripSize, strip});
        out.push_back({jetpanel::companion(d.id), kWindowSize, window});
    }
}

}  // namespace

JETPANEL_ART_SET("fuelflow", draw);

}  // namespace fuelflow
