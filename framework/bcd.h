// Binary-coded decimal, the form of the radios' frequencies and codes: one
// decimal digit per 4-bit group, the lowest digit in the lowest bits
// (121.50 MHz as 0x2150 after its leading 1, squawk 4521 as 0x4521).
#pragma once

#include <cstdint>

namespace jetpanel::bcd {

// The lowest count decimal digits of v, one per group.
constexpr std::uint32_t encode(std::uint64_t v, int count) {
    std::uint32_t out = 0;
    for (int i = 0; i < count; ++i, v /= 10) out |= static_cast<std::uint32_t>(v % 10) << (4 * i);
    return out;
}

// The number the lowest count groups stand for, a group above 9 read as 9;
// groups above them are not read.
constexpr std::uint64_t decodeClamped(std::uint32_t value, int count) {
    std::uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i) {
        const std::uint32_t d = (value >> (4 * i)) & 0xF;
        v = v * 10 + (d > 9 ? 9 : d);
    }
    return v;
}

// The count digits of value, the lowest first; false if a group is above 9
// or value has bits above the count groups.
constexpr bool digits(std::uint32_t value, int count, int* out) {
    if (count < 8 && (value >> (4 * count)) != 0) return false;
    for (int i = 0; i < count; ++i) {
        out[i] = (value >> (4 * i)) & 0xF;
        if (out[i] > 9) return false;
    }
    return true;
}

// The groups given, the lowest first, each taken as its low 4 bits.
constexpr std::uint32_t fromGroups(const int* groups, int count) {
    std::uint32_t v = 0;
    for (int i = count; i-- > 0;) v = (v << 4) | std::uint32_t(groups[i] & 0xF);
    return v;
}

}  // namespace jetpanel::bcd
