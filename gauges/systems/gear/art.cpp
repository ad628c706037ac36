// The artwork of the landing-gear indicator: the black plate with three
// empty lamp frames, each lamp lit green and red (a yellow gear emblem and
// dark lettering on the glass), and the pure black picture of a dark lamp.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "art/artset.h"
#include "gauges/systems/gear/geometry.h"

namespace gear {

namespace {

constexpr double kPi = std::numbers::pi;

constexpr art::Rgb kPlate{14, 14, 15};
constexpr art::Rgb kPlateEdge{58, 58, 62};
constexpr art::Rgb kBorder{178, 178, 176};  // the lamps' and frames' light grey border
constexpr art::Rgb kEmptyGlass{54, 54, 57};
constexpr art::Rgb kYellow{238, 200, 44};
constexpr double kBorderWidth = 1.5;
constexpr art::Font kLetterFont{7.0};
constexpr double kEmblemX = 7.4, kEmblemRadius = 4.8;  // from the lamp's left edge, on its middle row
constexpr double kTextX = 23.2;                        // the lettering's centre
constexpr double kLineGap = 7.6;                       // between the two lines' centres

struct Glass {
    art::Rgb centre, edge, letters;
};
constexpr Glass kGreenGlass{{118, 236, 120}, {26, 160, 58}, {14, 46, 20}};
constexpr Glass kRedGlass{{255, 112, 96}, {196, 28, 22}, {58, 8, 6}};

void frame(cairo_t* cr, double x, double y) {
    cairo_rectangle(cr, x, y, kLampSize.width, kLampSize.height);
    art::setColour(cr, kBorder);
    cairo_fill(cr);
    cairo_rectangle(cr, x + kBorderWidth, y + kBorderWidth, kLampSize.width - 2 * kBorderWidth,
                    kLampSize.height - 2 * kBorderWidth);
}

// A gear wheel: a toothed ring round a hub.
void emblem(cairo_t* cr, double cx, double cy, double r, art::Rgb bore) {
    constexpr int kTeeth = 7;
    for (int i = 0; i < kTeeth; ++i) {
        const double a = 2 * kPi * i / kTeeth;
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, a);
        cairo_rectangle(cr, r * 0.62, -r * 0.2, r * 0.4, r * 0.4);
        cairo_restore(cr);
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r * 0.72, 0, 2 * kPi);
    art::setColour(cr, kYellow);
    cairo_fill(cr);
    // The bore, the glass showing through.
    cairo_arc(cr, cx, cy, r * 0.3, 0, 2 * kPi);
    art::setColour(cr, bore);
    cairo_fill(cr);
}

art::Bitmap lamp(const Lamp& l, const Glass& g) {
    art::Canvas canvas(kLampSize.width, kLampSize.height);
    cairo_t* cr = canvas.cr();
    frame(cr, 0, 0);
    // The glass glows brightest at its middle.
    const double cx = kLampSize.width / 2.0, cy = kLampSize.height / 2.0;
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 1, cx, cy, kLampSize.width * 0.6);
    cairo_pattern_add_color_stop_rgb(p, 0, g.centre.r / 255.0, g.centre.g / 255.0, g.centre.b / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, g.edge.r / 255.0, g.edge.g / 255.0, g.edge.b / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    emblem(cr, kEmblemX, cy, kEmblemRadius, g.edge);
    art::caption(cr, kTextX, cy - kLineGap / 2, l.word, kLetterFont, g.letters);
    art::caption(cr, kTextX, cy + kLineGap / 2, "GEAR", kLetterFont, g.letters);
    return art::palettise(canvas, g.edge, art::Alpha::Opaque);
}

art::Bitmap dark() {
    art::Canvas canvas(kDarkSize.width, kDarkSize.height);
    return art::palettise(canvas, kPlate, art::Alpha::CutOut);
}

void drawFace(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    cairo_rectangle(cr, 0, 0, kBackgroundSize.width, kBackgroundSize.height);
    art::setColour(cr, kPlateEdge);
    cairo_fill(cr);
    cairo_rectangle(cr, 1, 1, kBackgroundSize.width - 2, kBackgroundSize.height - 2);
    art::setColour(cr, kPlate);
    cairo_fill(cr);
    for (const Lamp& l : kLamps) {
        frame(cr, l.position.x, l.position.y);
        art::setColour(cr, kEmptyGlass);
        cairo_fill(cr);
    }
    out.push_back({kBackgroundId, kBackgroundSize, art::palettise(canvas, kPlate, art::Alpha::Opaque)});
}

}  // namespace

void draw(std::vector<art::Piece>& out) {
    drawFace(out);
    for (const Lamp& l : kLamps) {
        out.push_back({stateId(l.id, kGreen), kLampSize, lamp(l, kGreenGlass)});
        out.push_back({stateId(l.id, kDark), kDarkSize, dark()});
        out.push_back({stateId(l.id, kRed), kLampSize, lamp(l, kRedGlass)});
    }
}

}  // namespace gear

JETPANEL_ART_SET("gear", gear::draw);
