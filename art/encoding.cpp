// The bitmap encodings: DIB, .bmp file, PNG preview, the resource
// container, and writing a file whole or not at all (the host's own way).
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "art/toolkit.h"
#include "base/files.h"
#include "framework/resource_container.h"

namespace art {

namespace {

// Low byte first, as the bitmap formats require, whatever the byte order of the building machine.
void put16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

constexpr u32 kInfoHeaderSize = 40;
constexpr u32 kFileHeaderSize = 14;

// One byte per pixel, rounded up to the multiple of four that DIB rows need: a width of 5 gives 8,
// a width of 8 stays 8.
u32 rowBytes(const Bitmap& b) { return (u32(b.width) + 3) & ~3u; }

}  // namespace

// Lays out the info header, the palette and the pixel rows with no file header in front. This is
// the form the resource container stores and encodeBmpFile wraps.
Bytes encodeDib(const Bitmap& bitmap) {
    const u32 stride = rowBytes(bitmap);
    const u32 imageSize = stride * u32(bitmap.height);
    Bytes b;
    b.reserve(kInfoHeaderSize + bitmap.palette.size() * 4 + imageSize);
    put32(b, kInfoHeaderSize);
    put32(b, u32(bitmap.width));
    put32(b, u32(bitmap.height));  // positive: bottom-up
    put16(b, 1);                   // planes
    put16(b, 8);                   // bits per pixel
    put32(b, 0);                   // uncompressed
    put32(b, imageSize);
    put32(b, 2835);  // 72 dpi
    put32(b, 2835);
    // The palette's real length, which may be below 256. Readers find the pixels by skipping this
    // many four-byte entries, so it must match the loop below.
    put32(b, u32(bitmap.palette.size()));
    put32(b, 0);
    for (Rgb c : bitmap.palette) {
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        b.push_back(0);
    }
    // The positive height above promises the bottom row first, so the rows, held top-down in the
    // bitmap, are written in reverse. Each is then padded with zeros to the stride.
    for (int y = bitmap.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &bitmap.index[std::size_t(y) * bitmap.width];
        b.insert(b.end(), row, row + bitmap.width);
        b.resize(b.size() + (stride - u32(bitmap.width)), 0);
    }
    return b;
}

Bytes encodeBmpFile(const Bitmap& bitmap) {
    const Bytes dib = encodeDib(bitmap);
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32(b, u32(kFileHeaderSize + dib.size()));
    put16(b, 0);
    put16(b, 0);
    // Where the pixels start, counted from the beginning of the file. With a full palette of 256
    // colours that is 14 + 40 + 1024 = 1078.
    put32(b, u32(kFileHeaderSize + kInfoHeaderSize + bitmap.palette.size() * 4));
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

Bytes encodePng(const Bitmap& bitmap) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bitmap.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t i = bitmap.index[std::size_t(y) * bitmap.width + x];
            // The bounds-checked lookup throws on an index beyond the palette, and it runs for the
            // transparent index too.
            const Rgb c = bitmap.palette.at(i);
            // The surface is premultiplied, but pixels here are either fully opaque or fully
            // transparent, so palette colours go in unchanged and transparent ones are all zero.
            row[x] = i == kTransparentIndex ? 0u : 0xFF000000u | (u32(c.r) << 16) | (u32(c.g) << 8) | c.b;
        }
    }
    // Cairo must be told that the pixels were written behind its back before it reads them for the
    // PNG.
    cairo_surface_mark_dirty(s);
    Bytes out;
    // Cairo delivers the PNG in chunks, and the closure pointer carries the output they are
    // appended to. The lambda captures nothing, so it converts to the plain function pointer cairo
    // expects.
    auto sink = [](void* closure, const unsigned char* d, unsigned int n) {
        auto* o = static_cast<Bytes*>(closure);
        o->insert(o->end(), d, d + n);
        return CAIRO_STATUS_SUCCESS;
    };
    const cairo_status_t status = cairo_surface_write_to_png_stream(s, sink, &out);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot encode a PNG");
    return out;
}

namespace {

// The pieces sorted by id, each with its data, in a container of magic
// whose entries carry the decoded length too when dense.
Bytes container(const std::vector<Piece>& pieces, bool dense) {
    // Sorts pointers, so the bitmaps are not copied and the caller's order stays as it was. From
    // here on sorted, dibs and, when dense, stored run in parallel by index.
    std::vector<const Piece*> sorted;
    for (const Piece& p : pieces) sorted.push_back(&p);
    std::sort(sorted.begin(), sorted.end(), [](const Piece* a, const Piece* b) { return a->id < b->id; });

    using namespace jetpanel;
    std::vector<Bytes> dibs, stored;
    // Each frame with its content size and checksum, so that the host
    // bounds a bitmap before decoding it and finds a damaged one.
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> z(ZSTD_createCCtx(), ZSTD_freeCCtx);
    // Parameters stay set on the context, so these three calls hold for every frame compressed in
    // the loop.
    ZSTD_CCtx_setParameter(z.get(), ZSTD_c_compressionLevel, kDenseLevel);
    ZSTD_CCtx_setParameter(z.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(z.get(), ZSTD_c_contentSizeFlag, 1);
    for (const Piece* p : sorted) {
        dibs.push_back(encodeDib(p->bitmap));
        if (!dense) continue;
        const Bytes& dib = dibs.back();
        // Sized for the worst case, so that even incompressible data fits, then cut to the length
        // actually written.
        Bytes frame(ZSTD_compressBound(dib.size()));
        const size_t n = ZSTD_compress2(z.get(), frame.data(), frame.size(), dib.data(), dib.size());
        if (ZSTD_isError(n)) throw std::runtime_error(std::string("cannot compress a bitmap: ") + ZSTD_getErrorName(n));
        frame.resize(n);
        stored.push_back(std::move(frame));
    }
    // The plain DIBs are kept in the dense case as well, because the entries need their lengths.
    const std::vector<Bytes>& data = dense ? stored : dibs;
    const char* magic = dense ? kDenseMagic : kContainerMagic;
    const u32 entrySize = dense ? kDenseEntrySize : kContainerEntrySize;
    Bytes b(magic, magic + kContainerMagicSize);
    put32(b, u32(sorted.size()));
    // Offsets count from the container's first byte, so the first bitmap follows the header and
    // the whole entry table. If data lengths are 100 and 60, the second entry lies 100 and the
    // third 160 bytes after the first.
    u32 offset = u32(kContainerHeaderSize + sorted.size() * entrySize);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // In the order of the entry's fields: type, id, offset, length
        // (and the decoded length).
        put32(b, kContainerBitmap);
        put32(b, sorted[i]->id);
        put32(b, offset);
        put32(b, u32(data[i].size()));
        if (dense) put32(b, u32(dibs[i].size()));
        offset += u32(data[i].size());
    }
    // Must follow the order of the entries with no padding between, since the offsets above were
    // summed from the bare lengths.
    for (const Bytes& d : data) b.insert(b.end(), d.begin(), d.end());
    return b;
}

}  // namespace

Bytes encodeContainer(const std::vector<Piece>& pieces) { return container(pieces, false); }

Bytes encodeDenseContainer(const std::vector<Piece>& pieces) { return container(pieces, true); }

void writeFileAtomic(const std::filesystem::path& path, const Bytes& bytes) {
    panelhost::writeFileBytes(path.string(), bytes);
}

}  // namespace art
