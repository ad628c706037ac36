// The artwork of the altimeter: a square-cased dial in hundreds of feet with
// the drum counter and the barometric window in it, the needle, the three
// drum strips and their window masks. The dial is marked with the needle's
// own turn (kDegreesPerFoot from kNeedleZero about kPivot) and every drum
// digit is centred where geometry.h puts the window's centre for it.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/counter.h"
#include "art/toolkit.h"
#include "gauges/flight/altimeter/geometry.h"

namespace altimeter {

namespace {

constexpr double kPi = std::numbers::pi;

constexpr art::Rgb kFace{12, 12, 12};
constexpr art::Rgb kWhite{240, 240, 236};
constexpr art::Rgb kCaption{196, 196, 192};
constexpr art::Rgb kPlate{44, 44, 47};  // the counter's and the baro window's surround
constexpr art::Rgb kPlateLight{96, 96, 101};
constexpr art::Rgb kPlateDark{20, 20, 21};
constexpr art::Rgb kOpening{10, 10, 10};
constexpr art::Rgb kCounterweight{60, 60, 64};
constexpr art::Rgb kHubRim{92, 92, 97};
constexpr art::Rgb kHubCap{34, 34, 36};
constexpr art::Rgb kDrumWhite{234, 234, 228};
constexpr art::Rgb kDrumBlack{14, 14, 14};
constexpr art::Rgb kHatchRed{208, 34, 28};
constexpr art::Rgb kPlacard{58, 58, 62};

// One turn of the needle, and the dial's marks along it (feet).
constexpr double kFeetPerTurn = 360.0 / kDegreesPerFoot;
constexpr double kNumeralStep = 100.0;
constexpr double kHalfStep = 50.0;
constexpr double kFineStep = 20.0;

// Radii, out from the pivot.
constexpr double kBezelOuter = 150.0;
constexpr double kFaceRadius = 139.0;
constexpr double kTickOuter = kFaceRadius - 1.5;
constexpr double kNumeralTickInner = kTickOuter - 14.5;
constexpr double kHalfTickInner = kTickOuter - 10.0;
constexpr double kFineTickInner = kTickOuter - 6.0;
constexpr double kNumeralEdge = kNumeralTickInner - 3.0;
constexpr double kNumeralTickWidth = 3.0, kHalfTickWidth = 2.0, kFineTickWidth = 1.3;
constexpr art::Font kNumeralFont{22.0};

// The needle's pivot and point: it ends where the numerals begin.
constexpr double kPivotX = kNeedlePivot.x + 0.5;
constexpr double kAxis = kNeedlePivot.y + 0.5;
constexpr double kTipX = kNeedleSize.width - 0.4;

// Captions and the placard, by their place on the dial.
constexpr art::Font kAltFont{13.0};
constexpr double kAltRadius = 82.0;  // along the direction of 1
constexpr art::Font kUnitFont{12.0};
constexpr double kUnitAboveBox = 9.0;   // "mb" over the baro window
constexpr double kPlacardFeet = 850.0;  // between 8 and 9
constexpr double kPlacardRadius = 78.0;
// Its words about 9 pixels at the panel's size (the face is drawn at 0.88 of it).
constexpr double kPlacardWidth = 42.0, kPlacardHeight = 26.0;
constexpr art::Font kPlacardFont{10.0};

// Frames: the lip round every opening, the plate round the counter.
constexpr double kFrameLip = 1.4;
constexpr double kPlateMargin = 4.0;
constexpr double kPlateBevel = 0.8;
constexpr double kIndexLength = 5.0;  // the white mark at the hundreds window's centre

// The case.
constexpr double kCaseCorner = 12.0;
constexpr double kScrewInset = 11.5;
constexpr double kScrewRadius = 4.8;
constexpr double kScrewSlots[] = {30, 115, 70};  // upper left, upper right, lower right
constexpr double kKnobRadius = std::min(kKnobBox.width, kKnobBox.height) / 2.0 - 2.0;

// The needle (bitmap x along the pivot row).
// The counterweight stops short of the hundreds window, so that it never
// hides the digit there.
constexpr double kWeightReach = kPivot.x + 0.5 - (kHundreds.position.x + kHundreds.window.width) - 1.0;
constexpr double kWeightStart = kPivotX - kWeightReach, kWeightEnd = kPivotX - 6.0;
constexpr double kWeightHalf = 6.0;
static_assert(kWeightStart >= 0, "the counterweight must fit the needle's bitmap");
constexpr double kShaftHalf = 2.8;  // at the hub
constexpr double kShoulderX = kTipX - 15.0, kShoulderHalf = 2.0;
constexpr double kNeedleHubRadius = 9.0;

// Drum strips: digits about 20 pixels high, bold condensed.
constexpr art::Font kDrumFont{27.5};
constexpr double kHatchStripe = 3.2;  // width of one red or black band

const art::Scale& scale() {
    // Two far points along the needle's directions for 0 ft and a quarter turn on:
    // the mapping is then the needle's linear turn everywhere.
    struct Mark {
        Point point;
        double value;
    };
    auto at = [](double feet) {
        constexpr double far = 100000.0;
        const double a = (kNeedleZero + feet * kDegreesPerFoot) * kPi / 180.0;
        return Mark{{kPivot.x + s32(std::lround(far * std::cos(a))), kPivot.y + s32(std::lround(far * std::sin(a)))},
                    feet};
    };
    static const Mark marks[] = {at(0.0), at(kFeetPerTurn / 4)};
    static const art::Scale s(kPivot, marks, 2);
    return s;
}

constexpr art::Plate kCounterPlate{kPlate, kPlateLight, kPlateDark, kPlateBevel};

// A recessed opening: shadow at the top left, a lit lip at the bottom right.
void opening(cairo_t* cr, double x, double y, double w, double h) {
    art::sunkWindow(cr, x, y, w, h, kFrameLip, kCounterPlate, kOpening);
}

void plate(cairo_t* cr, double x0, double y0, double x1, double y1) {
    art::raisedPlate(cr, x0, y0, x1, y1, kCounterPlate);
}

void drawCase(cairo_t* cr, double cx, double cy) {
    const double W = kBackgroundSize.width, H = kBackgroundSize.height;
    art::squareCase(cr, 0, 0, W, H, kCaseCorner);
    // Three screws; the knob takes the lower left corner.
    art::screw(cr, kScrewInset, kScrewInset, kScrewRadius, kScrewSlots[0]);
    art::screw(cr, W - kScrewInset, kScrewInset, kScrewRadius, kScrewSlots[1]);
    art::screw(cr, W - kScrewInset, H - kScrewInset, kScrewRadius, kScrewSlots[2]);
    art::bezel(cr, cx, cy, kBezelOuter, kFaceRadius);
    art::face(cr, cx, cy, kFaceRadius, kFace);
    art::knob(cr, kKnobBox.x + kKnobBox.width / 2.0, kKnobBox.y + kKnobBox.height / 2.0, kKnobRadius);
}

void drawScale(cairo_t* cr) {
    const art::Scale& sc = scale();
    const double last = kFeetPerTurn - kFineStep;
    art::ticks(cr, sc, {kFineStep, last, kFineStep, kFineTickInner, kTickOuter, kFineTickWidth, kWhite, kNumeralStep});
    art::ticks(cr, sc, {kHalfStep, last, kNumeralStep, kHalfTickInner, kTickOuter, kHalfTickWidth, kWhite});
    art::ticks(cr, sc, {0, last, kNumeralStep, kNumeralTickInner, kTickOuter, kNumeralTickWidth, kWhite});
    for (int k = 0; k < 10; ++k)
        art::label(cr, sc, k * kNumeralStep, std::to_string(k), kNumeralEdge, kNumeralFont, kWhite);
    art::caption(cr, sc.x(kNumeralStep, kAltRadius), sc.y(kNumeralStep, kAltRadius), "ALT", kAltFont, kCaption);
}

// The drum counter: one plate round the three windows, each window recessed
// in it, and the index mark at the hundreds window's centre line.
void drawCounter(cairo_t* cr) {
    const Drum* drums[] = {&kTenThousands, &kThousands, &kHundreds};
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Drum* d : drums) {
        x0 = std::min(x0, double(d->position.x));
        x1 = std::max(x1, double(d->position.x + d->window.width));
    }
    // The plate steps down round the tall hundreds window.
    const Drum& small = kThousands;
    y0 = small.position.y - kPlateMargin;
    y1 = small.position.y + small.window.height + kPlateMargin;
    plate(cr, x0 - kPlateMargin, y0, x1 + kPlateMargin, y1);
    plate(cr, kHundreds.position.x - kPlateMargin, kHundreds.position.y - kPlateMargin, x1 + kPlateMargin,
          kHundreds.position.y + kHundreds.window.height + kPlateMargin);
    // Join the two without a seam.
    cairo_rectangle(cr, kHundreds.position.x - kPlateMargin + kPlateBevel, y0 + kPlateBevel, kPlateMargin,
                    y1 - y0 - 2 * kPlateBevel);
    art::setColour(cr, kPlate);
    cairo_fill(cr);
    for (const Drum* d : drums) opening(cr, d->position.x, d->position.y, d->window.width, d->window.height);

