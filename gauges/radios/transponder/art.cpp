// The face of the transponder: the radio family's control head with the dark
// red code window across the top, four digit knobs under it (scales 0 to 7,
// 0 at the bottom, rising clockwise), painted lines joining each pair of
// knobs to the window, the VFR button and two more grey push-buttons among
// the knobs, the OFF switch and the blue TEST button at the upper left and
// the OFF/VOL knob at the upper right. Knobs and buttons stand on their click
// boxes (geometry.h).
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/controls.h"
#include "gauges/radios/transponder/geometry.h"

namespace xpdr {

namespace {

constexpr art::Rgb kGlass{64, 0, 0};  // the readout's own background colour
constexpr art::Rgb kTestBlue{40, 84, 176};

constexpr double kKnobRadius = 15.0;
constexpr double kTickInner = 19.5, kTickOuter = 22.0;
constexpr double kNumeralEdge = 25.0;
constexpr art::Font kNumeralFont{10.0};
constexpr double kBottom = 90.0, kDigitStep = 360.0 / kDigits;

constexpr double centreX(Box b) { return b.x + b.width / 2.0; }
constexpr double centreY(Box b) { return b.y + b.height / 2.0; }

// The bracket joining a pair of knobs to the window above them.
constexpr double kBracketRow = kWindow.y + kWindow.height + 15.0;
constexpr double kBracketFoot = kBracketRow + 6.0;

void bracket(cairo_t* cr, Box left, Box right) {
    const double x0 = centreX(left), x1 = centreX(right), mid = (x0 + x1) / 2;
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_move_to(cr, x0, kBracketFoot);
    cairo_line_to(cr, x0, kBracketRow);
    cairo_line_to(cr, x1, kBracketRow);
    cairo_line_to(cr, x1, kBracketFoot);
    cairo_move_to(cr, mid, kBracketRow);
    cairo_line_to(cr, mid, kWindow.y + kWindow.height + 3.0);
    art::setColour(cr, art::kPanelWhite);
    cairo_stroke(cr);
}

// A digit knob, its index at digit.
void drawKnob(cairo_t* cr, Box box, int digit) {
    const double cx = centreX(box), cy = centreY(box);
    for (int d = 0; d < kDigits; ++d)
        art::scaleMark(cr, cx, cy, kBottom + d * kDigitStep, kNumeralEdge, std::to_string(d), kTickInner, kTickOuter,
                       kNumeralFont, art::kPanelWhite);
    art::rotaryKnob(cr, cx, cy, kKnobRadius, kBottom + digit * kDigitStep);
}

// A small toggle switch: a round base with its lever thrown up.
void toggle(cairo_t* cr, double cx, double cy) {
    art::roundButton(cr, cx, cy, 5.5, {96, 96, 100});
    art::roundedRect(cr, cx - 2.2, cy - 13.0, 4.4, 13.0, 2.2);
    art::linearFill(cr, cx - 2.2, 0, cx + 2.2, 0, {{0.0, {217, 217, 222}}, {1.0, {107, 107, 115}}});
}

void draw(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    art::frontPlate(cr, kBackgroundSize);
    art::displayWindow(cr, kWindow, kGlass);
    bracket(cr, kKnobs[0], kKnobs[1]);
    bracket(cr, kKnobs[2], kKnobs[3]);
    // The knobs stand at the code a cold start leaves, the VFR code.
    for (int i = 0; i < 4; ++i) drawKnob(cr, kKnobs[i], int(kVfrCode >> (4 * (3 - i))) & 0xF);

    // TEST under the OFF switch at the upper left.
    const double tx = centreX(kTestButton), ty = centreY(kTestButton);
    toggle(cr, tx, 46.0);
    art::caption(cr, tx - 30.0, 42.0, "OFF", art::kCaptionFont, art::kPanelWhite);
    art::roundButton(cr, tx, ty, kTestButton.width / 2.0 - 3.0, kTestBlue);
    art::caption(cr, tx - 30.0, ty, "TEST", art::kCaptionFont, art::kPanelWhite);

    // VFR, the lower middle of the three grey buttons.
    const Box v = kVfrButton;
    art::pushButton(cr, v.x + 3.0, v.y + 13.0, v.width - 6.0, 20.0, art::kButtonGrey, "VFR", art::kButtonInk, {8.5});
    art::pushButton(cr, centreX(v) - 11.0, kBracketFoot + 4.0, 22.0, 12.0, art::kButtonGrey, "", art::kButtonInk);
    art::pushButton(cr, (centreX(kKnobs[2]) + centreX(kKnobs[3])) / 2 - 11.0, kKnobs[2].y + kKnobs[2].height - 4.0,
                    22.0, 12.0, art::kButtonGrey, "", art::kButtonInk);

    const double right = (kWindow.x + kWindow.width + kBackgroundSize.width) / 2.0;
    art::volumeKnob(cr, right, 50.0, 13.0, "OFF/VOL");
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, {44, 44, 47}, art::Alpha::CutOut)});
}

}  // namespace

}  // namespace xpdr

JETPANEL_ART_SET("xpdr", xpdr::draw);
