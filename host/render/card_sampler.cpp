#include "host/render/card_sampler.h"

// The vector kernels are for x86-64 (where SSE2 is always there); other
// processors get the scalar kernel.
#if defined(__x86_64__)
#define JETPANEL_CARD_SIMD 1
#include <immintrin.h>
#else
#define JETPANEL_CARD_SIMD 0
#endif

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

#if JETPANEL_CARD_SIMD
// The vector kernels: pixels side by side in 32-bit lanes, the blue and
// red channels of each in one register's 16-bit fields and green and alpha
// in another's, coordinates in 16.16 of 32 bits (rows whose coordinates do
// not fit go to the scalar kernel). Same arithmetic as overPixel.
bool fitsInt32(std::int64_t f, std::int64_t step, int n) {
    constexpr std::int64_t kLimit = (std::int64_t(1) << 31) - (std::int64_t(1) << 18);
    const std::int64_t last = f + step * n;
    return f > -kLimit && f < kLimit && last > -kLimit && last < kLimit && step > -kLimit && step < kLimit;
}

inline __m128i div255x8(__m128i t) {
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Down, then across: one pair of channels of four pixels.
inline __m128i bilinearPairs(__m128i tl, __m128i tr, __m128i bl, __m128i br, __m128i wy, __m128i wyi, __m128i wxPairs) {
    const __m128i left = _mm_add_epi16(_mm_mullo_epi16(tl, wyi), _mm_mullo_epi16(bl, wy));
    const __m128i right = _mm_add_epi16(_mm_mullo_epi16(tr, wyi), _mm_mullo_epi16(br, wy));
    const __m128i lo =
        _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(left, right), _mm_unpacklo_epi32(wxPairs, wxPairs)), 14);
    const __m128i hi =
        _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(left, right), _mm_unpackhi_epi32(wxPairs, wxPairs)), 14);
    return _mm_packs_epi32(lo, hi);
}

void sse2Row(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx, std::int64_t fy,
             std::int64_t dx, std::int64_t dy) {
    if (!fitsInt32(fx, dx, n) || !fitsInt32(fy, dy, n)) return scalarRow(t, dst, mask, n, fx, fy, dx, dy);
    const int pitch = t.pitch(), w = t.width(), h = t.height();
    const std::uint32_t* base = t.at(-1, -1);
    const __m128i low = _mm_set1_epi32(0x00FF00FF), b128 = _mm_set1_epi32(0x00800080), b255 = _mm_set1_epi16(255);
    const __m128i seven = _mm_set1_epi32(0x7F);
    // x and y of the four pixels: start + k step (k = 0..3).
    const std::int32_t sx = std::int32_t(dx), sy = std::int32_t(dy);
    __m128i vx = _mm_setr_epi32(int(fx), int(fx + dx), int(fx + 2 * dx), int(fx + 3 * dx));
    __m128i vy = _mm_setr_epi32(int(fy), int(fy + dy), int(fy + 2 * dy), int(fy + 3 * dy));
    const __m128i stepX = _mm_set1_epi32(4 * sx), stepY = _mm_set1_epi32(4 * sy);
    int i = 0;
    for (; i + 4 <= n; i += 4, vx = _mm_add_epi32(vx, stepX), vy = _mm_add_epi32(vy, stepY)) {
        std::int32_t m4;
        std::memcpy(&m4, mask + i, 4);
        if (m4 == 0) continue;
        alignas(16) std::int32_t xs[4], ys[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_srai_epi32(vx, 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_srai_epi32(vy, 16));
        alignas(16) std::uint32_t tl[4], tr[4], bl[4], br[4], m[4];
        for (int k = 0; k < 4; ++k) {
            const bool inside = mask[i + k] != 0 && xs[k] >= -1 && xs[k] < w && ys[k] >= -1 && ys[k] < h;
            const std::uint32_t* p = inside ? base + size_t(ys[k] + 1) * size_t(pitch) + size_t(xs[k] + 1) : base;
            tl[k] = p[0];
            tr[k] = p[1];
            bl[k] = p[pitch];
            br[k] = p[pitch + 1];
            m[k] = inside ? mask[i + k] * 0x00010001u : 0;
        }
        const __m128i ptl = _mm_load_si128(reinterpret_cast<const __m128i*>(tl));
        const __m128i ptr = _mm_load_si128(reinterpret_cast<const __m128i*>(tr));
        const __m128i pbl = _mm_load_si128(reinterpret_cast<const __m128i*>(bl));
        const __m128i pbr = _mm_load_si128(reinterpret_cast<const __m128i*>(br));
        const __m128i wx = _mm_and_si128(_mm_srli_epi32(vx, 9), seven),
                      wy = _mm_and_si128(_mm_srli_epi32(vy, 9), seven);
        const __m128i wy16 = _mm_or_si128(wy, _mm_slli_epi32(wy, 16)), wyi16 = _mm_sub_epi16(b128, wy16);
        const __m128i wxPairs = _mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(_mm_set1_epi32(128), wx));
        __m128i rb = bilinearPairs(_mm_and_si128(ptl, low), _mm_and_si128(ptr, low), _mm_and_si128(pbl, low),
                                   _mm_and_si128(pbr, low), wy16, wyi16, wxPairs);
        __m128i ag =
            bilinearPairs(_mm_and_si128(_mm_srli_epi32(ptl, 8), low), _mm_and_si128(_mm_srli_epi32(ptr, 8), low),
                          _mm_and_si128(_mm_srli_epi32(pbl, 8), low), _mm_and_si128(_mm_srli_epi32(pbr, 8), low), wy16,
                          wyi16, wxPairs);
        const __m128i m16 = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
        rb = div255x8(_mm_mullo_epi16(rb, m16));
        ag = div255x8(_mm_mullo_epi16(ag, m16));
        const __m128i alpha = _mm_srli_epi32(ag, 16);
        const __m128i inverse = _mm_sub_epi16(b255, _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16)));
        __m128i* out = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(out);
        rb = _mm_min_epi16(_mm_add_epi16(rb, div255x8(_mm_mullo_epi16(_mm_and_si128(d, low), inverse))), b255);
        ag = _mm_min_epi16(
            _mm_add_epi16(ag, div255x8(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), low), inverse))), b255);
        _mm_storeu_si128(out, _mm_or_si128(rb, _mm_slli_epi32(ag, 8)));
    }
    scalarRow(t, dst + i, mask + i, n - i, fx + i * dx, fy + i * dy, dx, dy);
}

