#include "host/render/card_sampler.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace panelhost::cards {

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
    const std::uint32_t* texel;
    int wx, wy, mask;
};

inline Sample sampleAt(const Texture& t, std::int64_t fx, std::int64_t fy, int mask) {
    const std::int64_t x0 = fx >> 16, y0 = fy >> 16;
    if (mask == 0 || x0 < -1 || x0 >= t.width() || y0 < -1 || y0 >= t.height()) return {t.at(0, 0), 0, 0, 0};
    return {t.at(int(x0), int(y0)), int((fx >> 9) & 0x7F), int((fy >> 9) & 0x7F), mask};
}

// a * b / 255 for 8-bit a and b, rounded as pixman rounds.
inline std::uint32_t mulUn8(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return (t + (t >> 8)) >> 8;
}

using RowKernel = void (*)(const Texture&, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx,
                           std::int64_t fy, std::int64_t dx, std::int64_t dy);

// One pixel: the sample, masked, OVER the destination.
inline void overPixel(const Sample& s, int pitch, std::uint32_t* dst) {
    if (s.mask == 0) return;
    const std::uint32_t tl = s.texel[0], tr = s.texel[1], bl = s.texel[pitch], br = s.texel[pitch + 1];
    const std::uint32_t wx = std::uint32_t(s.wx), wy = std::uint32_t(s.wy);
    const std::uint32_t wtl = (128 - wx) * (128 - wy), wtr = wx * (128 - wy), wbl = (128 - wx) * wy, wbr = wx * wy;
    std::uint32_t src[4];
    for (int c = 0; c < 4; ++c) {
        const int shift = 8 * c;
        const std::uint32_t v = ((tl >> shift) & 0xFF) * wtl + ((tr >> shift) & 0xFF) * wtr +
                                ((bl >> shift) & 0xFF) * wbl + ((br >> shift) & 0xFF) * wbr;
        src[c] = mulUn8(v >> 14, std::uint32_t(s.mask));
    }
    const std::uint32_t d = *dst, ia = 255 - src[3];
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int shift = 8 * c;
        out |= std::min<std::uint32_t>(255, src[c] + mulUn8((d >> shift) & 0xFF, ia)) << shift;
    }
    *dst = out;
}

void scalarRow(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx, std::int64_t fy,
               std::int64_t dx, std::int64_t dy) {
    for (int i = 0; i < n; ++i, fx += dx, fy += dy) overPixel(sampleAt(t, fx, fy, mask[i]), t.pitch(), dst + i);
}

// SSE2: two pixels at a time, each pixel's four channels in 16-bit lanes.
inline __m128i mulUn8x8(__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// The bilinear sample of one pixel as four 32-bit channels (0..255).
inline __m128i bilinear(const Sample& s, int pitch) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.texel)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.texel + pitch)), zero);
    // Down first: the left and right texels' columns (at most 255 x 128).
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(short(128 - s.wy))),
                                    _mm_mullo_epi16(bottom, _mm_set1_epi16(short(s.wy))));
    // Then across: left and right of each channel side by side, weighed.
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    const __m128i w = _mm_set1_epi32(int((std::uint32_t(s.wx) << 16) | std::uint32_t(128 - s.wx)));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, w), 14);
}

// Source (8 x 16-bit: two pixels), masked, OVER two destination pixels.
inline __m128i over2(__m128i source, __m128i mask, __m128i dst16) {
    const __m128i s = mulUn8x8(source, mask);
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m128i inverse = _mm_xor_si128(alpha, _mm_set1_epi16(0xFF));
    return _mm_add_epi16(s, mulUn8x8(dst16, inverse));
}

void sse2Row(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx, std::int64_t fy,
             std::int64_t dx, std::int64_t dy) {
    const int pitch = t.pitch();
    int i = 0;
    for (; i + 2 <= n; i += 2, fx += 2 * dx, fy += 2 * dy) {
        const Sample a = sampleAt(t, fx, fy, mask[i]), b = sampleAt(t, fx + dx, fy + dy, mask[i + 1]);
        if ((a.mask | b.mask) == 0) continue;
        const __m128i source = _mm_packs_epi32(bilinear(a, pitch), bilinear(b, pitch));
        const __m128i m = _mm_unpacklo_epi64(_mm_set1_epi16(short(a.mask)), _mm_set1_epi16(short(b.mask)));
        const __m128i d =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)), _mm_setzero_si128());
        const __m128i r = over2(source, m, d);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(r, r));
    }
    if (i < n) overPixel(sampleAt(t, fx, fy, mask[i]), pitch, dst + i);
}

// AVX2: four pixels at a time, two in each 128-bit lane, as sse2Row's.
__attribute__((target("avx2"))) inline __m256i mulUn8x16(__m256i a, __m256i b) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i texels(const std::uint32_t* a, const std::uint32_t* c) {
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c))));
}

// Two pixels (one per lane) as four 32-bit channels in each lane.
__attribute__((target("avx2"))) inline __m256i bilinear2(const Sample& a, const Sample& c, int pitch) {
    // cvtepu8 puts a's pair in lane 0 and c's in lane 1.
    const __m256i top = texels(a.texel, c.texel), bottom = texels(a.texel + pitch, c.texel + pitch);
    const __m256i wy = _mm256_setr_epi16(short(a.wy), short(a.wy), short(a.wy), short(a.wy), short(a.wy), short(a.wy),
                                         short(a.wy), short(a.wy), short(c.wy), short(c.wy), short(c.wy), short(c.wy),
                                         short(c.wy), short(c.wy), short(c.wy), short(c.wy));
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(top, _mm256_sub_epi16(_mm256_set1_epi16(128), wy)),
                                       _mm256_mullo_epi16(bottom, wy));
    const __m256i pairs = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
    const int wa = int((std::uint32_t(a.wx) << 16) | std::uint32_t(128 - a.wx));
    const int wc = int((std::uint32_t(c.wx) << 16) | std::uint32_t(128 - c.wx));
    const __m256i w = _mm256_setr_epi32(wa, wa, wa, wa, wc, wc, wc, wc);
    return _mm256_srli_epi32(_mm256_madd_epi16(pairs, w), 14);
}

