// The navigation source selector: two square push-buttons on black, NAV with
// its round lamp at the left, VOR over TAC at the right. The background shows
// every caption field blank and the lamp dark; the icon's three pictures
// (whole-gauge, over the background) light NAV in white with its lamp green
// and VOR (state 0) or TAC (state 1) green, or leave everything dark
// (state 2).
#include <vector>

#include "art/artset.h"
#include "art/controls.h"
#include "gauges/radios/navsel/geometry.h"

namespace navsel {

namespace {

constexpr art::Rgb kBlack{10, 10, 10};  // near-black: pure black is transparent
constexpr art::Rgb kCap{58, 58, 62};
constexpr art::Rgb kField{84, 86, 90};     // a blank, unlit caption field
constexpr art::Rgb kFieldLit{34, 52, 38};  // the glass behind a lit legend
constexpr art::Rgb kGreen{70, 236, 104};
constexpr art::Rgb kUnlitLegend{122, 124, 128};
constexpr art::Rgb kWhite{240, 240, 236};
constexpr art::Font kLegend{14.0};

enum class Legend { Blank, Unlit, White, Green };

void field(cairo_t* cr, Box b, const char* text, Legend legend) {
    art::roundedRect(cr, b.x - 1.2, b.y - 1.2, b.width + 2.4, b.height + 2.4, 2.5);
    art::setColour(cr, {22, 22, 24});
    cairo_fill(cr);
    art::roundedRect(cr, b.x, b.y, b.width, b.height, 2.0);
    art::setColour(cr, legend == Legend::Green ? kFieldLit : kField);
    cairo_fill(cr);
    const double cx = b.x + b.width / 2.0, cy = b.y + b.height / 2.0;
    switch (legend) {
        case Legend::Blank:
            break;
        case Legend::Unlit:
            art::caption(cr, cx, cy, text, kLegend, kUnlitLegend);
            break;
        case Legend::White:
            art::caption(cr, cx, cy, text, kLegend, kWhite);
            break;
        case Legend::Green: {
            // The legend's outline glows faintly round it.
            cairo_select_font_face(cr, kLegend.family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
            cairo_set_font_size(cr, kLegend.size);
            cairo_text_extents_t e;
            cairo_text_extents(cr, text, &e);
            cairo_move_to(cr, cx - (e.x_bearing + e.width / 2), cy - (e.y_bearing + e.height / 2));
            cairo_text_path(cr, text);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_width(cr, 3.5);
            art::setColour(cr, kGreen, 0.28);
            cairo_stroke_preserve(cr);
            art::setColour(cr, kGreen);
            cairo_fill(cr);
            break;
        }
    }
}

void cap(cairo_t* cr, Box b) {
    art::pushButton(cr, b.x + 2.0, b.y + 2.0, b.width - 4.0, b.height - 4.0, kCap, "", kWhite);
}

// The whole selector: lit says what shows.
struct Lit {
    bool nav, vor, tac;
};

void drawSelector(cairo_t* cr, Lit lit) {
    cairo_rectangle(cr, 0, 0, kBackgroundSize.width, kBackgroundSize.height);
    art::setColour(cr, kBlack);
    cairo_fill(cr);
    cap(cr, kNavCap);
    cap(cr, kVorTacCap);
    field(cr, kNavCaption, "NAV", lit.nav ? Legend::White : Legend::Blank);
    art::lampLens(cr, kNavLamp.x, kNavLamp.y, kNavLamp.radius, kGreen, lit.nav);
    const bool any = lit.nav;
    field(cr, kVorCaption, "VOR", lit.vor ? Legend::Green : any ? Legend::Unlit : Legend::Blank);
    field(cr, kTacCaption, "TAC", lit.tac ? Legend::Green : any ? Legend::Unlit : Legend::Blank);
}

art::Piece picture(u32 id, Lit lit) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    drawSelector(canvas.cr(), lit);
    return {id, kBackgroundSize, art::palettise(canvas, kBlack, art::Alpha::Opaque)};
}

void draw(std::vector<art::Piece>& out) {
    out.push_back(picture(kBackgroundId, {false, false, false}));
    out.push_back(picture(jetpanel::companion(kLampsId, 0), {true, true, false}));
    out.push_back(picture(jetpanel::companion(kLampsId, 1), {true, false, true}));
    out.push_back(picture(jetpanel::companion(kLampsId, 2), {false, false, false}));
}

}  // namespace

}  // namespace navsel

JETPANEL_ART_SET("navsel", navsel::draw);