__attribute__((target("avx2"))) inline __m256i div255x16(__m256i t) {
    t = _mm256_add_epi16(t, _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i bilinearPairs8(__m256i tl, __m256i tr, __m256i bl, __m256i br,
                                                              __m256i wy, __m256i wyi, __m256i wxPairs) {
    const __m256i left = _mm256_add_epi16(_mm256_mullo_epi16(tl, wyi), _mm256_mullo_epi16(bl, wy));
    const __m256i right = _mm256_add_epi16(_mm256_mullo_epi16(tr, wyi), _mm256_mullo_epi16(br, wy));
    const __m256i lo = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_unpacklo_epi16(left, right), _mm256_unpacklo_epi32(wxPairs, wxPairs)), 14);
    const __m256i hi = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_unpackhi_epi16(left, right), _mm256_unpackhi_epi32(wxPairs, wxPairs)), 14);
    return _mm256_packs_epi32(lo, hi);
}

// The left and right texels of eight pixels in one texture row (offset
// row from their top-left texels at base + at[k]): two texels side by side
// per 64-bit load (cheaper than gathers), then apart.
__attribute__((target("avx2"))) inline __m128i texelPair(const int* base, int at, int row) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at + row));
}

__attribute__((target("avx2"))) inline void texelRows(const int* base, const std::int32_t* at, int row, __m256i& left,
                                                      __m256i& right) {
    const __m256i a = _mm256_setr_m128i(_mm_unpacklo_epi64(texelPair(base, at[0], row), texelPair(base, at[1], row)),
                                        _mm_unpacklo_epi64(texelPair(base, at[4], row), texelPair(base, at[5], row)));
    const __m256i b = _mm256_setr_m128i(_mm_unpacklo_epi64(texelPair(base, at[2], row), texelPair(base, at[3], row)),
                                        _mm_unpacklo_epi64(texelPair(base, at[6], row), texelPair(base, at[7], row)));
    left = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
    right = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD));
}