    const double iy = kHundreds.position.y + kHundreds.window.height / 2.0;
    const double ix = kHundreds.position.x + kHundreds.window.width + kFrameLip;
    cairo_move_to(cr, ix, iy);
    cairo_line_to(cr, ix + kIndexLength, iy - kIndexLength * 0.6);
    cairo_line_to(cr, ix + kIndexLength, iy + kIndexLength * 0.6);
    cairo_close_path(cr);
    art::setColour(cr, kWhite);
    cairo_fill(cr);
}

void drawBaroWindow(cairo_t* cr) {
    const double x = kBaroBox.x, y = kBaroBox.y, w = kBaroBox.width, h = kBaroBox.height;
    plate(cr, x - kPlateMargin, y - kPlateMargin, x + w + kPlateMargin, y + h + kPlateMargin);
    opening(cr, x, y, w, h);
    art::caption(cr, x + w / 2, y - kPlateMargin - kUnitAboveBox, "mb", kUnitFont, kCaption);
}

void drawPlacard(cairo_t* cr) {
    const art::Scale& sc = scale();
    const double px = sc.x(kPlacardFeet, kPlacardRadius), py = sc.y(kPlacardFeet, kPlacardRadius);
    const double x = px - kPlacardWidth / 2, y = py - kPlacardHeight / 2;
    cairo_rectangle(cr, x, y, kPlacardWidth, kPlacardHeight);
    art::setColour(cr, kWhite);
    cairo_fill(cr);
    cairo_rectangle(cr, x + 1.2, y + 1.2, kPlacardWidth - 2.4, kPlacardHeight - 2.4);
    art::setColour(cr, kPlacard);
    cairo_fill(cr);
    art::caption(cr, px, py - kPlacardHeight / 4 + 0.5, "CODE", kPlacardFont, kWhite);
    art::caption(cr, px, py + kPlacardHeight / 4 - 0.5, "OFF", kPlacardFont, kWhite);
}

void drawFace(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    drawCase(cr, scale().cx(), scale().cy());
    drawScale(cr);
    drawCounter(cr);
    drawBaroWindow(cr);
    drawPlacard(cr);
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

void disc(cairo_t* cr, double r, art::Rgb colour) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, kPivotX, kAxis, r, 0, 2 * kPi);
    art::setColour(cr, colour);
    cairo_fill(cr);
}

