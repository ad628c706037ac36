/*
 * Draws counter parts by painting shapes over one another, so the order of the fills makes the
 * edges: what a later, smaller rectangle leaves uncovered is the bevel or lip. The hatching relies
 * on a clip instead.
 */
#include "art/counter.h"

namespace art {

void raisedPlate(cairo_t* cr, double x0, double y0, double x1, double y1, const Plate& p) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    fill(cr, p.dark);
    cairo_rectangle(cr, x0, y0, x1 - x0 - p.bevel, y1 - y0 - p.bevel);
    fill(cr, p.light);
    cairo_rectangle(cr, x0 + p.bevel, y0 + p.bevel, x1 - x0 - 2 * p.bevel, y1 - y0 - 2 * p.bevel);
    fill(cr, p.face);
}

void sunkWindow(cairo_t* cr, double x, double y, double w, double h, double lip, const Plate& p, Rgb inside) {
    cairo_rectangle(cr, x - lip, y - lip, w + 2 * lip, h + 2 * lip);
    linearFill(cr, x, y, x + w * 0.3, y + h, {{0.0, p.dark}, {1.0, p.light}});
    cairo_rectangle(cr, x, y, w, h);
    fill(cr, inside);
}

void hatchedCell(cairo_t* cr, double width, double y0, double y1, double stripe, Rgb ground, Rgb band) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, y0, width, y1 - y0);
    cairo_clip(cr);
    setColour(cr, ground);
    cairo_paint(cr);
    const double h = y1 - y0;
    // Each band leans right by h on its way up, so starting at -h covers the top left corner: with
    // h = 10 the first band's top edge begins at 0.
    for (double s = -h; s < width + h; s += 2 * stripe)
        polygon(cr, {{s, y1}, {s + stripe, y1}, {s + stripe + h, y0}, {s + h, y0}});
    fill(cr, band);
    cairo_restore(cr);
}

}  // namespace art
