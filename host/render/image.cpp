/*
 * Turns module bitmaps into cairo surfaces, writes surfaces out as PNG, and works out which pixels
 * of an image or mask hold anything. Colour images start in newImage, which checks the size and
 * cairo's status. The A8 masks are created separately, with their own limits and messages. Code
 * that touches pixels directly goes by the surface's stride, and flushes before writing and marks
 * the surface dirty afterwards. Failures reach the caller as HostError, and surfaces are owned by
 * Surface, so a throw part way frees them.
 */
#include "host/render/image.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "base/files.h"
#include "host/render/card_sampler.h"

namespace panelhost {

namespace {
constexpr std::uint32_t kTransparentRgb = 0x000000;
// Differs from kTransparentRgb in every channel, so a mask pixel stays opaque in bitmapImage even
// when transparent is set.
constexpr std::uint32_t kMaskRgb = 0x010101;
}  // namespace

void checkScale(double scale) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(scale >= kMinScale && scale <= kMaxScale)) {
        char b[64];
        std::snprintf(b, sizeof b, "%g", scale);
        throw HostError(std::string("the scale must be from 0.01 to 8, not ") + b);
    }
}

int scaledSide(double length, double scale) {
    const double v = std::round(length * scale);
    // Catches zero, negative and NaN results as well as small ones: a length of 40 at scale 0.01
    // rounds from 0.4 to 0 and gives 1.
    if (!(v >= 1)) return 1;
    // Far beyond any image newImage makes, yet the asked size in its message.
    return v > double(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
}

Surface newImage(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        throw HostError("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is out of range (1 to 16384 on a side)");
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    // cairo hands back a surface in an error state, not null, when creation fails, so the status
    // has to be asked for.
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(std::string("cannot make an image: ") + cairo_status_to_string(cairo_surface_status(s.get())));
    return s;
}

Surface drawImage(int width, int height, const std::function<void(cairo_t*)>& draw) {
    Surface image = newImage(width, height);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(image.get()), cairo_destroy);
    draw(cr.get());
    cr.reset();
    // Finishes pending drawing, so that the caller may read the pixels through the data pointer.
    cairo_surface_flush(image.get());
    return image;
}

void writePng(cairo_surface_t* image, const std::string& path) {
    writeFileReplacing(path, [&](int fd) {
        int error = 0;
        struct Sink {
            int fd;
            int* error;
        } sink{fd, &error};
        // Captures nothing, as cairo takes a plain function pointer; the descriptor and the error
        // slot travel through closure.
        const auto put = [](void* closure, const unsigned char* data, unsigned int length) {
            auto* s = static_cast<Sink*>(closure);
            if (writeAll(s->fd, data, length)) return CAIRO_STATUS_SUCCESS;
            *s->error = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        };
        const cairo_status_t status = cairo_surface_write_to_png_stream(image, put, &sink);
        if (status == CAIRO_STATUS_SUCCESS) return true;
        // cairo reports only a status, so the errno saved at the failed write is put back here;
        // without one, the status picks ENOMEM or EIO.
        errno = error ? error : (status == CAIRO_STATUS_NO_MEMORY ? ENOMEM : EIO);
        return false;
    });
}