void drawNeedle(std::vector<art::Piece>& out) {
    art::Canvas canvas(kNeedleSize.width, kNeedleSize.height);
    cairo_t* cr = canvas.cr();

    // The counterweight: a rounded paddle behind the pivot.
    const double r = kWeightHalf;
    cairo_new_sub_path(cr);
    cairo_arc(cr, kWeightStart + r, kAxis, r, kPi / 2, 3 * kPi / 2);
    cairo_line_to(cr, kWeightEnd, kAxis - r * 0.7);
    cairo_line_to(cr, kPivotX, kAxis - kShaftHalf);
    cairo_line_to(cr, kPivotX, kAxis + kShaftHalf);
    cairo_line_to(cr, kWeightEnd, kAxis + r * 0.7);
    cairo_close_path(cr);
    art::setColour(cr, kCounterweight);
    cairo_fill(cr);

    // The pointer, tapering to its point.
    cairo_move_to(cr, kPivotX, kAxis - kShaftHalf);
    cairo_line_to(cr, kShoulderX, kAxis - kShoulderHalf);
    cairo_line_to(cr, kTipX, kAxis);
    cairo_line_to(cr, kShoulderX, kAxis + kShoulderHalf);
    cairo_line_to(cr, kPivotX, kAxis + kShaftHalf);
    cairo_close_path(cr);
    art::setColour(cr, kWhite);
    cairo_fill(cr);
    cairo_fill(cr);

    // The hub: a bright ring round a dark cap, even all round so that it
    // looks the same at every angle.
    disc(cr, kNeedleHubRadius, kHubRim);
    disc(cr, kNeedleHubRadius - 1.6, kHubCap);
    disc(cr, 2.0, kHubRim);
    out.push_back({kNeedleId, kNeedleSize, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

// A strip with its digits from first down to last, each centred on the
// window's centre for its drum value; hatched cells where a digit is left out.
void drawStrip(const Drum& d, int first, int last, art::Rgb paper, art::Rgb ink, bool hatchEnds,
               std::vector<art::Piece>& out) {
    art::Canvas canvas(d.strip.width, d.strip.height);
    cairo_t* cr = canvas.cr();
    art::setColour(cr, paper);
    cairo_paint(cr);
    const double cellHalf = drumPitch(d) * kDrumUnitsPerDigit / 2;
    const double cx = d.window.width / 2.0;
    for (int digit = first; digit >= last; --digit) {
        const double cy = drumCentreRow(d, drumValueOfDigit(digit));
        if (hatchEnds && (digit == first || digit == last)) {
            art::hatchedCell(cr, d.strip.width, cy - cellHalf, cy + cellHalf, kHatchStripe, kDrumBlack, kHatchRed);
            continue;
        }
        art::caption(cr, cx, cy, std::to_string((digit % 10 + 10) % 10), kDrumFont, ink);
    }
    out.push_back({d.id, d.strip, art::palettise(canvas, paper, art::Alpha::Opaque)});
}

// The window: every pixel lets the strip through.
void drawWindow(const Drum& d, std::vector<art::Piece>& out) {
    art::Canvas canvas(d.window.width, d.window.height, 1);
    canvas.reserve(art::Reserve::Mask,
                   [&](cairo_t* cr) { cairo_rectangle(cr, 0, 0, d.window.width, d.window.height); });
    out.push_back({d.id + 3, d.window, art::palettise(canvas, kFace, art::Alpha::CutOut)});
}

}  // namespace

void draw(std::vector<art::Piece>& out) {
    drawFace(out);
    drawNeedle(out);
    drawStrip(kHundreds, int(kHundredsFirstDigit), int(kHundredsLastDigit), kDrumWhite, kDrumBlack, false, out);
    drawStrip(kThousands, 10, 0, kFace, kWhite, false, out);
    drawStrip(kTenThousands, 10, 0, kFace, kWhite, true, out);
    for (const Drum* d : {&kHundreds, &kThousands, &kTenThousands}) drawWindow(*d, out);
}

JETPANEL_ART_SET("altimeter", draw);

}  // namespace altimeter
