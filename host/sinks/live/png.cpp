#include "host/sinks/live/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "base/error.h"

namespace panelhost {

PixelView viewOf(cairo_surface_t* image) {
    cairo_surface_flush(image);
    return {reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image)),
            cairo_image_surface_get_width(image), cairo_image_surface_get_height(image),
            size_t(cairo_image_surface_get_stride(image)) / 4};
}

Pixels copyOf(const PixelView& v) {
    Pixels p;
    p.width = v.width;
    p.height = v.height;
    p.data.resize(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) std::memcpy(&p.data[size_t(y) * p.width], v.row(y), size_t(p.width) * 4);
    return p;
}

void copyRect(const PixelView& from, Pixels& to, const PixelBox& r) {
    for (int y = r.y0; y < r.y1; ++y)
        std::memcpy(&to.data[size_t(y) * to.width + r.x0], from.row(y) + r.x0, size_t(r.width()) * 4);
}

std::optional<PixelBox> changedWithin(const PixelView& a, const PixelView& b, PixelBox r) {
    int x0 = r.x1, x1 = r.x0 - 1, y0 = r.y1, y1 = r.y0 - 1;
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint32_t* pa = a.row(y);
        const std::uint32_t* pb = b.row(y);
        if (std::memcmp(pa + r.x0, pb + r.x0, size_t(r.width()) * 4) == 0) continue;
        y0 = std::min(y0, y), y1 = y;
        int l = r.x0, h = r.x1 - 1;
        while (pa[l] == pb[l]) ++l;
        while (pa[h] == pb[h]) --h;
        x0 = std::min(x0, l), x1 = std::max(x1, h);
    }
    if (x1 < x0) return std::nullopt;
    return PixelBox{x0, y0, x1 + 1, y1 + 1};
}

void mergeTouching(std::vector<PixelBox>& rects) {
    const auto touch = [](const PixelBox& a, const PixelBox& b) {
        return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
    };
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                if (touch(rects[i], rects[j])) {
                    const PixelBox& a = rects[i];
                    const PixelBox& b = rects[j];
                    rects[i] = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
                    rects.erase(rects.begin() + long(j));
                    merged = true;
                    break;
                }
    }
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

void onError(png_structp png, png_const_charp) { std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1); }

void onWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing with a destructor lives in
// this frame.
bool encodeInto(std::string* out, const PixelView* p, const PixelBox* r) {
    std::jmp_buf jump;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, onError, onWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(r->width()), png_uint_32(r->height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each word is B, G, R, X in memory on a little-endian machine; on a
    // big-endian one X, R, G, B.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
    png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    for (int y = r->y0; y < r->y1; ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(p->row(y) + r->x0));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encodePng(const PixelView& p, const PixelBox& r) {
    std::string png;
    if (r.empty()) throw HostError("cannot encode a PNG image");
    png.reserve(size_t(r.width()) * size_t(r.height()) / 2 + 256);
    if (!encodeInto(&png, &p, &r)) throw HostError("cannot encode a PNG image");
    return png;
}

}  // namespace panelhost
