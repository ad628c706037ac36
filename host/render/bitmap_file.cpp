// Background pictures of a panel or window: PNG through cairo, and BMP read
// here (uncompressed 8, 24 and 32 bits a pixel, the forms panel bitmaps
// come in); anything else is refused with one line.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/files.h"
#include "host/core/bytes.h"
#include "host/core/limits.h"
#include "host/core/picture.h"
#include "host/render/image.h"

namespace panelhost {

namespace {

// 256 MiB, the size limit handed to readRegularFile for BMP and PNG files alike.
constexpr std::size_t kMaxBitmapFile = 256u << 20;
constexpr std::int64_t kMaxBitmapSide = kMaxPictureSide;

std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at) { return le32(b.data() + at); }

// Turns a whole BMP file, already in memory, into an opaque surface. Each offset and count taken
// from the header is checked against the buffer before it is used as an index, so the order of the
// checks matters.
Surface decodeBmp(const std::vector<unsigned char>& b, const std::string& path) {
    const auto refuse = [&](const std::string& why) -> HostError { return HostError(path + ": " + why); };
    // 54 bytes cover the 14-byte file header and the smallest accepted info header, which the
    // fixed-offset reads below rely on.
    if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M') throw refuse("not a BMP file (no BM header)");
    const DibHeader dib = *readDibHeader(b.data() + 14, b.size() - 14);
    const std::uint32_t offset = u32(b, 10), header = dib.size;
    if (header < 40 || header > 124 || 14 + std::uint64_t(header) > b.size())
        throw refuse("a BMP header of " + std::to_string(header) + " bytes; only Windows BMPs (40 to 124) are read");
    const std::int64_t width = dib.width, rawHeight = dib.height;
    const std::uint32_t planes = dib.planes, bits = dib.bits, compression = dib.compression;
    std::uint32_t colours = dib.colours;
    if (planes != 1) throw refuse("a BMP with " + std::to_string(planes) + " planes");
    if (bits != 8 && bits != 24 && bits != 32)
        throw refuse("a " + std::to_string(bits) + "-bit BMP; 8, 24 and 32-bit BMPs are read");
    // BI_RGB; a 32-bit BMP may say BI_BITFIELDS for the usual masks.
    const bool bitfields = compression == 3 && bits == 32 && header >= 52 && u32(b, 54) == 0xFF0000 &&
                           u32(b, 58) == 0xFF00 && u32(b, 62) == 0xFF;
    // The masks sit at 54, 58 and 62, right after the first 40 header bytes, and header >= 52
    // keeps them inside the file. With these values blue is the lowest byte, as in BI_RGB, so one
    // pixel loop serves both.
    if (compression != 0 && !bitfields)
        throw refuse("a compressed BMP (compression " + std::to_string(compression) + "); save it uncompressed");
    // A negative height marks rows stored top to bottom. In 64 bits even the most negative 32-bit
    // height can be negated.
    const std::int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide)
        throw refuse("a BMP of " + std::to_string(width) + " x " + std::to_string(rawHeight) +
                     " pixels; each side is 1 to " + std::to_string(kMaxBitmapSide));
    std::vector<std::uint32_t> palette;
    if (bits == 8) {
        // Zero stands for the full palette of an 8-bit image.
        if (colours == 0) colours = 256;
        if (colours > 256) throw refuse("a palette of " + std::to_string(colours) + " colours");
        const std::uint64_t at = 14 + std::uint64_t(header);
        if (at + 4ull * colours > b.size()) throw refuse("the palette runs past the end of the file");
        for (std::uint32_t i = 0; i < colours; ++i)
            palette.push_back(0xFF000000u | (b[at + 4 * i + 2] << 16) | (b[at + 4 * i + 1] << 8) | b[at + 4 * i]);
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const std::uint64_t stride = (std::uint64_t(width) * bits / 8 + 3) & ~3ull;
    // The offset is tested first, so the subtraction cannot wrap.
    if (offset > b.size() || stride * std::uint64_t(height) > b.size() - offset)
        throw refuse("the pixels run past the end of the file");
    Surface s = newImage(int(width), int(height));
    // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int out = cairo_image_surface_get_stride(s.get());
    for (std::int64_t y = 0; y < height; ++y) {
        // Bottom-up files hold the last row first: with height 3, y = 0 reads stored row 2.
        const unsigned char* row = b.data() + offset + stride * std::uint64_t(rawHeight < 0 ? y : height - 1 - y);
        // The surface's stride is in bytes, so it is applied before the cast to 32-bit pixels.
        auto* dst = reinterpret_cast<std::uint32_t*>(data + out * y);
        for (std::int64_t x = 0; x < width; ++x) {
            if (bits == 8) {
                // A palette may hold fewer than 256 colours, so each index is checked before the
                // lookup.
                if (row[x] >= palette.size())
                    throw refuse("pixel " + std::to_string(x) + ", " + std::to_string(y) + " uses colour " +
                                 std::to_string(row[x]) + " of a palette of " + std::to_string(palette.size()));
                dst[x] = palette[row[x]];
            } else {
                const unsigned char* p = row + x * (bits / 8);
                // The fourth byte of a 32-bit BMP is unused (or an alpha few
                // programs agree on): backgrounds are opaque.
                dst[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
            }
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

}  // namespace

// Picks the decoder by the leading bytes, not by the file's extension, and decodes afresh on every
// call.
Surface loadBackground(const std::string& path) {
    const std::vector<unsigned char> bytes = readRegularFile(path, kMaxBitmapFile);
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
        // The size from IHDR first, so a huge picture is refused before it is decoded.
        if (bytes.size() < 24) throw HostError(path + ": a PNG file cut short");
        // Width and height lie at 16 and 20: after the 8-byte signature come the chunk's 4-byte
        // length and 4-byte type.
        const auto be = [&](std::size_t at) { return be32(bytes.data() + at); };
        if (be(16) < 1 || be(16) > kMaxBitmapSide || be(20) < 1 || be(20) > kMaxBitmapSide)
            throw HostError(path + ": a PNG of " + std::to_string(be(16)) + " x " + std::to_string(be(20)) +
                            " pixels; each side is 1 to " + std::to_string(kMaxBitmapSide));
        // The chunks, for a fault cairo would only call "out of memory".
        bool data = false, end = false;
        // A chunk is its data plus 12 bytes of length, type and checksum. An IHDR of 13 bytes
        // moves at from 8 to 33. Since at never passes the end, the subtraction cannot wrap.
        for (std::size_t at = 8; !end && bytes.size() - at >= 12;) {
            const std::uint64_t length = be(at);
            data = data || std::memcmp(&bytes[at + 4], "IDAT", 4) == 0;
            end = std::memcmp(&bytes[at + 4], "IEND", 4) == 0;
            // A chunk that overruns the file ends the walk. A truncated IDAT has already set data,
            // so the file is reported as cut short rather than as having no image data.
            if (length > bytes.size() - at - 12) break;
            at += 12 + length;
        }
        if (!data) throw HostError(path + ": a PNG without image data (no IDAT chunk)");
        if (!end) throw HostError(path + ": a PNG file cut short (no IEND chunk)");
        // Read position for cairo's callback, which takes the PNG from memory in pieces.
        struct Reader {
            const std::vector<unsigned char>& bytes;
            std::size_t at = 0;
        } reader{bytes};
        Surface s(cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(data, r->bytes.data() + r->at, length);
                r->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader));
        // Cairo reports failure through an error surface, not a null pointer, hence the status
        // test.
        if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
            throw HostError(path + ": not a PNG cairo can read (" +
                            cairo_status_to_string(cairo_surface_status(s.get())) + ")");
        return s;
    }
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, path);
    throw HostError(path + ": neither a BMP nor a PNG file");
}

namespace {

// The decoded backgrounds alive in this process, by the file they were
// read from: each entry is removed when its surface's last user lets go.
struct SharedKey {
    // Size and modification time are part of the key, so a file rewritten in place normally misses
    // the old entry and is decoded again.
    std::uint64_t device, inode, size;
    std::int64_t seconds, nanoseconds;
    auto operator<=>(const SharedKey&) const = default;
};
// Attached to the surface as user data; it carries the key so that forgetShared can find the map
// entry.
struct SharedEntry {
    SharedKey key;
    cairo_surface_t* surface;
};
std::mutex g_sharedMutex;
// Guarded by g_sharedMutex. The pointers hold no reference, so the map never keeps a picture
// alive.
std::map<SharedKey, cairo_surface_t*> g_shared;
cairo_user_data_key_t g_sharedUserKey;

// Cairo calls this when the surface is destroyed. It takes g_sharedMutex, so the last reference to
// a shared surface must not be dropped while that mutex is held.
void forgetShared(void* data) {
    auto* entry = static_cast<SharedEntry*>(data);
    {
        const std::lock_guard<std::mutex> lock(g_sharedMutex);
        const auto found = g_shared.find(entry->key);
        // Two threads may have decoded the same file, the later one replacing the entry. Comparing
        // pointers keeps the earlier surface's release from removing the later one's entry.
        if (found != g_shared.end() && found->second == entry->surface) g_shared.erase(found);
    }
    delete entry;
}

}  // namespace

// Callers with the same unchanged file can get one surface between them, each with its own
// reference, so drawing into it would show for all of them.
Surface sharedBackground(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return loadBackground(path);  // it says why
    const SharedKey key{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                        std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
    {
        const std::lock_guard<std::mutex> lock(g_sharedMutex);
        const auto found = g_shared.find(key);
        // A surface whose last reference is going (its entry not yet
        // forgotten) is not taken up again.
        if (found != g_shared.end() && cairo_surface_get_reference_count(found->second) > 0)
            return Surface(cairo_surface_reference(found->second));
    }
    // Decoded without the lock, so a slow file does not hold up other lookups; the price is that
    // simultaneous first requests may each decode it.
    Surface s = loadBackground(path);
    auto* entry = new SharedEntry{key, s.get()};
    // The release hook is attached before the surface enters the map, so no entry can outlive its
    // surface. If attaching fails, cairo has not taken the entry, and the picture is returned
    // unshared.
    if (cairo_surface_set_user_data(s.get(), &g_sharedUserKey, entry, forgetShared) != CAIRO_STATUS_SUCCESS) {
        delete entry;
        return s;
    }
    const std::lock_guard<std::mutex> lock(g_sharedMutex);
    g_shared[key] = s.get();
    return s;
}

}  // namespace panelhost
