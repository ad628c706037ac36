// Placeholder artwork, replaced by the real drawing.
#include "art/toolkit.h"
#include "gauges/flight/ias/geometry.h"

namespace ias {
namespace {
art::Piece flat(u32 id, Size size, art::Rgb c) {
    art::Canvas canvas(size.width, size.height, 1);
    art::setColour(canvas.cr(), c);
    cairo_paint(canvas.cr());
    return {id, size, art::palettise(canvas, {20, 20, 20}, art::Alpha::Opaque)};
}
}  // namespace
void draw(std::vector<art::Piece>& out) {
    out.push_back(flat(kBackgroundId, kBackgroundSize, {30, 30, 30}));
    out.push_back(flat(kNeedleId, kNeedleSize, {240, 240, 240}));
}
}  // namespace ias
