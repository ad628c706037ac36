/*
 * Chooses which bitmap set a gauge is drawn from and converts between an image's own pixels and 1x
 * units. The size and transform helpers read the density back from the image's device scale, so
 * their callers need not pass it. The switch for the denser sets and the flag behind the note are
 * shared by the whole process.
 */
#include "host/render/density.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "host/render/placement.h"

namespace panelhost {

namespace {
std::atomic<bool> denseArt{true};
}

void useDenseArt(bool on) { denseArt = on; }

// The root of the determinant's size: a scale of 2 gives 2 however it is turned or mirrored.
double deviceScaleOf(const cairo_matrix_t& ctm) { return std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx)); }

int artDensity(const ModuleFile& module, double outputScale, double deviceScale) {
    // Negated comparisons, so a NaN scale takes the 1x art too.
    if (!denseArt || !(outputScale > 1) || !(deviceScale > 1)) return 1;
    int chosen = 1;
    for (int d = 2; d <= kMaxArtDensity; ++d) {
        if (!module.hasDensity(d)) continue;
        chosen = d;
        // The tolerance keeps a scale that rounding left just above 2 from taking the 3x set.
        if (deviceScale <= d + 1e-9) break;
    }
    if (chosen == 1) {
        static std::once_flag noted;
        std::call_once(noted, [&] {
            std::fprintf(stderr,
                         "panelhost: note: %s (and any other module like it) carries no art above 1x: its bitmaps "
                         "are enlarged\n",
                         module.path().c_str());
        });
    }
    return chosen;
}

double densityOf(cairo_surface_t* image) {
    double x = 1, y = 1;
    cairo_surface_get_device_scale(image, &x, &y);
    return x;
}

double logicalWidth(cairo_surface_t* image) {
    double x = 1, y = 1;
    cairo_surface_get_device_scale(image, &x, &y);
    return cairo_image_surface_get_width(image) / x;
}

double logicalHeight(cairo_surface_t* image) {
    double x = 1, y = 1;
    cairo_surface_get_device_scale(image, &x, &y);
    return cairo_image_surface_get_height(image) / y;
}

cairo_matrix_t texelsToDevice(const cairo_matrix_t& device, cairo_surface_t* image) {
    double x = 1, y = 1;
    cairo_surface_get_device_scale(image, &x, &y);
    if (x == 1 && y == 1) return device;
    cairo_matrix_t texels, out;
    cairo_matrix_init_scale(&texels, 1 / x, 1 / y);
    // Texels first, then device: in a 2x image, texel 48 becomes unit 24 before the gauge's
    // transform applies.
    cairo_matrix_multiply(&out, &texels, &device);
    return out;
}

cairo_filter_t filterFor(const cairo_matrix_t& ctm, int density, double shrink) {
    // The 4x set at device scale 3.2 is drawn at 0.8 of its size, so bilinear; at 2.8 it is 0.7,
    // so averaging.
    const cairo_filter_t asked = density <= 1                          ? filterFor(ctm)
                                 : deviceScaleOf(ctm) / density < 0.75 ? CAIRO_FILTER_GOOD
                                                                       : CAIRO_FILTER_BILINEAR;
    if (asked == CAIRO_FILTER_GOOD && averagesAsBilinear(ctm, std::max(1, density), shrink))
        return CAIRO_FILTER_BILINEAR;
    return asked;
}

}  // namespace panelhost
