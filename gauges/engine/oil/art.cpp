// The artwork of the oil pressure and oil temperature dials: one design over
// the two data sets of geometry.h, and the needle they share. Every mark is
// placed with the needle's own scale mapping.
#include <algorithm>
#include <cmath>
#include <vector>

#include "art/artset.h"
#include "art/dial.h"
#include "art/toolkit.h"
#include "gauges/engine/oil/geometry.h"

namespace oil {

namespace {

constexpr art::Rgb kFace{14, 14, 14};
constexpr art::Rgb kWhite{240, 240, 236};
constexpr art::Rgb kCaption{200, 200, 196};
constexpr art::Rgb kHub{62, 62, 64};
constexpr art::Rgb kPanelMatte{34, 34, 36};  // what the bezel edge meets

// How far the needle's tip reaches from the pivot (both at pixel centres).
constexpr double kTipReach = (kNeedleBarLastColumn + 1.0) - (kNeedlePivot.x + 0.5);

// Radii, out from the pivot.
constexpr double kFaceRadius = 81.0;
constexpr double kTickOuter = kTipReach + 1.0;  // the tip ends inside the ticks
constexpr double kLongTickInner = kTickOuter - 9.5;
constexpr double kShortTickInner = kTickOuter - 5.5;
constexpr double kArcOuter = kTickOuter;
constexpr double kArcInner = kTickOuter - 4.5;
constexpr double kNumeralTickInner = kLongTickInner - 1.5;  // the longer ticks at the numerals
// Four bitmap pixels (three at the panel's size) between a numeral and its tick.
constexpr double kNumeralEdge = kNumeralTickInner - 4.0;
// The needle's visible bar begins here; the hub covers the rest of it.
constexpr double kNeedleBase = kNeedleBarFirstColumn - (kNeedlePivot.x + 0.5);
constexpr double kHubRadius = kNeedleBase;

void drawFace(const Dial& d, std::vector<art::Piece>& out) {
    art::Canvas canvas(d.background.width, d.background.height);
    cairo_t* cr = canvas.cr();
    const art::Scale scale(d.pivot, d.calibration, 3);
    const double cx = scale.cx(), cy = scale.cy();

    // The case fills the bitmap up to its nearest edge; the screws sit in the corners.
    const double W = d.background.width, H = d.background.height;
    const double rim = std::min({cx, cy, W - cx, H - cy});
    const double inset = 9.5;
    const double screwAngles[] = {35, 110, -20, 70};
    const double corners[][2] = {{inset, inset}, {W - inset, inset}, {inset, H - inset}, {W - inset, H - inset}};
    for (int i = 0; i < 4; ++i) art::screw(cr, corners[i][0], corners[i][1], 4.2, screwAngles[i]);

    art::bezel(cr, cx, cy, rim, kFaceRadius);
    art::face(cr, cx, cy, kFaceRadius, kFace);

    for (int i = 0; i < d.arcCount; ++i)
        art::arcBand(cr, scale, d.arcs[i].from, d.arcs[i].to, kArcInner, kArcOuter, art::hex(d.arcs[i].rgb));

    const bool markNumerals = d.numeralStep > d.majorStep;
    // The limit line takes the place of the tick at its value.
    const double tickEnd = d.limitLine >= 0 ? std::min(d.scaleEnd, d.limitLine - d.majorStep / 2) : d.scaleEnd;
    art::ticks(cr, scale,
               {0, tickEnd, d.majorStep, kLongTickInner, kTickOuter, 1.9, kWhite, markNumerals ? d.numeralStep : 0});
    if (markNumerals) art::ticks(cr, scale, {0, tickEnd, d.numeralStep, kNumeralTickInner, kTickOuter, 2.5, kWhite});
    if (d.minorStep > 0)
        art::ticks(cr, scale, {0, tickEnd, d.minorStep, kShortTickInner, kTickOuter, 1.4, kWhite, d.majorStep});
    if (d.limitLine >= 0)
        for (double side : {-2.0, 2.0})
            art::radialLine(cr, scale, d.limitLine, kLongTickInner - 2.0, kFaceRadius - 0.2, 1.3, kWhite, side);

    art::numerals(cr, scale, 0, d.scaleEnd, d.numeralStep, kNumeralEdge, {13.5}, kWhite);

    if (d.hubDisc) art::hub(cr, cx, cy, kHubRadius, kHub);
    // Without a hub the unit sits where the needle has no bar, so it is never covered.
    const double unitY = d.hubDisc ? cy - kHubRadius - 10.0 : cy - kNeedleBase + 5.0;
    art::caption(cr, cx, unitY, d.unit, {11.0}, kCaption);
    art::caption(cr, cx, cy + 50.0, "OIL", {12.5}, kCaption);

    out.push_back({kBackgroundId, d.background, art::palettise(canvas, kPanelMatte, art::Alpha::CutOut)});
}

}  // namespace

void drawPressure(std::vector<art::Piece>& out) {
    drawFace(kPressure, out);
    out.push_back(art::dialNeedle(kNeedleId));
}

void drawTemperature(std::vector<art::Piece>& out) {
    drawFace(kTemperature, out);
    out.push_back(art::dialNeedle(kNeedleId));
}

JETPANEL_ART_SET("oilp", drawPressure);
JETPANEL_ART_SET("oilt", drawTemperature);

}  // namespace oil
