// The face of the TACAN tuner: the radio family's control head with TACAN
// down the left edge, the small dark red window under its caption CHANNEL,
// the tens knob joined by a painted line to the window's first two digits
// and the units knob by a thin line to the last, the TEST button with its
// lamp between them, and at the right the volume knob and the mode switch
// (OFF, REC, T/R, A/A REC, A/A T/R). The knobs stand where their click halves
// meet (geometry.h).
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/controls.h"
#include "gauges/radios/tacan/geometry.h"

namespace tacan {

namespace {

constexpr art::Rgb kGlass{64, 0, 0};  // the readout's own background colour
constexpr art::Rgb kLampRed{200, 30, 24};

constexpr double kKnobRadius = 21.0;
constexpr double kSkirt = kKnobRadius * 1.18;

// The painted lines from the knobs to the window: up from each knob's skirt,
// across, then up to the window's frame under the digits they set.
constexpr double kLineRow = kWindow.y + kWindow.height + 7.0;
constexpr double kDigitWidth = kReadoutBox.width / 3.0;
constexpr double kTensUnder = kReadoutBox.x + kDigitWidth;         // between the first two digits
constexpr double kUnitsUnder = kReadoutBox.x + 2.5 * kDigitWidth;  // under the last digit

void line(cairo_t* cr, double fromX, double toX, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, fromX, kKnobRow - kSkirt - 1.5);
    cairo_line_to(cr, fromX, kLineRow);
    cairo_line_to(cr, toX, kLineRow);
    cairo_line_to(cr, toX, kWindow.y + kWindow.height + 3.0);
    art::setColour(cr, art::kPanelWhite);
    cairo_stroke(cr);
}

void drawModeSwitch(cairo_t* cr, double cx, double cy) {
    const char* positions[] = {"OFF", "REC", "T/R", "A/A REC", "A/A T/R"};
    constexpr art::Font font{8.5};
    for (int i = 0; i < 5; ++i)
        art::scaleMark(cr, cx, cy, 185.0 + 42.5 * i, 31.0, positions[i], 25.0, 28.5, font, art::kPanelWhite);
    art::rotaryKnob(cr, cx, cy, 19.0, 270.0);  // on T/R
    art::caption(cr, cx, cy + 36.0, "MODE", art::kCaptionFont, art::kPanelGrey);
}

void draw(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    art::frontPlate(cr, kBackgroundSize);

    // TACAN down the left edge, one letter under the other.
    const char* letters[] = {"T", "A", "C", "A", "N"};
    for (int i = 0; i < 5; ++i) art::caption(cr, 19.0, 46.0 + 17.0 * i, letters[i], {13.0}, art::kPanelWhite);

    art::caption(cr, kWindow.x + kWindow.width / 2.0, kWindow.y - 11.0, "CHANNEL", art::kCaptionFont, art::kPanelWhite);
    art::displayWindow(cr, kWindow, kGlass);
    line(cr, kTensKnob.x, kTensUnder, 1.8);
    line(cr, kUnitsKnob.x, kUnitsUnder, 1.0);
    art::rotaryKnob(cr, kTensKnob.x, kTensKnob.y, kKnobRadius, 270.0);
    art::rotaryKnob(cr, kUnitsKnob.x, kUnitsKnob.y, kKnobRadius, 270.0);

    // The TEST button with its lamp under it, between the knobs.
    const double mid = (kTensKnob.x + kUnitsKnob.x) / 2.0;
    art::pushButton(cr, mid - 13.0, kKnobRow - 14.0, 26.0, 14.0, art::kButtonGrey, "TEST", art::kButtonInk, {7.5});
    art::lampLens(cr, mid, kKnobRow + 16.0, 4.0, kLampRed, false);

    art::volumeKnob(cr, 292.0, 58.0, 12.0, "VOL");
    drawModeSwitch(cr, 372.0, 100.0);
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, {44, 44, 47}, art::Alpha::CutOut)});
}

}  // namespace

}  // namespace tacan

JETPANEL_ART_SET("tacan", tacan::draw);
