// The artwork of the automatic trim control: its one bitmap is a square of
// pure black (the root draws it black; the words are text the host draws).
#include <vector>

#include "art/artset.h"
#include "gauges/systems/autotrim/geometry.h"

namespace autotrim {

void draw(std::vector<art::Piece>& out) {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height, 1);
    canvas.reserve(art::Reserve::Transparent,
                   [](cairo_t* cr) { cairo_rectangle(cr, 0, 0, kBackgroundSize.width, kBackgroundSize.height); });
    out.push_back(
        {kBackgroundId, kBackgroundSize, art::palettise(canvas, art::kTransparentColour, art::Alpha::Opaque)});
}

}  // namespace autotrim

JETPANEL_ART_SET("autotrim", autotrim::draw);
