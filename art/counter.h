// The parts of a drum counter: the raised plate round its windows, a window
// sunk into the plate, and the hatched cell of a strip (the altimeter's and
// the fuel flow gauge's counters).
#pragma once

#include "art/toolkit.h"

namespace art {

struct Plate {
    Rgb face, light, dark;  // the plate, its lit upper left edge, its shadowed lower right edge
    double bevel;
};

// A raised plate over the rectangle from (x0, y0) to (x1, y1).
void raisedPlate(cairo_t* cr, double x0, double y0, double x1, double y1, const Plate& plate);

// A window sunk into the plate: shadow at its top left, a lit lip lip wide
// at its bottom right, and the inside filled in inside.
void sunkWindow(cairo_t* cr, double x, double y, double w, double h, double lip, const Plate& plate, Rgb inside);

// Diagonal bands of band over ground across the strip's rows y0 .. y1.
void hatchedCell(cairo_t* cr, double width, double y0, double y1, double stripe, Rgb ground, Rgb band);

}  // namespace art
