/*
 * Compares 32-bit pixel images, gathers their differences into boxes, and encodes a box of pixels
 * as an RGB PNG in memory. Views borrow their pixels and may have padded rows, while owned copies
 * are packed, so pixels move row by row. Boxes are half-open: x1 and y1 lie just outside. The
 * encoder appends each chunk to one string with an empty length word, then closes it once its data
 * is complete.
 */
#include "host/sinks/live/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/error.h"

namespace panelhost {

// The flush finishes pending drawing before the pixels are read directly. The view owns nothing,
// so the surface must outlive it; the stride is turned from bytes into pixels.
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

// The box has the same coordinates in both images and must lie inside both; the target is not
// resized.
void copyRect(const PixelView& from, Pixels& to, const PixelBox& r) {
    for (int y = r.y0; y < r.y1; ++y)
        std::memcpy(&to.data[size_t(y) * to.width + r.x0], from.row(y) + r.x0, size_t(r.width()) * 4);
}

std::optional<PixelBox> changedWithin(const PixelView& a, const PixelView& b, PixelBox r) {
    // The bounds start inside out, so the first differing row sets them all; x1 and y1 are
    // inclusive until the return.
    int x0 = r.x1, x1 = r.x0 - 1, y0 = r.y1, y1 = r.y0 - 1;
    for (int y = r.y0; y < r.y1; ++y) {
        const std::uint32_t* pa = a.row(y);
        const std::uint32_t* pb = b.row(y);
        // Past this check the row is known to differ inside the box, which is what stops the two
        // unbounded scans below.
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

// Boxes that share only an edge or a corner count too: {0,0,4,4} and {4,0,8,4} become {0,0,8,4}.
// After each merge the search restarts, because the grown box may now reach one that was passed
// over.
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
                    // Only after the union is stored, since b refers to the element erased here.
                    rects.erase(rects.begin() + long(j));
                    merged = true;
                    break;
                }
    }
}

namespace {

void put32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// Closes the chunk whose length word starts at `at`: its length, then the
// CRC of its type and data.
void closeChunk(std::string& out, size_t at) {
    // The 8 bytes left out are the length word and the type: a closed IHDR holds 13, an IEND 0.
    const std::uint32_t length = std::uint32_t(out.size() - at - 8);
    for (int k = 0; k < 4; ++k) out[at + size_t(k)] = char(length >> (24 - 8 * k));
    put32(out, std::uint32_t(libdeflate_crc32(0, out.data() + at + 4, length + 4)));
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread, kept: it holds its tables.
libdeflate_compressor* compressor() {
    // If allocation fails, the null stays for the thread's lifetime and every encodePng call on it
    // throws.
    thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> c{libdeflate_alloc_compressor(kPngLevel)};
    return c.get();
}

}  // namespace

std::string encodePng(const PixelView& p, const PixelBox& r) {
    libdeflate_compressor* deflate = compressor();
    if (r.empty() || !deflate) throw HostError("cannot encode a PNG image");
    const size_t w = size_t(r.width()), h = size_t(r.height()), rowBytes = 1 + 3 * w;
    // The rows as PNG keeps them: a filter byte each (None), then R, G, B.
    // Unfiltered rather than Sub or Up: the panel's flat faces repeat as
    // they are, where a filter's differences at antialiased edges do not;
    // a quarter fewer bytes on the changed rectangles, in no more time.
    std::vector<unsigned char> rows(rowBytes * h);
    for (size_t y = 0; y < h; ++y) {
        unsigned char* o = &rows[y * rowBytes];
        *o++ = 0;  // None
        const std::uint32_t* in = p.row(r.y0 + int(y)) + r.x0;
        for (size_t x = 0; x < w; ++x) {
            // The top byte is dropped, so the image carries no alpha.
            const std::uint32_t v = in[x];
            *o++ = static_cast<unsigned char>(v >> 16);
            *o++ = static_cast<unsigned char>(v >> 8);
            *o++ = static_cast<unsigned char>(v);
        }
    }
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The fixed parts take 57 bytes (signature 8, IHDR 25, IDAT framing 12, IEND 12), so 64 plus
    // the bound avoids regrowth.
    png.reserve(64 + libdeflate_zlib_compress_bound(deflate, rows.size()));
    size_t at = png.size();
    put32(png, 0);
    png += "IHDR";
    put32(png, std::uint32_t(w));
    put32(png, std::uint32_t(h));
    png += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filtered, not interlaced
    closeChunk(png, at);
    at = png.size();
    put32(png, 0);
    png += "IDAT";
    const size_t data = png.size();
    // Grows to the worst case so the compressor can write in place; the string must shrink to n
    // before closeChunk, which measures the chunk by the string's end.
    png.resize(data + libdeflate_zlib_compress_bound(deflate, rows.size()));
    const size_t n = libdeflate_zlib_compress(deflate, rows.data(), rows.size(), png.data() + data, png.size() - data);
    if (n == 0) throw HostError("cannot encode a PNG image");
    png.resize(data + n);
    closeChunk(png, at);
    at = png.size();
    put32(png, 0);
    png += "IEND";
    closeChunk(png, at);
    return png;
}

}  // namespace panelhost