__attribute__((target("avx2"))) void avx2Row(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n,
                                             std::int64_t fx, std::int64_t fy, std::int64_t dx, std::int64_t dy) {
    const int pitch = t.pitch();
    int i = 0;
    for (; i + 4 <= n; i += 4, fx += 4 * dx, fy += 4 * dy) {
        const Sample a = sampleAt(t, fx, fy, mask[i]), b = sampleAt(t, fx + dx, fy + dy, mask[i + 1]),
                     c = sampleAt(t, fx + 2 * dx, fy + 2 * dy, mask[i + 2]),
                     d = sampleAt(t, fx + 3 * dx, fy + 3 * dy, mask[i + 3]);
        if ((a.mask | b.mask | c.mask | d.mask) == 0) continue;
        // Lane 0: pixels a, b; lane 1: c, d.
        const __m256i source = _mm256_packs_epi32(bilinear2(a, c, pitch), bilinear2(b, d, pitch));
        const __m256i m =
            _mm256_setr_epi16(short(a.mask), short(a.mask), short(a.mask), short(a.mask), short(b.mask), short(b.mask),
                              short(b.mask), short(b.mask), short(c.mask), short(c.mask), short(c.mask), short(c.mask),
                              short(d.mask), short(d.mask), short(d.mask), short(d.mask));
        const __m256i s = mulUn8x16(source, m);
        const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m256i inverse = _mm256_xor_si256(alpha, _mm256_set1_epi16(0xFF));
        const __m256i d16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i)));
        const __m256i r = _mm256_add_epi16(s, mulUn8x16(d16, inverse));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm256_castsi256_si128(packed));
    }
    for (; i < n; ++i, fx += dx, fy += dy) overPixel(sampleAt(t, fx, fy, mask[i]), pitch, dst + i);
}

// cairo's double to 16.16: to nearest, ties to even.
std::int64_t fixed(double v) {
    constexpr double kLimit = double(std::numeric_limits<std::int32_t>::max());
    return std::int64_t(std::clamp(std::nearbyint(v * 65536.0), -kLimit, kLimit));
}

std::atomic<int> active{-1};

}  // namespace

FixedTransform pixmanTransform(const Affine& p, double xc, double yc) {
    // The integer part of the translation moves into a device offset,
    // chosen to keep both offsets small.
    double tx = p.x0, ty = p.y0;
    double norm = std::max(std::fabs(tx), std::fabs(ty));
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

bool supported(Kernel k) {
    switch (k) {
        case Kernel::Pixman:
        case Kernel::Scalar:
        case Kernel::Sse2:  // every x86-64 has it
            return true;
        case Kernel::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
}

Kernel bestKernel() { return supported(Kernel::Avx2) ? Kernel::Avx2 : Kernel::Sse2; }

const char* kernelName(Kernel k) {
    switch (k) {
        case Kernel::Pixman:
            return "pixman";
        case Kernel::Scalar:
            return "scalar";
        case Kernel::Sse2:
            return "SSE2";
        case Kernel::Avx2:
            return "AVX2";
    }
    return "?";
}

Kernel activeKernel() {
    const int k = active.load(std::memory_order_relaxed);
    return k < 0 ? bestKernel() : Kernel(k);
}

void setActiveKernel(Kernel k) { active.store(supported(k) ? int(k) : -1); }

void composite(Kernel kernel, const Texture& texture, const FixedTransform& m, const Mask& mask, const Target& dst,
               Rect r) {
    RowKernel row = scalarRow;
    if (kernel == Kernel::Sse2) row = sse2Row;
    if (kernel == Kernel::Avx2 && supported(Kernel::Avx2)) row = avx2Row;
    r.x0 = std::max(r.x0, mask.x);
    r.y0 = std::max(r.y0, mask.y);
    r.x1 = std::min(r.x1, mask.x + mask.width);
    r.y1 = std::min(r.y1, mask.y + mask.height);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    // pixman's arithmetic: each row's first pixel centre transformed
    // exactly, then one step per pixel; the bilinear sample's top-left
    // texel half a texel up and left of that point.
    for (int y = r.y0; y < r.y1; ++y) {
        const unsigned char* maskRow = mask.data + size_t(y - mask.y) * size_t(mask.stride) - mask.x;
        int a = r.x0, b = r.x1;
        while (a < b && maskRow[a] == 0) ++a;
        while (b > a && maskRow[b - 1] == 0) --b;
        if (a == b) continue;
        const std::int64_t px = (std::int64_t(a + m.dx) << 16) + 0x8000, py = (std::int64_t(y + m.dy) << 16) + 0x8000;
        const std::int64_t fx = ((m.xx * px + m.xy * py + (m.x0 << 16) + 0x8000) >> 16) - 0x8000;
        const std::int64_t fy = ((m.yx * px + m.yy * py + (m.y0 << 16) + 0x8000) >> 16) - 0x8000;
        auto* out = reinterpret_cast<std::uint32_t*>(dst.data + size_t(y - dst.dstY) * size_t(dst.stride)) - dst.dstX;
        row(texture, out + a, maskRow + a, b - a, fx, fy, m.xx, m.yx);
    }
}

}  // namespace panelhost::cards
