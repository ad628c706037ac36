// The card sampler's kernels, as card_sampler.cpp calls them: the scalar
// rows (the reference) and the vector ones that Highway compiles for each
// of its targets (card_kernels.cpp).
#pragma once

#include <cstdint>

#include "host/render/card_sampler.h"

namespace panelhost::cards::detail {

// One row of a card: n pixels from dst, their mask bytes from mask, the
// first pixel's texture point (fx, fy) in 16.16 (the top-left texel of its
// bilinear sample), one step (dx, dy) a pixel.
using RowKernel = void (*)(const Texture&, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx,
                           std::int64_t fy, std::int64_t dx, std::int64_t dy);
// src OVER dst, n pixels.
using OverKernel = void (*)(std::uint32_t* dst, const std::uint32_t* src, int n);

void scalarRow(const Texture& t, std::uint32_t* dst, const unsigned char* mask, int n, std::int64_t fx, std::int64_t fy,
               std::int64_t dx, std::int64_t dy);
void overScalar(std::uint32_t* dst, const std::uint32_t* src, int n);

struct VectorKernels {
    RowKernel row;
    OverKernel over;
};
// A vector kernel's functions, if this build has them and the processor
// runs them; nullptr otherwise (and for Pixman and Scalar).
const VectorKernels* vectorKernels(Kernel k);

}  // namespace panelhost::cards::detail
