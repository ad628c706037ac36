// A PNG file read back for the tests that look at what panelhost wrote:
// its size and its pixels as 0xRRGGBB.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

namespace testing_support {

struct PngFile {
    explicit PngFile(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
    ~PngFile() { cairo_surface_destroy(s); }
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;
    bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    std::uint32_t at(int x, int y) const {
        return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s))[x] &
               0xFFFFFF;
    }
    // Pixels of one colour in the box [x0, x1) x [y0, y1).
    int count(int x0, int y0, int x1, int y1, std::uint32_t rgb) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) == rgb;
        return n;
    }
    cairo_surface_t* s;
};

}  // namespace testing_support
