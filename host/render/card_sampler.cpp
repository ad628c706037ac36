/*
 * Turns a drawing matrix into fixed-point steps, then blends a textured card through a mask, row
 * by row. pixmanTransform makes the coefficients and the whole-pixel offset; composite clips the
 * box to the mask, trims masked-out ends and hands each remaining run to a vector row kernel or to
 * scalarRow. The scalar path goes from sampleAt to overPixel for each pixel. The renderer's choice
 * of kernel sits in one atomic, which over() reads through activeKernel, while composite takes its
 * kernel as an argument.
 */
#include "host/render/card_sampler.h"

#include "host/render/card_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace panelhost::cards {

// The zero fill makes the border; the copy then starts at row 1, column 1 of the padded grid. A 3
// x 2 image gets a pitch of 5 and 20 texels, and its pixel (0, 0) lands at index 6.
Texture::Texture(const unsigned char* pixels, int width, int height, int stride)
    : width_(width), height_(height), pitch_(width + 2), texels_(size_t(width + 2) * size_t(height + 2), 0) {
    for (int y = 0; y < height; ++y)
        std::memcpy(texels_.data() + size_t(y + 1) * size_t(pitch_) + 1, pixels + size_t(y) * size_t(stride),
                    size_t(width) * 4);
}

namespace {

// One pixel's sample: the top-left texel of its 2 x 2 and the weights of
// the right column and the bottom row (0..127); mask 0 when the sample is
// wholly outside the texture or the mask shuts it out.
struct Sample {
    // Points into the texture's own storage; overPixel also reads the texel to the right and the
    // two one pitch below.
    const std::uint32_t* texel;
    int wx, wy, mask;
};

inline Sample sampleAt(const Texture& t, std::int64_t fx, std::int64_t fy, int mask) {
    const std::int64_t x0 = fx >> 16, y0 = fy >> 16;
    // Index -1 is let in because it pairs the border with the first column, and width - 1 pairs
    // the last column with the border. Anything further would read past the padding, so it gets
    // mask 0 and a pointer that is merely valid.
    if (mask == 0 || x0 < -1 || x0 >= t.width() || y0 < -1 || y0 >= t.height()) return {t.at(0, 0), 0, 0, 0};
    // The weights are the top 7 bits of the fraction: fx = 0x18000 gives texel 1 and wx = 64,
    // halfway.
    return {t.at(int(x0), int(y0)), int((fx >> 9) & 0x7F), int((fy >> 9) & 0x7F), mask};
}

// a * b / 255 for 8-bit a and b, rounded as pixman rounds.
inline std::uint32_t mulUn8(std::uint32_t a, std::uint32_t b) {
    // Adding t >> 8 turns the division by 256 into one by 255: 255 x 128 gives t = 32768, then
    // 32896 >> 8 = 128.
    const std::uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

// One pixel: the sample, masked, OVER the destination.
inline void overPixel(const Sample& s, int pitch, std::uint32_t* dst) {
    if (s.mask == 0) return;
    const std::uint32_t tl = s.texel[0], tr = s.texel[1], bl = s.texel[pitch], br = s.texel[pitch + 1];
    const std::uint32_t wx = std::uint32_t(s.wx), wy = std::uint32_t(s.wy);
    // The four weights add up to 128 x 128 = 16384, so the shift by 14 below brings each channel
    // back to 0..255.
    const std::uint32_t wtl = (128 - wx) * (128 - wy), wtr = wx * (128 - wy), wbl = (128 - wx) * wy, wbr = wx * wy;
    std::uint32_t src[4];
    for (int c = 0; c < 4; ++c) {
        const int shift = 8 * c;
        const std::uint32_t v = ((tl >> shift) & 0xFF) * wtl + ((tr >> shift) & 0xFF) * wtr +
                                ((bl >> shift) & 0xFF) * wbl + ((br >> shift) & 0xFF) * wbr;
        src[c] = mulUn8(v >> 14, std::uint32_t(s.mask));
    }
    // Channel 3 is alpha, already scaled by the mask, so a half-masked opaque texel still lets the
    // destination through.
    const std::uint32_t d = *dst, ia = 255 - src[3];
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int shift = 8 * c;
        out |= std::min<std::uint32_t>(255, src[c] + mulUn8((d >> shift) & 0xFF, ia)) << shift;
    }
    *dst = out;
}

inline std::uint32_t overOne(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t a = s >> 24;
    // Both shortcuts give what the loop would. The second tests the whole pixel, not just alpha,
    // since colour with zero alpha still adds to the destination.
    if (a == 0xFF) return s;
    if (s == 0) return d;
    std::uint32_t out = 0;
    for (int c = 0; c < 32; c += 8)
        out |= std::min<std::uint32_t>(255, ((s >> c) & 0xFF) + mulUn8((d >> c) & 0xFF, 255 - a)) << c;
    return out;
}

// cairo's double to 16.16: to nearest, ties to even.
std::int64_t fixed(double v) {
    constexpr double kLimit = double(std::numeric_limits<std::int32_t>::max());
    return std::int64_t(std::clamp(std::nearbyint(v * 65536.0), -kLimit, kLimit));
}

// -1 means no kernel is set, and activeKernel then answers with the best one.
std::atomic<int> active{-1};

}  // namespace

