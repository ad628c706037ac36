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
// compressed container with the same ids (docs/rendering.md, "Art at every
// scale"):
//   magic            kDenseMagic, kContainerMagicSize bytes
//   count            u32 at kContainerCountAt
//   count entries    from kContainerHeaderSize, each kDenseEntrySize bytes:
//                    u32 type, u32 id, u32 offset, u32 length (the stored
//                    bytes), u32 the DIB's length once decoded
//   the data         each bitmap's DIB as one zstd frame, sorted by id
// A reader takes at most kMaxContainerEntries entries, and entries whose
// data together is no larger than the section.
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

inline constexpr char kDenseMagic[] = "JPRESZ1";  // 8 bytes, as kContainerMagic
inline constexpr std::uint32_t kDenseEntrySize = 20;
inline constexpr std::uint32_t kDenseDecodedAt = 16;
// zstd level 12: of zlib, libdeflate and zstd at several levels, the one
// that decodes the sets fastest at about their smallest size.
inline constexpr int kDenseLevel = 12;
inline constexpr std::uint32_t kMaxContainerEntries = 1024;

static_assert(sizeof kContainerMagic == kContainerMagicSize);
static_assert(kContainerHeaderSize == kContainerCountAt + 4);
static_assert(kContainerEntrySize == kContainerLengthAt + 4);
static_assert(sizeof kDenseMagic == kContainerMagicSize);
static_assert(kDenseEntrySize == kDenseDecodedAt + 4);

}  // namespace jetpanel
