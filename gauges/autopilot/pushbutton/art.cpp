// The autopilot push-buttons: a light bezel round an amber face carrying its
// caption in black capitals (SBY; GO over AROUND). Besides the background,
// 0x2000 and 0x2006 repeat it and 0x2003 shows the face unlit, pale grey.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/controls.h"
#include "gauges/autopilot/pushbutton/geometry.h"

namespace pushbutton {

namespace {

constexpr art::Rgb kAmber{236, 162, 36};
constexpr art::Rgb kUnlit{196, 196, 192};
constexpr art::Rgb kInk{16, 16, 16};
constexpr double kBezel = 3.5;

void button(cairo_t* cr, Size size, const std::vector<std::string>& lines, art::Rgb faceColour) {
    const double w = size.width, h = size.height;
    // The bezel, light metal lit from the upper left.
    art::roundedRect(cr, 0.5, 0.5, w - 1.0, h - 1.0, 3.5);
    art::linearFill(cr, 0, 0, w * 0.4, h, {{0.0, {237, 237, 240}}, {0.6, {189, 189, 194}}, {1.0, {122, 122, 128}}});
    art::roundedRect(cr, kBezel - 1.0, kBezel - 1.0, w - 2 * kBezel + 2.0, h - 2 * kBezel + 2.0, 2.0);
    art::setColour(cr, {60, 60, 62});
    cairo_fill(cr);
    // The face: evenly lit, a little brighter at the top.
    const double fx = kBezel, fy = kBezel, fw = w - 2 * kBezel, fh = h - 2 * kBezel;
    art::roundedRect(cr, fx, fy, fw, fh, 1.5);
    auto shade = [&](double k) {
        auto c = [&](std::uint8_t v) { return std::uint8_t(std::min(255.0, v * k)); };
        return art::Rgb{c(faceColour.r), c(faceColour.g), c(faceColour.b)};
    };
    art::linearFill(cr, 0, fy, 0, fy + fh, {{0.0, shade(1.08)}, {1.0, shade(0.88)}});
    const double size1 = lines.size() == 1 ? 12.5 : 10.0;
    const double pitch = size1 + 1.5;
    const double top = h / 2 - pitch * (lines.size() - 1) / 2.0;
    for (size_t i = 0; i < lines.size(); ++i) art::caption(cr, w / 2, top + pitch * i, lines[i], {size1}, kInk);
}

void drawSet(Size size, const std::vector<std::string>& lines, std::vector<art::Piece>& out) {
    auto picture = [&](u32 id, art::Rgb faceColour) {
        art::Canvas canvas(size.width, size.height);
        button(canvas.cr(), size, lines, faceColour);
        out.push_back({id, size, art::palettise(canvas, {20, 20, 20}, art::Alpha::CutOut)});
    };
    picture(kBackgroundId, kAmber);
    picture(jetpanel::companion(kSpareId, 0), kAmber);
    picture(jetpanel::companion(kSpareId, 1), kUnlit);
    picture(jetpanel::companion(kSpareId, 2), kAmber);
}

void drawStandby(std::vector<art::Piece>& out) { drawSet(kStandbySize, {"SBY"}, out); }
void drawGoAround(std::vector<art::Piece>& out) { drawSet(kGoAroundSize, {"GO", "AROUND"}, out); }

}  // namespace

}  // namespace pushbutton

JETPANEL_ART_SET("apSBY", pushbutton::drawStandby);
JETPANEL_ART_SET("apgoaround", pushbutton::drawGoAround);