// AVX2: eight pixels at a time.
__attribute__((target("avx2"))) void avx2Row(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n,
                                             std::int64_t fx, std::int64_t fy, std::int64_t dx, std::int64_t dy) {
    if (!fitsInt32(fx, dx, n) || !fitsInt32(fy, dy, n)) return scalarRow(t, dst, mask, n, fx, fy, dx, dy);
    const int pitch = t.pitch();
    const int* base = reinterpret_cast<const int*>(t.at(-1, -1));
    const __m256i low = _mm256_set1_epi32(0x00FF00FF), b128 = _mm256_set1_epi32(0x00800080);
    const __m256i b255 = _mm256_set1_epi16(255), seven = _mm256_set1_epi32(0x7F);
    const __m256i width = _mm256_set1_epi32(t.width()), height = _mm256_set1_epi32(t.height());
    const __m256i minusTwo = _mm256_set1_epi32(-2), one = _mm256_set1_epi32(1), vpitch = _mm256_set1_epi32(pitch);
    const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(int(fx)), _mm256_mullo_epi32(k, _mm256_set1_epi32(int(dx))));
    __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(int(fy)), _mm256_mullo_epi32(k, _mm256_set1_epi32(int(dy))));
    const __m256i stepX = _mm256_set1_epi32(int(8 * dx)), stepY = _mm256_set1_epi32(int(8 * dy));
    int i = 0;
    // The last pixels of the row (fewer than 8) through masked loads and
    // stores, their mask copied out so that nothing past the row is read.
    for (; i < n; i += 8, vx = _mm256_add_epi32(vx, stepX), vy = _mm256_add_epi32(vy, stepY)) {
        const int count = std::min(8, n - i);
        std::uint64_t maskBytes = 0;
        std::memcpy(&maskBytes, mask + i, size_t(count));
        const __m256i m32 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(std::int64_t(maskBytes)));
        const __m256i x0 = _mm256_srai_epi32(vx, 16), y0 = _mm256_srai_epi32(vy, 16);
        __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(x0, minusTwo), _mm256_cmpgt_epi32(width, x0));
        inside = _mm256_and_si256(inside,
                                  _mm256_and_si256(_mm256_cmpgt_epi32(y0, minusTwo), _mm256_cmpgt_epi32(height, y0)));
        inside = _mm256_andnot_si256(_mm256_cmpeq_epi32(m32, _mm256_setzero_si256()), inside);
        if (_mm256_testz_si256(inside, inside)) continue;
        const __m256i index = _mm256_and_si256(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(y0, one), vpitch), _mm256_add_epi32(x0, one)), inside);
        alignas(32) std::int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
        __m256i tl, tr, bl, br;
        texelRows(base, at, 0, tl, tr);
        texelRows(base, at, pitch, bl, br);
        // Only transparent texels (a needle's surroundings): OVER leaves
        // the destination as it is.
        const __m256i any = _mm256_or_si256(_mm256_or_si256(tl, tr), _mm256_or_si256(bl, br));
        if (_mm256_testz_si256(any, any)) continue;
        const __m256i wx = _mm256_and_si256(_mm256_srli_epi32(vx, 9), seven);
        const __m256i wy = _mm256_and_si256(_mm256_srli_epi32(vy, 9), seven);
        const __m256i wy16 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16)), wyi16 = _mm256_sub_epi16(b128, wy16);
        const __m256i wxPairs =
            _mm256_or_si256(_mm256_slli_epi32(wx, 16), _mm256_sub_epi32(_mm256_set1_epi32(128), wx));
        // Where each pixel's four texels are one colour (a card's flat
        // areas) the bilinear sample is that colour exactly.
        const __m256i same = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(tl, tr), _mm256_cmpeq_epi32(tl, bl)),
                                              _mm256_cmpeq_epi32(tl, br));
        __m256i rb, ag;
        if (_mm256_movemask_epi8(same) == -1) {
            rb = _mm256_and_si256(tl, low);
            ag = _mm256_and_si256(_mm256_srli_epi32(tl, 8), low);
        } else {
            rb = bilinearPairs8(_mm256_and_si256(tl, low), _mm256_and_si256(tr, low), _mm256_and_si256(bl, low),
                                _mm256_and_si256(br, low), wy16, wyi16, wxPairs);
            ag = bilinearPairs8(_mm256_and_si256(_mm256_srli_epi32(tl, 8), low),
                                _mm256_and_si256(_mm256_srli_epi32(tr, 8), low),
                                _mm256_and_si256(_mm256_srli_epi32(bl, 8), low),
                                _mm256_and_si256(_mm256_srli_epi32(br, 8), low), wy16, wyi16, wxPairs);
        }
        const __m256i mm = _mm256_and_si256(m32, inside);
        __m256i* out = reinterpret_cast<__m256i*>(dst + i);
        // Eight opaque samples wholly through the mask: OVER is a copy (the
        // arithmetic below gives the same: v x 255 / 255 = v, and nothing
        // of the destination).
        const __m256i full = _mm256_set1_epi32(255);
        if (_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi32(mm, full),
                                                  _mm256_cmpeq_epi32(_mm256_srli_epi32(ag, 16), full))) == -1) {
            _mm256_storeu_si256(out, _mm256_or_si256(rb, _mm256_slli_epi32(ag, 8)));
            continue;
        }
        const __m256i m16 = _mm256_or_si256(mm, _mm256_slli_epi32(mm, 16));
        rb = div255x16(_mm256_mullo_epi16(rb, m16));
        ag = div255x16(_mm256_mullo_epi16(ag, m16));
        const __m256i alpha = _mm256_srli_epi32(ag, 16);
        const __m256i inverse = _mm256_sub_epi16(b255, _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16)));
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), k);
        const __m256i d =
            count == 8 ? _mm256_loadu_si256(out) : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), lanes);
        rb = _mm256_min_epu16(_mm256_add_epi16(rb, div255x16(_mm256_mullo_epi16(_mm256_and_si256(d, low), inverse))),
                              b255);
        ag = _mm256_min_epu16(_mm256_add_epi16(ag, div255x16(_mm256_mullo_epi16(
                                                       _mm256_and_si256(_mm256_srli_epi32(d, 8), low), inverse))),
                              b255);
        const __m256i result = _mm256_or_si256(rb, _mm256_slli_epi32(ag, 8));
        if (count == 8)
            _mm256_storeu_si256(out, result);
        else
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out), lanes, result);
    }
}

