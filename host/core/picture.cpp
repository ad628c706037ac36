/*
 * Judges a picture by its first 32 bytes: pictureSize copies them into a zeroed buffer, tells PNG
 * from BMP by signature and reads the sides at fixed offsets, big-endian for PNG, little-endian
 * for BMP. A side out of range or an unknown signature puts the reason in why and returns nothing.
 * readDibHeader stands apart from this: it works on bytes already in memory and hands the fields
 * on unjudged.
 */
#include "host/core/picture.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "base/files.h"
#include "host/core/bytes.h"
#include "host/core/limits.h"

namespace panelhost {

// The last field read, colours, takes bytes 32 to 35, hence the limit of 36.
std::optional<DibHeader> readDibHeader(const unsigned char* b, std::size_t n) {
    if (n < 36) return std::nullopt;
    DibHeader h;
    h.size = le32(b);
    h.width = std::int32_t(le32(b + 4));
    h.height = std::int32_t(le32(b + 8));
    h.planes = le16(b + 12);
    h.bits = le16(b + 14);
    h.compression = le32(b + 16);
    h.colours = le32(b + 32);
    return h;
}

std::optional<PictureSize> pictureSize(const std::string& path, std::string& why) {
    unsigned char b[32] = {};
    std::size_t n = 0;
    try {
#if defined(_WIN32)
        const std::vector<unsigned char> all = readRegularFile(path, 256u << 20);
        n = std::min(all.size(), sizeof b);
        std::copy(all.begin(), all.begin() + std::ptrdiff_t(n), b);
#else
        const UniqueFd fd = openRegularFile(path);
        // read may return less than asked, so the loop goes on until 32 bytes are held or the file
        // ends (0); a call interrupted by a signal is repeated.
        for (ssize_t got; n < sizeof b && (got = ::read(fd.get(), b + n, sizeof b - n)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            n += std::size_t(got);
        }
#endif
    } catch (const HostError& e) {
        why = e.what();
        return std::nullopt;
    }
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 24 && std::equal(kPng, kPng + 8, b) && std::equal(b + 12, b + 16, "IHDR")) {
        const std::uint32_t w = be32(b + 16), h = be32(b + 20);
        if (w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide) return PictureSize{int(w), int(h), true};
        why = path + ": a PNG of " + std::to_string(w) + " x " + std::to_string(h) + " pixels (1 to " +
              std::to_string(kMaxPictureSide) + " a side)";
        return std::nullopt;
    }
    if (n >= 26 && b[0] == 'B' && b[1] == 'M' && le32(b + 14) >= 40 && le32(b + 14) <= 124) {
        // Offsets include the 14-byte file header: the width, at 4 in the info header, is at 18.
        // In 64 bits even a height of -2^31 can be negated without overflow.
        const std::int64_t w = std::int32_t(le32(b + 18)), h = std::int32_t(le32(b + 22));
        const std::int64_t ah = h < 0 ? -h : h;
        if (w >= 1 && ah >= 1 && w <= kMaxPictureSide && ah <= kMaxPictureSide)
            return PictureSize{int(w), int(ah), false};
        why = path + ": a BMP of " + std::to_string(w) + " x " + std::to_string(ah) + " pixels (1 to " +
              std::to_string(kMaxPictureSide) + " a side)";
        return std::nullopt;
    }
    why = path + ": neither a BMP nor a PNG file";
    return std::nullopt;
}

}  // namespace panelhost
