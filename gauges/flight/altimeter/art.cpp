// Placeholder artwork, replaced by the real drawing.
#include "art/toolkit.h"
#include "gauges/flight/altimeter/geometry.h"

namespace altimeter {
namespace {
art::Piece flat(u32 id, Size size, art::Rgb c) {
    art::Canvas canvas(size.width, size.height, 1);
    art::setColour(canvas.cr(), c);
    cairo_paint(canvas.cr());
    return {id, size, art::palettise(canvas, {20, 20, 20}, art::Alpha::Opaque)};
}
art::Piece mask(u32 id, Size size) {
    art::Canvas c(size.width, size.height, 1);
    c.reserve(art::Reserve::Mask, [&](cairo_t* cr) { cairo_rectangle(cr, 0, 0, size.width, size.height); });
    return {id, size, art::palettise(c, {0, 0, 0}, art::Alpha::CutOut)};
}
}  // namespace
void draw(std::vector<art::Piece>& out) {
    out.push_back(flat(kBackgroundId, kBackgroundSize, {30, 30, 30}));
    out.push_back(flat(kNeedleId, kNeedleSize, {240, 240, 240}));
    for (const Drum* d : {&kTenThousands, &kThousands, &kHundreds}) {
        out.push_back(flat(d->id, d->strip, {200, 200, 200}));
        out.push_back(mask(d->id + 3, d->window));
    }
}
}  // namespace altimeter