#endif

inline std::uint32_t overOne(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t a = s >> 24;
    if (a == 0xFF) return s;
    if (s == 0) return d;
    std::uint32_t out = 0;
    for (int c = 0; c < 32; c += 8)
        out |= std::min<std::uint32_t>(255, ((s >> c) & 0xFF) + mulUn8((d >> c) & 0xFF, 255 - a)) << c;
    return out;
}

void overScalar(std::uint32_t* dst, const std::uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = overOne(src[i], dst[i]);
}

#if JETPANEL_CARD_SIMD
__attribute__((target("avx2"))) void overAvx2(std::uint32_t* dst, const std::uint32_t* src, int n) {
    const __m256i low = _mm256_set1_epi32(0x00FF00FF), b255 = _mm256_set1_epi16(255);
    const __m256i alphaBits = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i* out = reinterpret_cast<__m256i*>(dst + i);
        const __m256i alpha = _mm256_and_si256(s, alphaBits);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaBits)) == -1) {
            _mm256_storeu_si256(out, s);  // opaque: a copy
            continue;
        }
        if (_mm256_testz_si256(s, s)) continue;  // transparent
        const __m256i d = _mm256_loadu_si256(out);
        const __m256i a = _mm256_srli_epi32(s, 24);
        const __m256i inverse = _mm256_sub_epi16(b255, _mm256_or_si256(a, _mm256_slli_epi32(a, 16)));
        const __m256i rb =
            _mm256_min_epu16(_mm256_add_epi16(_mm256_and_si256(s, low),
                                              div255x16(_mm256_mullo_epi16(_mm256_and_si256(d, low), inverse))),
                             b255);
        const __m256i ag = _mm256_min_epu16(
            _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi32(s, 8), low),
                             div255x16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(d, 8), low), inverse))),
            b255);
        _mm256_storeu_si256(out, _mm256_or_si256(rb, _mm256_slli_epi32(ag, 8)));
    }
    overScalar(dst + i, src + i, n - i);
}
#endif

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

void over(std::uint32_t* dst, const std::uint32_t* src, int n) {
#if JETPANEL_CARD_SIMD
    if (supported(Kernel::Avx2)) return overAvx2(dst, src, n);
#endif
    overScalar(dst, src, n);
}

bool supported(Kernel k) {
    switch (k) {
        case Kernel::Pixman:
        case Kernel::Scalar:
            return true;
        case Kernel::Sse2:  // every x86-64 has it
            return JETPANEL_CARD_SIMD;
        case Kernel::Avx2:
#if JETPANEL_CARD_SIMD
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

Kernel bestKernel() {
    if (supported(Kernel::Avx2)) return Kernel::Avx2;
    return supported(Kernel::Sse2) ? Kernel::Sse2 : Kernel::Scalar;
}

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

std::vector<std::int32_t> maskSpans(const unsigned char* data, int stride, int width, int height) {
    std::vector<std::int32_t> spans(2 * size_t(std::max(0, height)), 0);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(stride);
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
    RowKernel row = scalarRow;
#if JETPANEL_CARD_SIMD
    if (kernel == Kernel::Sse2) row = sse2Row;
    if (kernel == Kernel::Avx2 && supported(Kernel::Avx2)) row = avx2Row;
#endif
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
        const std::int64_t fx = ((m.xx * px + m.xy * py + (m.x0 << 16) + 0x8000) >> 16) - 0x8000;
        const std::int64_t fy = ((m.yx * px + m.yy * py + (m.y0 << 16) + 0x8000) >> 16) - 0x8000;
        auto* out = reinterpret_cast<std::uint32_t*>(dst.data + size_t(y - dst.dstY) * size_t(dst.stride)) - dst.dstX;
        row(texture, out + a, maskRow + a, b - a, fx, fy, m.xx, m.yx);
    }
}

}  // namespace panelhost::cards
