// The rotated cards' sampler: a texture turned, scaled and shifted by an
// affine transform, sampled bilinearly and composited (OVER) through an A8
// mask onto a premultiplied ARGB32 image, only where the mask lets it
// through. It follows pixman's arithmetic (16.16 coordinates from the
// pixel centres, 7-bit bilinear weights, transparent outside the texture,
// rounding as pixman's combiners), so its pixels are within a level or
// two of cairo's for the same drawing. A scalar kernel, and vector ones
// through Highway for each processor family (card_kernels.cpp); the best
// the processor has is chosen at run time. Every kernel gives the scalar
// kernel's pixels exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/render/image.h"

namespace panelhost::cards {

// A premultiplied ARGB32 texture with a border of one transparent texel on
// every side, so that a bilinear sample never reads outside it.
class Texture {
public:
    // pixels: width x height, stride in bytes.
    Texture(const unsigned char* pixels, int width, int height, int stride);
    int width() const { return width_; }
    int height() const { return height_; }
    // The texel at (x, y) for -1 <= x <= width, -1 <= y <= height.
    const std::uint32_t* at(int x, int y) const {
        return texels_.data() + std::size_t(y + 1) * std::size_t(pitch_) + std::size_t(x + 1);
    }
    int pitch() const { return pitch_; }  // texels per row

private:
    int width_, height_, pitch_;
    std::vector<std::uint32_t> texels_;
};

// The device-to-texture transform: texture = (xx x + xy y + x0, yx x + yy y + y0)
// for a device point (x, y).
struct Affine {
    double xx, yx, xy, yy, x0, y0;
};

// The transform as pixman applies it for cairo: 16.16 coefficients, the
// translation fitted at one point, device pixels shifted by an offset.
// Sampling through it (rather than through the exact transform) puts each
// sample where cairo's own drawing puts it, to a fraction of a weight step.
struct FixedTransform {
    std::int64_t xx, xy, x0, yx, yy, y0;
    int dx, dy;  // added to device pixels before the transform
};
// cairo's conversion of a pattern matrix for a drawing whose extents'
// centre is (xc, yc) (device pixels).
FixedTransform pixmanTransform(const Affine& toTexture, double xc, double yc);

// Pixman: cairo draws the cards. Scalar: the plain kernel, the reference
// of the others. The rest are Highway's targets: Emu128, its portable one
// (where the compiler builds it: GCC 12.3 and later), SSSE3, SSE4, AVX2
// and Avx3 (AVX-512) on x86-64, NEON on 64-bit ARM. An x86-64 processor
// with SSE2 only gets Emu128 or Scalar.
enum class Kernel { Pixman, Scalar, Emu128, Ssse3, Sse4, Avx2, Avx3, Neon };
// The fastest kernel this processor runs.
Kernel bestKernel();
bool supported(Kernel k);
// Every kernel this processor runs but Pixman: Scalar, then each vector
// kernel, the best last.
std::vector<Kernel> kernels();
const char* kernelName(Kernel k);
// The kernel the renderer uses (bestKernel() unless set; Pixman: the
// renderer draws cards with cairo). For tests and the benchmark.
Kernel activeKernel();
void setActiveKernel(Kernel k);

// Composites the texture through the transform onto dst (ARGB32, stride in
// bytes; its pixel (0, 0) is device pixel (dstX, dstY)) inside rect, with
// the mask (A8, stride in bytes, its pixel (0, 0) at device pixel (maskX,
// maskY)); pixels where the mask is 0 or outside it stay as they are.
// rect must lie within dst.
struct Target {
    unsigned char* data;
    int stride, dstX, dstY;
};
struct Mask {
    const unsigned char* data;
    int stride, x, y, width, height;
    // If given: for each row, the first column with a non-zero byte and one
    // past the last (mask pixels; equal when the row is all zero), found
    // once per mask, so that no frame trims zero bytes one at a time.
    const std::int32_t* spans = nullptr;
};
// The spans of an A8 mask, as Mask::spans takes them (2 x height).
std::vector<std::int32_t> maskSpans(const unsigned char* data, int stride, int width, int height);
void composite(Kernel kernel, const Texture& texture, const FixedTransform& toTexture, const Mask& mask,
               const Target& dst, PixelBox rect);

// Premultiplied ARGB32 src OVER dst, n pixels, rounded as pixman rounds
// (so the same pixels as cairo's OVER); opaque runs are copied.
void over(std::uint32_t* dst, const std::uint32_t* src, int n);

}  // namespace panelhost::cards
