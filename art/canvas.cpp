// The supersampled canvas, its reservations and its resolution to bitmap
// pixels.
#include "art/toolkit.h"

#include <iterator>
#include <stdexcept>

namespace art {

namespace {
// Read by each Canvas when it is constructed and kept in its density_, so a later setDensity
// leaves existing canvases as they are. The generator sets it before the art set draws.
int currentDensity = 1;
}

void setDensity(int d) {
    // The last entry of kDensities serves as the upper bound, which relies on that table being in
    // ascending order.
    if (d < 1 || d > kDensities[std::size(kDensities) - 1]) throw std::invalid_argument("density out of range");
    currentDensity = d;
}

int density() { return currentDensity; }

Canvas::Canvas(int width, int height, int supersample)
    : width_(width), height_(height), supersample_(supersample), density_(currentDensity) {
    if (width <= 0 || height <= 0 || supersample <= 0) throw std::invalid_argument("canvas size must be positive");
    // Surface pixels per 1x unit along each axis. With supersample 4 at density 2, s is 8 and a
    // canvas 100 wide gets a surface 800 wide; the scale below lets drawing code keep its 1x
    // coordinates.
    const int s = supersample * density_;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * s, height * s);
    cr_ = cairo_create(surface_);
    // Cairo hands back a context in an error state when its surface could not be made, so this one
    // check covers both calls.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot create a cairo surface");
    cairo_scale(cr_, s, s);

    // Outlines exactly as designed: the supersampling does the smoothing.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);

    // One entry per bitmap pixel, row by row, without the supersampling: the same layout that
    // resolve() gives its pixels.
    reserved_.assign(std::size_t(width) * density_ * height * density_, Reserve::None);
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Rasterises the path into a coverage mask at bitmap resolution and marks the pixels that are at
// least half covered (128 of 255). Where reservations overlap, the later call wins; pixels outside
// the path keep their kind. The callback only builds the path, in 1x coordinates, as the fill
// happens here.
void Canvas::reserve(Reserve kind, const std::function<void(cairo_t*)>& makePath) {
    const int w = width_ * density_, h = height_ * density_;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* c = cairo_create(s);
    if (density_ != 1) cairo_scale(c, density_, density_);
    makePath(c);
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (data[y * stride + x] >= 128) reserved_[std::size_t(y) * w + x] = kind;
    cairo_surface_destroy(s);
}

Pixels Canvas::resolve() const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const int s = supersample_;
    // Turns a sum over s * s samples of 0 to 255 into 0 to 1: with s = 4, sixteen full samples add
    // up to 4080 and come out as 1.
    const float norm = 1.0f / (255.0f * s * s);
    const int width = width_ * density_, height = height_ * density_;

    Pixels out;
    out.width = width;
    out.height = height;
    out.rgba.assign(std::size_t(width) * height * 4, 0.0f);
    out.reserved = reserved_;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A plain average of the block's samples. The channels are premultiplied, so
            // transparent samples add no colour, and the result stays premultiplied.
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < s; ++sy) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y * s + sy) * stride);
                for (int sx = 0; sx < s; ++sx) {
                    const std::uint32_t p = row[x * s + sx];  // premultiplied 0xAARRGGBB
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                    sum[3] += p >> 24;
                }
            }
            float* o = &out.rgba[(std::size_t(y) * width + x) * 4];
            for (int i = 0; i < 4; ++i) o[i] = sum[i] * norm;
        }
    }
    return out;
}

}  // namespace art