Surface bitmapImage(const Bitmap& b, bool transparent) {
    Surface s = newImage(b.width, b.height);
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < b.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t rgb = b.at(x, y) & 0xFFFFFF;
            // A transparent pixel is 0 in all four bytes, as premultiplied colour needs; an opaque
            // one needs no scaling. With transparent set, 0x000000 becomes 0 and 0x010101 becomes
            // 0xFF010101.
            row[x] = transparent && rgb == kTransparentRgb ? 0 : 0xFF000000u | rgb;
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

Surface bitmapMask(const Bitmap& b, const std::string& modulePath, std::uint32_t id) {
    if (b.width > kMaxImageSide || b.height > kMaxImageSide)
        throw HostError(modulePath + ": bitmap " + hexNumber(id) + " is too large");
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_A8, b.width, b.height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(modulePath + ": cannot make the mask of bitmap " + hexNumber(id));
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            data[static_cast<size_t>(y) * stride + x] = (b.at(x, y) & 0xFFFFFF) == kMaskRgb ? 0xFF : 0;
    cairo_surface_mark_dirty(s.get());
    return s;
}

std::vector<PixelBox> inkBoxes(cairo_surface_t* image) {
    std::vector<PixelBox> boxes;
    // Tiles of kInkTile x kInkTile pixels, each cut to its ink (of as many
    // 1x pixels in an image of a denser art set: as many boxes).
    double dx = 1, dy = 1;
    cairo_surface_get_device_scale(image, &dx, &dy);
    // At device scale 2 a tile is 32 pixels, so a 64 x 64 image gives at most 4 boxes, like its 32
    // x 32 form at 1x.
    const int kInkTile = 16 * std::max(1, int(std::lround(dx)));
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int ty = 0; ty < h; ty += kInkTile)
        for (int tx = 0; tx < w; tx += kInkTile) {
            // Starts inside out, so the first ink pixel sets all four sides: a lone pixel at (5,
            // 7) gives {5, 7, 6, 8}. In a tile without ink x1 stays 0 and no box is added.
            PixelBox box{w, h, 0, 0};
            for (int y = ty; y < std::min(h, ty + kInkTile); ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + size_t(y) * stride);
                for (int x = tx; x < std::min(w, tx + kInkTile); ++x)
                    if (row[x] >> 24) {
                        box.x0 = std::min(box.x0, x);
                        box.y0 = std::min(box.y0, y);
                        box.x1 = std::max(box.x1, x + 1);
                        box.y1 = std::max(box.y1, y + 1);
                    }
            }
            if (box.x1 > box.x0) boxes.push_back(box);
        }
    return boxes;
}

DeviceMask::DeviceMask(const cairo_matrix_t& transform, double bx, double by, double bw, double bh,
                       const std::string& tooLarge, const std::function<void(cairo_t*)>& draw)
    : ctm(transform) {
    const PixelBox b = box(ctm, bx, by, bw, bh);
    x = b.x0;
    y = b.y0;
    const int x1 = b.x1, y1 = b.y1;
    if (x1 - x > kMaxImageSide || y1 - y > kMaxImageSide) throw HostError(tooLarge);
    mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x, y1 - y));
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> mc(cairo_create(mask.get()), cairo_destroy);
    // Moves the origin so that device pixel (x, y) falls on the mask's pixel (0, 0). With ctm.x0 =
    // 100.5, xx = 2, bx = 10 and bw = 20, the box runs from 119 to 162 and m.x0 becomes -18.5,
    // which puts the left edge at 1.5.
    cairo_matrix_t m = ctm;
    m.x0 -= x;
    m.y0 -= y;
    cairo_set_matrix(mc.get(), &m);
    draw(mc.get());
    mc.reset();
    cairo_surface_flush(mask.get());
    spans = cards::maskSpans(cairo_image_surface_get_data(mask.get()), cairo_image_surface_get_stride(mask.get()),
                             x1 - x, y1 - y);
}

PixelBox DeviceMask::box(const cairo_matrix_t& ctm, double bx, double by, double bw, double bh) {
    // Reads only the scale and translation of ctm, so it holds for positive scales without
    // rotation or skew.
    return {int(std::floor(ctm.x0 + bx * ctm.xx)) - 1, int(std::floor(ctm.y0 + by * ctm.yy)) - 1,
            int(std::ceil(ctm.x0 + (bx + bw) * ctm.xx)) + 1, int(std::ceil(ctm.y0 + (by + bh) * ctm.yy)) + 1};
}

void releaseRenderCaches() {
    // Must come before FcFini, since cairo's cached fonts hold fontconfig objects; no cairo object
    // may still be in use.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace panelhost
