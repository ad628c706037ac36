// The card sampler's vector kernels, written once with Highway and compiled
// for each of its targets (foreach_target re-includes this file once per
// target); which of them runs is chosen at run time (card_sampler.cpp).
//
// Pixels lie side by side in 32-bit lanes; the blue and red channels of
// each in one vector's 16-bit fields and green and alpha in another's.
// Every product and sum is an integer, exact, in the same steps as the
// scalar kernel (overPixel), so each target gives the same pixels to the
// bit. Coordinates are 16.16 in 32 bits: rows whose coordinates do not fit
// go to the scalar kernel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/render/card_kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "host/render/card_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace panelhost::cards::HWY_NAMESPACE {
// Highway's one-lane target (its fallback where the compiler cannot build
// EMU128) has no 16-bit fields in 32-bit lanes: the scalar kernel is the
// fallback here.
#if HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

using D32 = hn::ScalableTag<std::uint32_t>;
using DI32 = hn::RebindToSigned<D32>;
using D16 = hn::Repartition<std::uint16_t, D32>;
using DI16 = hn::RebindToSigned<D16>;
using D8 = hn::Rebind<std::uint8_t, D32>;
using V32 = hn::Vec<D32>;
using V16 = hn::Vec<D16>;
// The most lanes of 32 bits any of the targets has (AVX-512).
constexpr int kMaxLanes = 16;

bool fitsInt32(std::int64_t f, std::int64_t step, int n) {
    constexpr std::int64_t kLimit = (std::int64_t(1) << 31) - (std::int64_t(1) << 18);
    const std::int64_t last = f + step * n;
    return f > -kLimit && f < kLimit && last > -kLimit && last < kLimit && step > -kLimit && step < kLimit;
}

// a * b / 255 for 8-bit a and b in each 16-bit field, rounded as pixman
// rounds.
HWY_INLINE V16 mulUn8(V16 a, V16 b) {
    const D16 d;
    const V16 t = hn::Add(hn::Mul(a, b), hn::Set(d, 0x80));
    return hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
}

// min(a, b) for fields of at most 510 (signed: one instruction everywhere).
HWY_INLINE V16 min16(V16 a, V16 b) {
    const D16 d;
    const DI16 di;
    return hn::BitCast(d, hn::Min(hn::BitCast(di, a), hn::BitCast(di, b)));
}

// The bilinear sample of one pair of channels: down (left and right
// columns, 16 bits suffice), then across, whose sums need 22 bits. x86 has
// the multiply-add of 16-bit pairs into 32 bits (with the left and right
// columns side by side, and the packing back, block by block); elsewhere
// the products in their low and high halves, the carry of the low halves'
// sum, then bits 14 and up (EMU128's pairing is not x86's blocks). The
// same integers either way.
HWY_INLINE V16 bilinear(V16 tl, V16 tr, V16 bl, V16 br, V16 wy, V16 wyi, V32 wxPairs) {
    const V16 left = hn::Add(hn::Mul(tl, wyi), hn::Mul(bl, wy));
    const V16 right = hn::Add(hn::Mul(tr, wyi), hn::Mul(br, wy));
    const D16 d;
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
    const DI16 di;
    const hn::Repartition<std::int32_t, D16> di32;
    const D32 d32;
    const auto l = hn::BitCast(di, left), r = hn::BitCast(di, right);
    auto unused = hn::Zero(di32);
    const auto low = hn::ReorderWidenMulAccumulate(di32, hn::InterleaveLower(di, l, r),
                                                   hn::BitCast(di, hn::InterleaveLower(d32, wxPairs, wxPairs)),
                                                   hn::Zero(di32), unused);
    const auto high = hn::ReorderWidenMulAccumulate(di32, hn::InterleaveUpper(di, l, r),
                                                    hn::BitCast(di, hn::InterleaveUpper(d32, wxPairs, wxPairs)),
                                                    hn::Zero(di32), unused);
    return hn::BitCast(d, hn::ReorderDemote2To(di, hn::ShiftRight<14>(low), hn::ShiftRight<14>(high)));
#else
    const V16 wxi = hn::BitCast(d, hn::And(wxPairs, hn::Set(D32(), 0xFFFF)));
    const V16 wx = hn::BitCast(d, hn::ShiftRight<16>(wxPairs));
    const V16 wxi2 = hn::BitCast(d, hn::Or(hn::BitCast(D32(), wxi), hn::ShiftLeft<16>(hn::BitCast(D32(), wxi))));
    const V16 wx2 = hn::BitCast(d, hn::Or(hn::BitCast(D32(), wx), hn::ShiftLeft<16>(hn::BitCast(D32(), wx))));
    const V16 lowLeft = hn::Mul(left, wxi2), lowRight = hn::Mul(right, wx2);
    const V16 low = hn::Add(lowLeft, lowRight);
    // The carry: all ones (-1) where the low sum wrapped.
    const V16 carry = hn::VecFromMask(d, hn::Lt(low, lowLeft));
    const V16 high = hn::Sub(hn::Add(hn::MulHigh(left, wxi2), hn::MulHigh(right, wx2)), carry);
    return hn::Or(hn::ShiftLeft<2>(high), hn::ShiftRight<14>(low));
#endif
}

