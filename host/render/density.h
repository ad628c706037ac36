// Art at the screen's resolution: which of a module's bitmap sets (its 1x
// bitmaps, or the same art drawn at 2x, 3x or 4x, host/core/module_file.h)
// a gauge is drawn from, and the images made from a set. An image of a
// denser set carries its density as cairo's device scale, so that cairo
// places it in the units of the 1x bitmap; code that reads its pixels goes
// through texelsToDevice and the logical sizes here.
#pragma once

#include <cairo.h>

#include "host/core/module_file.h"

namespace panelhost {

// The density of the set a gauge is drawn from, for a picture made at
// outputScale (the panel's, page's or picture's scale) in which the gauge
// covers deviceScale device pixels per gauge pixel: 1 for a picture at scale
// 1 or below (the simulator's own 1x art, pixel for pixel as it always
// was); else the smallest density at or above deviceScale among the sets
// the module carries (the largest beyond them), resampled down by the
// renderer. A module that carries none is drawn from its 1x art, enlarged,
// as before; the first such module of a run prints one note on standard
// error.
int artDensity(const ModuleFile& module, double outputScale, double deviceScale);

// Switches the denser sets off (every gauge drawn from its 1x art) or on
// again (the default), for the whole process: for comparisons.
void useDenseArt(bool on);

// The device pixels per gauge pixel of a device transform (a scale, maybe
// turned).
double deviceScaleOf(const cairo_matrix_t& ctm);

// The density an image was made at (its device scale; 1 for a 1x image).
double densityOf(cairo_surface_t* image);
// An image's size in 1x pixels.
double logicalWidth(cairo_surface_t* image);
double logicalHeight(cairo_surface_t* image);
// The texture-pixel-to-device transform of an image placed by device (from
// its 1x units to device pixels).
cairo_matrix_t texelsToDevice(const cairo_matrix_t& device, cairo_surface_t* image);

// The filter for a gauge at ctm drawn from art of density: as filterFor for
// 1x art; for denser art bilinear down to three quarters of the art's size
// (where cairo's averaging filter is bilinear too), averaging below. Where
// the averaging filter would sample every texture of the gauge (drawn at
// down to 1 / shrink of its size) as bilinear does, bilinear: the same
// pixels, which the card sampler can draw.
cairo_filter_t filterFor(const cairo_matrix_t& ctm, int density, double shrink = 1);

}  // namespace panelhost
