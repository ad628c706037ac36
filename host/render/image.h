// Images: cairo surfaces made from a module's bitmaps, the one rectangle of
// device pixels every part of the renderer speaks in, PNG files and panel
// background pictures.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/module_file.h"

namespace panelhost {

struct SurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// A rectangle of pixels [x0, x1) x [y0, y1): the renderer's damage, the
// rectangles a frame changed, the card sampler's target, an image's ink.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

inline constexpr double kMinScale = 0.01;
inline constexpr double kMaxScale = 8.0;
inline constexpr int kMaxImageSide = 16384;

// Throws HostError unless kMinScale <= scale <= kMaxScale.
void checkScale(double scale);
// The pixels a length covers at scale: rounded, at least 1 (and at most
// INT32_MAX).
int scaledSide(double length, double scale);
// A cleared (transparent) ARGB32 image; throws HostError for a side outside
// 1..kMaxImageSide.
Surface newImage(int width, int height);
// A new cleared image of the size, with draw run on a context over it.
Surface drawImage(int width, int height, const std::function<void(cairo_t*)>& draw);
// Writes the image as PNG through a temporary file and a rename, so a failed
// run leaves no partial file (writeFileReplacing). Throws HostError naming
// the path and the reason.
void writePng(cairo_surface_t* image, const std::string& path);

// A module bitmap as a premultiplied ARGB32 image, opaque but for pure black
// when transparent is set.
Surface bitmapImage(const Bitmap& bitmap, bool transparent);
// A module bitmap as an A8 mask: its RGB(1, 1, 1) pixels let through, the
// rest not. Throws HostError naming the module's path and the bitmap's id
// for a bitmap too large.
Surface bitmapMask(const Bitmap& bitmap, const std::string& modulePath, std::uint32_t id);

// Boxes that hold every pixel of an ARGB32 image that is not fully
// transparent: each 16 x 16 tile of the image cut to its ink (16 d x 16 d
// for an image of a set of density d, its device scale).
std::vector<PixelBox> inkBoxes(cairo_surface_t* image);

// A mask as the device samples it for one device transform (gauge pixels to
// device pixels), an A8 image at device pixels: drawn once, then every frame
// samples only what goes through it.
struct DeviceMask {
    cairo_matrix_t ctm;
    Surface mask;  // A8, the mask's values at device pixels
    int x = 0, y = 0;
    // Per row of the mask: its first and one past its last non-zero pixel.
    std::vector<std::int32_t> spans;

    // An alpha mask at the device pixels the gauge-pixel box (bx, by, bw,
    // bh) covers through ctm, a pixel of margin on each side; draw paints it
    // on a context set to gauge pixels. Throws HostError with tooLarge for a
    // mask beyond the largest image.
    DeviceMask(const cairo_matrix_t& transform, double bx, double by, double bw, double bh, const std::string& tooLarge,
               const std::function<void(cairo_t*)>& draw);
    // The device pixels such a mask covers.
    static PixelBox box(const cairo_matrix_t& ctm, double bx, double by, double bw, double bh);
    int width() const { return cairo_image_surface_get_width(mask.get()); }
    int height() const { return cairo_image_surface_get_height(mask.get()); }
};

// A panel's or window's background picture, BMP (uncompressed, 8, 24 or 32
// bits a pixel) or PNG, opaque. Throws HostError "PATH: why".
Surface loadBackground(const std::string& path);
// The same, decoded once for every user in the process while any holds it
// (the renderers of several scales share one copy of a file's pixels).
Surface sharedBackground(const std::string& path);

// Frees cairo's and fontconfig's caches; call once at exit after every
// Renderer is gone, so that leak checkers see a clean run.
void releaseRenderCaches();

}  // namespace panelhost
