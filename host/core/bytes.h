// Numbers as files store them: little-endian (Windows bitmaps and modules,
// ELF) and big-endian (PNG). One reader for every format the host parses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace panelhost {

// The sizeof(T) bytes at p, least significant first.
template <class T>
T readLe(const unsigned char* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    return v;
}

// The same at offset of b; false when b ends before it.
template <class T>
bool readLe(std::span<const unsigned char> b, std::uint64_t offset, T& out) {
    if (offset > b.size() || b.size() - offset < sizeof(T)) return false;
    out = readLe<T>(b.data() + offset);
    return true;
}

inline std::uint16_t le16(const unsigned char* p) { return readLe<std::uint16_t>(p); }
inline std::uint32_t le32(const unsigned char* p) { return readLe<std::uint32_t>(p); }

// Four bytes at p, most significant first.
inline std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

}  // namespace panelhost
