// sharpness X Y W H OUT.png IN.png...
//
// Crops the same box of device pixels out of each picture (PNG files of one
// size, as panelhost writes them), prints each crop's mean gradient
// magnitude and its root mean square (Sobel over the luma, 0 to 255 per
// pixel), and writes the crops side by side at 1:1 to OUT.png, in the order
// given. For comparing the same frame drawn two ways. A blur spreads an
// edge's gradient over more pixels at a lower height, which leaves the
// mean much as it was but lowers the root mean square: the latter is the
// figure of crispness, the mean that of how much edge there is.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The luma of each pixel of the box, 0 to 255 (BT.601 weights).
std::vector<double> luma(cairo_surface_t* s, int x0, int y0, int w, int h) {
    std::vector<double> out(std::size_t(w) * h);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y0 + y) * stride) + x0;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            out[std::size_t(y) * w + x] = 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
        }
    }
    return out;
}

struct Gradient {
    double mean, rms;
};

// The Sobel gradient magnitude over the inside of the box, divided by 4 so
// that a step from 0 to 255 gives 255: its mean and root mean square.
Gradient gradient(const std::vector<double>& l, int w, int h) {
    double sum = 0, squares = 0;
    long n = 0;
    const auto at = [&](int x, int y) { return l[std::size_t(y) * w + x]; };
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const double gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                              2 * at(x - 1, y) - at(x - 1, y + 1);
            const double gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                              2 * at(x, y - 1) - at(x + 1, y - 1);
            const double g = std::hypot(gx, gy) / 4;
            sum += g;
            squares += g * g;
            ++n;
        }
    if (!n) return {0, 0};
    return {sum / double(n), std::sqrt(squares / double(n))};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: sharpness X Y W H OUT.png IN.png...\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const int count = argc - 6;
    const int gap = 8;
    if (w < 3 || h < 3) {
        std::fprintf(stderr, "sharpness: the box must be at least 3 x 3 pixels\n");
        return 2;
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, count * w + (count - 1) * gap, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const char* path = argv[6 + i];
        cairo_surface_t* in = cairo_image_surface_create_from_png(path);
        if (cairo_surface_status(in) != CAIRO_STATUS_SUCCESS || x < 0 || y < 0 ||
            x + w > cairo_image_surface_get_width(in) || y + h > cairo_image_surface_get_height(in)) {
            std::fprintf(stderr, "sharpness: %s: cannot be read, or the box is not inside it\n", path);
            cairo_surface_destroy(in);
            status = 1;
            continue;
        }
        const Gradient g = gradient(luma(in, x, y, w, h), w, h);
        std::printf("%s: mean gradient %.2f, rms gradient %.2f\n", path, g.mean, g.rms);
        cairo_set_source_surface(cr, in, i * (w + gap) - x, -y);
        cairo_rectangle(cr, i * (w + gap), 0, w, h);
        cairo_fill(cr);
        cairo_surface_destroy(in);
    }
    cairo_destroy(cr);
    if (cairo_surface_write_to_png(out, argv[5]) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "sharpness: cannot write %s\n", argv[5]);
        status = 1;
    }
    cairo_surface_destroy(out);
    return status;
}