// The left and right texels of each pixel in one texture row (offset row
// from their top-left texels at base + at[k]): two texels side by side
// per 64-bit load (cheaper than gathers), four pixels' a block, then
// apart; wider vectors from their halves.
template <class D>
HWY_INLINE void texelRow(D d, const std::uint32_t* base, const std::int32_t* at, int row, hn::Vec<D>& left,
                         hn::Vec<D>& right) {
    if constexpr (hn::MaxLanes(D()) <= 4) {
        const hn::Full64<std::uint32_t> d2;
        const hn::Full128<std::uint32_t> d4;
        const auto a = hn::Combine(d4, hn::LoadU(d2, base + at[1] + row), hn::LoadU(d2, base + at[0] + row));
        const auto b = hn::Combine(d4, hn::LoadU(d2, base + at[3] + row), hn::LoadU(d2, base + at[2] + row));
        left = hn::ConcatEven(d4, b, a);
        right = hn::ConcatOdd(d4, b, a);
    } else {
        const hn::Half<D> dh;
        hn::Vec<hn::Half<D>> left0, right0, left1, right1;
        texelRow(dh, base, at, row, left0, right0);
        texelRow(dh, base, at + hn::MaxLanes(dh), row, left1, right1);
        left = hn::Combine(d, left1, left0);
        right = hn::Combine(d, right1, right0);
    }
}

// src (premultiplied, its two pairs of channels) OVER d, in place.
HWY_INLINE V32 overPairs(V16 rb, V16 ag, V32 d) {
    const D16 d16;
    const D32 d32;
    const V32 low = hn::Set(d32, 0x00FF00FFu);
    const V16 b255 = hn::Set(d16, 255);
    const V32 alpha = hn::ShiftRight<16>(hn::BitCast(d32, ag));
    const V16 inverse = hn::Sub(b255, hn::BitCast(d16, hn::Or(alpha, hn::ShiftLeft<16>(alpha))));
    rb = min16(hn::Add(rb, mulUn8(hn::BitCast(d16, hn::And(d, low)), inverse)), b255);
    ag = min16(hn::Add(ag, mulUn8(hn::BitCast(d16, hn::And(hn::ShiftRight<8>(d), low)), inverse)), b255);
    return hn::Or(hn::BitCast(d32, rb), hn::ShiftLeft<8>(hn::BitCast(d32, ag)));
}

