// Pictures for the live panel's streams: opaque pixels as cairo keeps them
// (one 32-bit 0xXXRRGGBB word each), rectangles of them, and PNG encoding
// at a fast compression level (libdeflate; cairo's writer has no level).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/render/image.h"

namespace panelhost {

// Pixels kept elsewhere (an image surface's, say): stride in words.
struct PixelView {
    const std::uint32_t* data;
    int width, height;
    size_t stride;
    const std::uint32_t* row(int y) const { return data + size_t(y) * stride; }
};

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> data;  // row by row
    PixelView view() const { return {data.data(), width, height, size_t(width)}; }
};

// An image surface's pixels (RGB24 or ARGB32, alpha ignored), flushed; the
// view is valid while the surface is unchanged.
PixelView viewOf(cairo_surface_t* image);
Pixels copyOf(const PixelView& v);
// Copies rectangle r of from into the same place of to (of the same size).
void copyRect(const PixelView& from, Pixels& to, const PixelBox& r);

// The smallest rectangle within r holding every pixel where a and b differ.
std::optional<PixelBox> changedWithin(const PixelView& a, const PixelView& b, PixelBox r);

// Rectangles that overlap or touch (share an edge or a corner) become one.
void mergeTouching(std::vector<PixelBox>& rects);

// A rectangle of the pixels as an RGB PNG (lossless; any browser decodes
// it), for every picture the live server sends: written by libdeflate at
// kPngLevel, rows unfiltered. On the panel's pictures that gives a quarter
// fewer bytes than zlib's level 1 with the Sub filter on the changed
// rectangles (15 % on whole pictures), in about 0.6 of the time. Throws
// HostError for an empty rectangle or a failed compression.
inline constexpr int kPngLevel = 2;
std::string encodePng(const PixelView& p, const PixelBox& r);

}  // namespace panelhost
