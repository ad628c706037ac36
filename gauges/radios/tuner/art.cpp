// The face of the NAV1 and COM tuners (one picture for both): a dark grey
// control head with the dark red display window across the top and, below
// it, the whole-megahertz knob, the fraction knob and the .00/.05 spacing
// knob with their white scales; the TEST and second small button, an
// adjustment screw and a larger button at the left, the volume knob at the
// upper right and three grey push-buttons among the knobs. The knobs stand
// where geometry.h puts their click halves.
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/controls.h"
#include "gauges/radios/tuner/geometry.h"

namespace tuner {

namespace {

constexpr art::Rgb kGlass{64, 0, 0};  // the readout's own background colour

constexpr double kKnobRadius = 20.0;
constexpr double kTickInner = 26.5, kTickOuter = 30.0;
constexpr double kNumeralRadius = 32.5;  // the numerals' inner edge

// The whole-megahertz scale: 108 at the bottom, 40 degrees a megahertz
// clockwise. The fraction knob: the first decimal 0 to 9, 0 at the bottom,
// 36 degrees a digit.
constexpr double kBottom = 90.0;
constexpr double kWholeStep = 40.0;
constexpr double kTenthStep = 36.0;
// The spacing knob's two positions, over the top.
constexpr double kSpacingFirst = 235.0, kSpacingSecond = 305.0;

void drawKnobs(cairo_t* cr) {
    for (int mhz = kWholeScaleFirst; mhz <= kWholeScaleLast; ++mhz)
        art::scaleMark(cr, kWholeKnob.x, kWholeKnob.y, kBottom + (mhz - kWholeScaleFirst) * kWholeStep, kNumeralRadius,
                       std::to_string(mhz), kTickInner, kTickOuter, art::kScaleFont, art::kPanelWhite);
    for (int tenth = 0; tenth <= 9; ++tenth)
        art::scaleMark(cr, kFractionKnob.x, kFractionKnob.y, kBottom + tenth * kTenthStep, kNumeralRadius,
                       std::to_string(tenth), kTickInner, kTickOuter, art::kScaleFont, art::kPanelWhite);
    art::scaleMark(cr, kSpacingKnob.x, kSpacingKnob.y, kSpacingFirst, kNumeralRadius, ".00", kTickInner, kTickOuter,
                   art::kScaleFont, art::kPanelWhite);
    art::scaleMark(cr, kSpacingKnob.x, kSpacingKnob.y, kSpacingSecond, kNumeralRadius, ".05", kTickInner, kTickOuter,
                   art::kScaleFont, art::kPanelWhite);
    // The knobs stand where a cold start leaves the radio: the band's lowest
    // channel, .00 (the first marks, at the bottom).
    art::rotaryKnob(cr, kWholeKnob.x, kWholeKnob.y, kKnobRadius, kBottom);
    art::rotaryKnob(cr, kFractionKnob.x, kFractionKnob.y, kKnobRadius, kBottom);
    art::rotaryKnob(cr, kSpacingKnob.x, kSpacingKnob.y, kKnobRadius * 0.85, kSpacingFirst);
}

// The painted controls that do nothing.
void drawControls(cairo_t* cr) {
    const double left = kWindow.x / 2.0 + 8.0;
    art::roundButton(cr, left, 34.0, 7.0, art::kButtonGrey);
    art::caption(cr, left - 27.0, 34.0, "TEST", art::kCaptionFont, art::kPanelWhite);
    art::roundButton(cr, left, 64.0, 7.0, art::kButtonGrey);
    art::adjustScrew(cr, 20.0, 100.0, 4.2);
    art::roundButton(cr, left - 6.0, 146.0, 14.0, art::kButtonGrey);
    const double right = (kWindow.x + kWindow.width + kBackgroundSize.width) / 2.0;
    art::volumeKnob(cr, right, 46.0, 13.0, "VOL");
    // Three grey push-buttons in the knob row.
    constexpr double bw = 18.0, bh = 10.0, by = 178.0;
    art::pushButton(cr, (kWholeKnob.x + kFractionKnob.x) / 2 - bw / 2, by, bw, bh, art::kButtonGrey, "",
                    art::kButtonInk);
    art::pushButton(cr, (kFractionKnob.x + kSpacingKnob.x) / 2 - bw / 2, by, bw, bh, art::kButtonGrey, "",
                    art::kButtonInk);
    art::pushButton(cr, kBackgroundSize.width - 34.0, 136.0, bw, bh, art::kButtonGrey, "", art::kButtonInk);
}

}  // namespace

void draw(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    art::frontPlate(cr, kBackgroundSize);
    art::displayWindow(cr, kWindow, kGlass);
    drawKnobs(cr);
    drawControls(cr);
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, {44, 44, 47}, art::Alpha::CutOut)});
}

}  // namespace tuner

JETPANEL_ART_SET("tuner", tuner::draw);
