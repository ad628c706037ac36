// The face of the ADF tuner: the control head of the NAV1 and COM tuners'
// family with the dark red display window across the top and three equal
// digit knobs below it, each with its scale 0 to 9 (8 at the top, rising
// clockwise); the TEST button and an adjustment screw at the upper left, the
// volume knob at the upper right and a grey push-button at the right edge.
// The knobs stand on their click boxes (geometry.h).
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/controls.h"
#include "gauges/radios/adf/geometry.h"

namespace adf {

namespace {

constexpr art::Rgb kGlass{64, 0, 0};  // the readout's own background colour

constexpr double kKnobRadius = 20.0;
constexpr double kTickInner = 26.5, kTickOuter = 30.0;
constexpr double kNumeralEdge = 32.5;
constexpr double kTop = 270.0, kDigitStep = 36.0;

constexpr double centreX(Box b) { return b.x + b.width / 2.0; }
constexpr double centreY(Box b) { return b.y + b.height / 2.0; }

// A digit knob, its index at digit.
void drawKnob(cairo_t* cr, Box box, int digit) {
    const double cx = centreX(box), cy = centreY(box);
    for (int d = 0; d <= 9; ++d)
        art::scaleMark(cr, cx, cy, kTop + (d - kTopDigit) * kDigitStep, kNumeralEdge, std::to_string(d), kTickInner,
                       kTickOuter, art::kScaleFont, art::kPanelWhite);
    art::rotaryKnob(cr, cx, cy, kKnobRadius, kTop + (digit - kTopDigit) * kDigitStep);
}

void draw(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    art::frontPlate(cr, kBackgroundSize);
    art::displayWindow(cr, kWindow, kGlass);
    // The knobs stand at the lowest channel, where a cold start leaves them.
    for (int i = 0; i < 3; ++i) drawKnob(cr, kKnobs[i], kFields[i].wheel.low);

    // The painted controls that do nothing.
    const double left = kWindow.x / 2.0 + 14.0;
    art::roundButton(cr, left, 34.0, 7.0, art::kButtonGrey);
    art::caption(cr, left - 27.0, 34.0, "TEST", art::kCaptionFont, art::kPanelWhite);
    art::adjustScrew(cr, left, 66.0, 4.2);
    art::caption(cr, 48.0, 150.0, "ADF", {14.0}, art::kPanelWhite);
    const double right = (kWindow.x + kWindow.width + kBackgroundSize.width) / 2.0;
    art::volumeKnob(cr, right, 46.0, 13.0, "VOL");
    art::pushButton(cr, kBackgroundSize.width - 36.0, 134.0, 20.0, 14.0, art::kButtonGrey, "", art::kButtonInk);
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, {44, 44, 47}, art::Alpha::CutOut)});
}

}  // namespace

}  // namespace adf

JETPANEL_ART_SET("adf", adf::draw);