namespace detail {

void scalarRow(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx, std::int64_t fy,
               std::int64_t dx, std::int64_t dy) {
    for (int i = 0; i < n; ++i, fx += dx, fy += dy) overPixel(sampleAt(t, fx, fy, mask[i]), t.pitch(), dst + i);
}

void overScalar(std::uint32_t* dst, const std::uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = overOne(src[i], dst[i]);
}

}  // namespace detail

FixedTransform pixmanTransform(const Affine& p, double xc, double yc) {
    // The integer part of the translation moves into a device offset,
    // chosen to keep both offsets small.
    double tx = p.x0, ty = p.y0;
    double norm = std::max(std::fabs(tx), std::fabs(ty));
    // Each sign pair solves for the offset (x, y) at which the translation left over is (-i x, -j
    // y), as large as the offset itself. A pure shift of 100 thus splits into an offset of -50 and
    // a remainder of 50.
    for (int i = -1; i < 2; i += 2)
        for (int j = -1; j < 2; j += 2) {
            double den = (p.xx + i) * (p.yy + j) - p.xy * p.yx;
            if (std::fabs(den) < std::numeric_limits<double>::epsilon()) continue;
            double x = p.y0 * p.xy - p.x0 * (p.yy + j), y = p.x0 * p.yx - p.y0 * (p.xx + i);
            den = 1 / den;
            x *= den;
            y *= den;
            if (norm > std::max(std::fabs(x), std::fabs(y))) {
                norm = std::max(std::fabs(x), std::fabs(y));
                tx = x;
                ty = y;
            }
        }
    // Offsets are added to integer pixel positions, so they must be whole; the fraction stays in
    // the translation.
    tx = std::floor(tx);
    ty = std::floor(ty);
    Affine m = p;
    m.x0 += m.xx * tx + m.xy * ty;
    m.y0 += m.yx * tx + m.yy * ty;
    FixedTransform f{fixed(m.xx),
                     fixed(m.xy),
                     fixed(m.x0),
                     fixed(m.yx),
                     fixed(m.yy),
                     fixed(m.y0),
                     int(std::clamp(-tx, -1e9, 1e9)),
                     int(std::clamp(-ty, -1e9, 1e9))};
    // Rounded coefficients break translation invariance; the translation
    // is corrected so that the point (xc, yc) lands where the exact
    // transform puts it (unless the transform keeps lengths).
    const double det = m.xx * m.yy - m.xy * m.yx;
    constexpr double kEpsilon = 1.0 / 256;
    if (std::fabs(det * det - 1.0) < kEpsilon && ((std::fabs(m.xy) < kEpsilon && std::fabs(m.yx) < kEpsilon) ||
                                                  (std::fabs(m.xx) < kEpsilon && std::fabs(m.yy) < kEpsilon)))
        return f;
    if (det == 0 || !std::isfinite(det)) return f;
    const double ixx = m.yy / det, ixy = -m.xy / det, iyx = -m.yx / det, iyy = m.xx / det;
    const double ix0 = -(ixx * m.x0 + ixy * m.y0), iy0 = -(iyx * m.x0 + iyy * m.y0);
    // Each pass runs the centre through the rounded transform, maps the result back to device
    // space with the exact inverse, and takes the miss, in texture units, off the translation. It
    // stops early once the miss rounds to zero.
    for (int iteration = 0; iteration < 5; ++iteration) {
        const std::int64_t vx = fixed(xc), vy = fixed(yc);
        const double rx = double((f.xx * vx + f.xy * vy + (f.x0 << 16) + 0x8000) >> 16) / 65536.0;
        const double ry = double((f.yx * vx + f.yy * vy + (f.y0 << 16) + 0x8000) >> 16) / 65536.0;
        const double x = ixx * rx + ixy * ry + ix0 - xc, y = iyx * rx + iyy * ry + iy0 - yc;
        const std::int64_t ex = fixed(m.xx * x + m.xy * y), ey = fixed(m.yx * x + m.yy * y);
        f.x0 -= ex;
        f.y0 -= ey;
        if (ex == 0 && ey == 0) break;
    }
    return f;
}

