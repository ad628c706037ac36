// Pictures' headers, read without decoding the pixels: the header of a
// device-independent bitmap (a module's bitmap resources, BMP files) and
// the size of a background picture (BMP or PNG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace panelhost {

// The fields of a bitmap's info header (BITMAPINFOHEADER and its longer
// successors) that the host reads; each reader applies its own rules.
struct DibHeader {
    std::uint32_t size = 0;  // of the header itself
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down rows
    std::uint16_t planes = 0, bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours = 0;  // 0: all that bits allows
};

// The header at b (n bytes from the header's start); nothing when n is
// too short to hold those fields.
std::optional<DibHeader> readDibHeader(const unsigned char* b, std::size_t n);

// A background picture's size from its header (BMP or PNG), without
// decoding it; nothing, with why, for a file that is neither, is larger
// than kMaxPictureSide a side or cannot be read.
struct PictureSize {
    int width = 0, height = 0;
    bool png = false;
};
std::optional<PictureSize> pictureSize(const std::string& path, std::string& why);

}  // namespace panelhost
