// The bitmap container of a native module file: the bytes of its section
// .jetpanel.res, written by the art generator and read by panelhost (the
// Windows .gau files carry ordinary PE resources instead). fuzz/seeds.py
// reads these constants from this file, so keep each on one line.
//
// Little-endian throughout:
//   magic            kContainerMagicSize bytes
//   count            u32 at kContainerCountAt
//   count entries    from kContainerHeaderSize, each kContainerEntrySize bytes:
//                    u32 type, u32 id, u32 offset (from the container's start), u32 length
//   the data         each resource's bytes, sorted by id
//
// The same bitmaps drawn at 2, 3 and 4 times the size follow in sections of
// their own, .jetpanel.res2x, .jetpanel.res3x and .jetpanel.res4x, each a
// container in this layout with the same ids (docs/rendering.md, "Art at
// every scale").
#pragma once

#include <cstdint>

namespace jetpanel {

inline constexpr char kContainerSection[] = ".jetpanel.res";
inline constexpr char kContainerMagic[] = "JPRES1\0";  // with the terminating zero: 8 bytes
inline constexpr std::uint32_t kContainerMagicSize = 8;
inline constexpr std::uint32_t kContainerCountAt = 8;
inline constexpr std::uint32_t kContainerHeaderSize = 12;
inline constexpr std::uint32_t kContainerEntrySize = 16;
inline constexpr std::uint32_t kContainerTypeAt = 0, kContainerIdAt = 4, kContainerOffsetAt = 8,
                               kContainerLengthAt = 12;
// The type of a bitmap (a DIB without its file header), as a PE file's
// RT_BITMAP; the host reads no other type.
inline constexpr std::uint32_t kContainerBitmap = 2;

static_assert(sizeof kContainerMagic == kContainerMagicSize);
static_assert(kContainerHeaderSize == kContainerCountAt + 4);
static_assert(kContainerEntrySize == kContainerLengthAt + 4);

}  // namespace jetpanel
