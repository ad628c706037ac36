// The artwork of the parking-brake indicator: the background, entirely pure
// black (transparent), and the handle stowed and pulled: a yellow grip with
// black diagonal stripes on a ribbed grey shaft, out of a ribbed dark grey
// housing at the right edge, pure black everywhere else.
#include <cmath>
#include <vector>

#include "art/artset.h"
#include "gauges/systems/parkingbrake/geometry.h"

namespace parkingbrake {

namespace {

constexpr art::Rgb kMatte{48, 48, 50};  // a panel grey for the antialiased edges
constexpr art::Rgb kYellow{242, 198, 24};
constexpr art::Rgb kStripe{14, 14, 14};
constexpr art::Rgb kOutline{20, 20, 20};
constexpr double kStripeWidth = 3.6, kStripePitch = 8.0;
constexpr double kGripCorner = 3.5;
constexpr double kRibPitch = 3.0;

void housing(cairo_t* cr) {
    const double x = kHousingColumns.first, y = kHousingRows.first;
    const double w = kHousingColumns.length(), h = kHousingRows.length();
    art::roundedRect(cr, x, y, w, h, 2.5);
    art::linearFill(cr, x, 0, x + w, 0, {{0.0, {92, 92, 97}}, {0.4, {69, 69, 74}}, {1.0, {33, 33, 36}}});
    // Horizontal ribs: a dark groove and a lit edge under it.
    for (double ry = y + 3; ry < y + h - 2; ry += kRibPitch) {
        cairo_rectangle(cr, x + 1.5, ry, w - 3, 0.9);
        art::setColour(cr, {18, 18, 19}, 0.8);
        cairo_fill(cr);
        cairo_rectangle(cr, x + 1.5, ry + 0.9, w - 3, 0.6);
        art::setColour(cr, {120, 120, 124}, 0.5);
        cairo_fill(cr);
    }
    // The slot the shaft runs into.
    cairo_rectangle(cr, x, kShaftRows.first - 1.0, 3.0, kShaftRows.length() + 2.0);
    art::setColour(cr, {10, 10, 10});
    cairo_fill(cr);
}

void shaft(cairo_t* cr, double from, double to) {
    const double y0 = kShaftRows.first, y1 = kShaftRows.last + 1.0;
    // Round across its thickness: lit above the middle, dark below.
    cairo_rectangle(cr, from, y0, to - from, y1 - y0);
    art::linearFill(cr, 0, y0, 0, y1, {{0.0, {133, 133, 138}}, {0.3, {199, 199, 205}}, {1.0, {56, 56, 59}}});
    // Ribs round the shaft.
    for (double rx = from + 1.5; rx < to - 0.5; rx += kRibPitch) {
        cairo_rectangle(cr, rx, y0, 0.9, y1 - y0);
        art::setColour(cr, {24, 24, 26}, 0.55);
        cairo_fill(cr);
    }
}

void grip(cairo_t* cr, Span columns) {
    const double x = columns.first, y = kGripRows.first;
    const double w = columns.length(), h = kGripRows.length();
    art::roundedRect(cr, x, y, w, h, kGripCorner);
    art::setColour(cr, kOutline);
    cairo_fill(cr);
    cairo_save(cr);
    art::roundedRect(cr, x + 1, y + 1, w - 2, h - 2, kGripCorner - 1);
    cairo_clip_preserve(cr);
    art::setColour(cr, kYellow);
    cairo_fill(cr);
    // Diagonal stripes, down to the right.
    for (double s = y - w; s < y + h; s += kStripePitch) {
        cairo_move_to(cr, x, s);
        cairo_line_to(cr, x + w, s + w);
        cairo_line_to(cr, x + w, s + w + kStripeWidth);
        cairo_line_to(cr, x, s + kStripeWidth);
        cairo_close_path(cr);
    }
    art::setColour(cr, kStripe);
    cairo_fill(cr);
    // Rounded across its width: lit on the left, shaded on the right.
    cairo_rectangle(cr, x, y, w, h);
    cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + w, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, 0.25);
    cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(p, 0.6, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.4);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

// Stowed, the grip stands in front of the housing's face and hides the
// shaft; pulled, the shaft runs from the grip into the housing.
art::Bitmap handle(Span gripColumns, bool pulled) {
    art::Canvas canvas(kSize.width, kSize.height);
    cairo_t* cr = canvas.cr();
    housing(cr);
    if (pulled) shaft(cr, gripColumns.last + 1.0, kHousingColumns.first);
    grip(cr, gripColumns);
    return art::palettise(canvas, kMatte, art::Alpha::CutOut);
}

art::Bitmap background() {
    art::Canvas canvas(kSize.width, kSize.height, 1);
    canvas.reserve(art::Reserve::Transparent,
                   [](cairo_t* cr) { cairo_rectangle(cr, 0, 0, kSize.width, kSize.height); });
    return art::palettise(canvas, kMatte, art::Alpha::Opaque);
}

}  // namespace

void draw(std::vector<art::Piece>& out) {
    out.push_back({kBackgroundId, kSize, background()});
    out.push_back({kHandleId, kSize, handle(kStowedGrip, false)});
    out.push_back({kPulledId, kSize, handle(kPulledGrip, true)});
}

}  // namespace parkingbrake

JETPANEL_ART_SET("parkingbrake", parkingbrake::draw);