void Row(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx, std::int64_t fy,
         std::int64_t dx, std::int64_t dy) {
    if (!fitsInt32(fx, dx, n) || !fitsInt32(fy, dy, n)) return detail::scalarRow(t, dst, mask, n, fx, fy, dx, dy);
    const D32 d;
    const DI32 di;
    const D16 d16;
    const D8 d8;
    const std::size_t lanes = hn::Lanes(d);
    HWY_DASSERT(lanes <= std::size_t(kMaxLanes));
    const int pitch = t.pitch(), step = int(lanes);
    const std::uint32_t* base = t.at(-1, -1);
    const V32 low = hn::Set(d, 0x00FF00FFu), b128 = hn::Set(d, 0x00800080u), seven = hn::Set(d, 0x7F);
    const V32 full = hn::Set(d, 255);
    const auto width = hn::Set(di, t.width()), height = hn::Set(di, t.height());
    const auto minusTwo = hn::Set(di, -2), one = hn::Set(di, 1), vpitch = hn::Set(di, pitch);
    const auto k = hn::Iota(di, 0);
    auto vx = hn::Add(hn::Set(di, std::int32_t(fx)), hn::Mul(k, hn::Set(di, std::int32_t(dx))));
    auto vy = hn::Add(hn::Set(di, std::int32_t(fy)), hn::Mul(k, hn::Set(di, std::int32_t(dy))));
    const auto stepX = hn::Set(di, std::int32_t(dx * step)), stepY = hn::Set(di, std::int32_t(dy * step));
    HWY_ALIGN std::int32_t at[kMaxLanes];
    HWY_ALIGN std::uint8_t tailMask[kMaxLanes];
    HWY_ALIGN std::uint32_t tail[kMaxLanes];
    for (int i = 0; i < n; i += step, vx = hn::Add(vx, stepX), vy = hn::Add(vy, stepY)) {
        // The last pixels of the row (fewer than a vector) through copies,
        // so that nothing past the row is read or written.
        const int count = std::min(step, n - i);
        const unsigned char* maskAt = mask + i;
        if (count < step) {
            std::memset(tailMask, 0, sizeof tailMask);
            std::memcpy(tailMask, maskAt, std::size_t(count));
            maskAt = tailMask;
        }
        const V32 m32 = hn::PromoteTo(d, hn::LoadU(d8, maskAt));
        const auto x0 = hn::ShiftRight<16>(vx), y0 = hn::ShiftRight<16>(vy);
        const auto insideX = hn::And(hn::Gt(x0, minusTwo), hn::Lt(x0, width));
        const auto insideY = hn::And(hn::Gt(y0, minusTwo), hn::Lt(y0, height));
        const auto inside = hn::And(hn::RebindMask(d, hn::And(insideX, insideY)), hn::Ne(m32, hn::Zero(d)));
        if (hn::AllFalse(d, inside)) continue;
        const auto index = hn::Add(hn::Mul(hn::Add(y0, one), vpitch), hn::Add(x0, one));
        hn::Store(hn::IfThenElseZero(hn::RebindMask(di, inside), index), di, at);
        V32 tl, tr, bl, br;
        texelRow(d, base, at, 0, tl, tr);
        texelRow(d, base, at, pitch, bl, br);
        // Only transparent texels (a needle's surroundings): OVER leaves
        // the destination as it is.
        if (hn::AllTrue(d, hn::Eq(hn::Or(hn::Or(tl, tr), hn::Or(bl, br)), hn::Zero(d)))) continue;
        const V32 wx = hn::And(hn::BitCast(d, hn::ShiftRight<9>(vx)), seven);
        const V32 wy = hn::And(hn::BitCast(d, hn::ShiftRight<9>(vy)), seven);
        const V16 wy16 = hn::BitCast(d16, hn::Or(wy, hn::ShiftLeft<16>(wy)));
        const V16 wyi16 = hn::Sub(hn::BitCast(d16, b128), wy16);
        // Each pixel's across weights: 128 - wx in the low half, wx in the
        // high one.
        const V32 wxPairs = hn::Or(hn::ShiftLeft<16>(wx), hn::Sub(hn::Set(d, 128), wx));
        V16 rb, ag;
        // Where each pixel's four texels are one colour (a card's flat
        // areas) the bilinear sample is that colour exactly.
        const auto same = hn::And(hn::And(hn::Eq(tl, tr), hn::Eq(tl, bl)), hn::Eq(tl, br));
        if (hn::AllTrue(d, same)) {
            rb = hn::BitCast(d16, hn::And(tl, low));
            ag = hn::BitCast(d16, hn::And(hn::ShiftRight<8>(tl), low));
        } else {
            const auto pairs = [&](V32 v) { return hn::BitCast(d16, hn::And(v, low)); };
            const auto pairs8 = [&](V32 v) { return hn::BitCast(d16, hn::And(hn::ShiftRight<8>(v), low)); };
            rb = bilinear(pairs(tl), pairs(tr), pairs(bl), pairs(br), wy16, wyi16, wxPairs);
            ag = bilinear(pairs8(tl), pairs8(tr), pairs8(bl), pairs8(br), wy16, wyi16, wxPairs);
        }
        const V32 mm = hn::IfThenElseZero(inside, m32);
        std::uint32_t* out = dst + i;
        if (count < step) {
            std::memcpy(tail, out, std::size_t(count) * 4);
            out = tail;
        }
        // Opaque samples wholly through the mask: OVER is a copy (the
        // arithmetic gives the same: v x 255 / 255 = v, and nothing of the
        // destination).
        if (hn::AllTrue(d, hn::And(hn::Eq(mm, full), hn::Eq(hn::ShiftRight<16>(hn::BitCast(d, ag)), full)))) {
            hn::StoreU(hn::Or(hn::BitCast(d, rb), hn::ShiftLeft<8>(hn::BitCast(d, ag))), d, out);
        } else {
            const V16 m16 = hn::BitCast(d16, hn::Or(mm, hn::ShiftLeft<16>(mm)));
            hn::StoreU(overPairs(mulUn8(rb, m16), mulUn8(ag, m16), hn::LoadU(d, out)), d, out);
        }
        if (count < step) std::memcpy(dst + i, tail, std::size_t(count) * 4);
    }
}

