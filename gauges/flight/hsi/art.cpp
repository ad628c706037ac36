// Placeholder artwork, replaced by the real drawing.
#include "art/toolkit.h"
#include "gauges/flight/hsi/geometry.h"

namespace hsi {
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
    for (u32 id : {kCardId, kToFromId, kDeviationBarId, kCourseArrowId, kHeadingBugId}) {
        out.push_back(flat(id, kTextureSize, {200, 200, 200}));
        out.push_back(mask(id + kClipIdOffset, kClipSize));
    }
    out.push_back(flat(kGlideSlopeId, kGlideSlopeSize, {255, 128, 0}));
}
}  // namespace hsi