void over(std::uint32_t* dst, const std::uint32_t* src, int n) {
    const Kernel active = activeKernel();
    // Pixman has no functions in the vector table, so the best kernel stands in for it; a null
    // entry falls back to the scalar loop.
    const detail::VectorKernels* k = detail::vectorKernels(active == Kernel::Pixman ? bestKernel() : active);
    (k ? k->over : detail::overScalar)(dst, src, n);
}

bool supported(Kernel k) { return k == Kernel::Pixman || k == Kernel::Scalar || detail::vectorKernels(k) != nullptr; }

std::vector<Kernel> kernels() {
    std::vector<Kernel> all{Kernel::Scalar};
    // The order matters: bestKernel takes the last element.
    for (Kernel k : {Kernel::Emu128, Kernel::Ssse3, Kernel::Sse4, Kernel::Avx2, Kernel::Avx3, Kernel::Neon})
        if (supported(k)) all.push_back(k);
    return all;
}

Kernel bestKernel() {
    static const Kernel best = kernels().back();
    return best;
}

const char* kernelName(Kernel k) {
    switch (k) {
        case Kernel::Pixman:
            return "pixman";
        case Kernel::Scalar:
            return "scalar";
        case Kernel::Emu128:
            return "EMU128";
        case Kernel::Ssse3:
            return "SSSE3";
        case Kernel::Sse4:
            return "SSE4";
        case Kernel::Avx2:
            return "AVX2";
        case Kernel::Avx3:
            return "AVX-512";
        case Kernel::Neon:
            return "NEON";
    }
    return "?";
}

Kernel activeKernel() {
    const int k = active.load(std::memory_order_relaxed);
    return k < 0 ? bestKernel() : Kernel(k);
}

// An unsupported kernel clears the setting instead of being stored.
void setActiveKernel(Kernel k) { active.store(supported(k) ? int(k) : -1); }

std::vector<std::int32_t> maskSpans(const unsigned char* data, int stride, int width, int height) {
    std::vector<std::int32_t> spans(2 * size_t(std::max(0, height)), 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(stride);
        // The row 0, 9, 9, 0 gives 1 and 3. In an all-zero row a runs up to width and b stays
        // there, so the span is empty.
        int a = 0, b = width;
        while (a < b && row[a] == 0) ++a;
        while (b > a && row[b - 1] == 0) --b;
        spans[2 * size_t(y)] = a;
        spans[2 * size_t(y) + 1] = b;
    }
    return spans;
}

void composite(Kernel kernel, const Texture& texture, const FixedTransform& m, const Mask& mask, const Target& dst,
               PixelBox r) {
    const detail::VectorKernels* vector = detail::vectorKernels(kernel);
    const detail::RowKernel row = vector ? vector->row : detail::scalarRow;
    // Clipping is against the mask only; the box is not checked against dst.
    r.x0 = std::max(r.x0, mask.x);
    r.y0 = std::max(r.y0, mask.y);
    r.x1 = std::min(r.x1, mask.x + mask.width);
    r.y1 = std::min(r.y1, mask.y + mask.height);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    // pixman's arithmetic: each row's first pixel centre transformed
    // exactly, then one step per pixel; the bilinear sample's top-left
    // texel half a texel up and left of that point.
    for (int y = r.y0; y < r.y1; ++y) {
        // Shifted back by mask.x so that device columns index it directly, as out is below by
        // dstX.
        const unsigned char* maskRow = mask.data + size_t(y - mask.y) * size_t(mask.stride) - mask.x;
        int a = r.x0, b = r.x1;
        if (mask.spans) {
            a = std::max(a, mask.x + mask.spans[2 * (y - mask.y)]);
            b = std::min(b, mask.x + mask.spans[2 * (y - mask.y) + 1]);
            if (a >= b) continue;
        } else {
            while (a < b && maskRow[a] == 0) ++a;
            while (b > a && maskRow[b - 1] == 0) --b;
        }
        if (a == b) continue;
        const std::int64_t px = (std::int64_t(a + m.dx) << 16) + 0x8000, py = (std::int64_t(y + m.dy) << 16) + 0x8000;
        // With an identity transform and no offset, column 3 has its centre at 0x38000; less half
        // a texel that is 0x30000, texel 3 with weight 0. Starting afresh on each row keeps
        // rounding from building up down the card.
        const std::int64_t fx = ((m.xx * px + m.xy * py + (m.x0 << 16) + 0x8000) >> 16) - 0x8000;
        const std::int64_t fy = ((m.yx * px + m.yy * py + (m.y0 << 16) + 0x8000) >> 16) - 0x8000;
        auto* out = reinterpret_cast<std::uint32_t*>(dst.data + size_t(y - dst.dstY) * size_t(dst.stride)) - dst.dstX;
        row(texture, out + a, maskRow + a, b - a, fx, fy, m.xx, m.yx);
    }
}

}  // namespace panelhost::cards