void Over(std::uint32_t* dst, const std::uint32_t* src, int n) {
    const D32 d;
    const D16 d16;
    const int step = int(hn::Lanes(d));
    const V32 low = hn::Set(d, 0x00FF00FFu), alphaBits = hn::Set(d, 0xFF000000u);
    int i = 0;
    for (; i + step <= n; i += step) {
        const V32 s = hn::LoadU(d, src + i);
        if (hn::AllTrue(d, hn::Eq(hn::And(s, alphaBits), alphaBits))) {
            hn::StoreU(s, d, dst + i);  // opaque: a copy
            continue;
        }
        if (hn::AllTrue(d, hn::Eq(s, hn::Zero(d)))) continue;  // transparent
        hn::StoreU(overPairs(hn::BitCast(d16, hn::And(s, low)), hn::BitCast(d16, hn::And(hn::ShiftRight<8>(s), low)),
                             hn::LoadU(d, dst + i)),
                   d, dst + i);
    }
    detail::overScalar(dst + i, src + i, n - i);
}

#endif
}  // namespace panelhost::cards::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace panelhost::cards::detail {
namespace {

struct Entry {
    Kernel kernel;
    std::int64_t target;
    VectorKernels functions;
};

// Each target this build compiled, as foreach_target did (EMU128 where the
// compiler builds it: GCC 12.3 and later).
constexpr Entry kEntries[] = {
#if HWY_TARGETS & HWY_EMU128
    {Kernel::Emu128, HWY_EMU128, {&N_EMU128::Row, &N_EMU128::Over}},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {Kernel::Ssse3, HWY_SSSE3, {&N_SSSE3::Row, &N_SSSE3::Over}},
#endif
#if HWY_TARGETS & HWY_SSE4
    {Kernel::Sse4, HWY_SSE4, {&N_SSE4::Row, &N_SSE4::Over}},
#endif
#if HWY_TARGETS & HWY_AVX2
    {Kernel::Avx2, HWY_AVX2, {&N_AVX2::Row, &N_AVX2::Over}},
#endif
#if HWY_TARGETS & HWY_AVX3
    {Kernel::Avx3, HWY_AVX3, {&N_AVX3::Row, &N_AVX3::Over}},
#endif
#if HWY_TARGETS & HWY_NEON
    {Kernel::Neon, HWY_NEON, {&N_NEON::Row, &N_NEON::Over}},
#endif
};

}  // namespace

const VectorKernels* vectorKernels(Kernel k) {
    // Asked once: the processor's answer (CPUID, which a virtual machine
    // traps) costs more than a small card.
    static const std::int64_t supported = hwy::SupportedTargets();
    for (const Entry& e : kEntries)
        if (e.kernel == k) return (supported & e.target) ? &e.functions : nullptr;
    return nullptr;
}

}  // namespace panelhost::cards::detail
#endif
