/*
 * Opens a gauge module as a shared library, checks its two exported records and turns the bitmaps
 * it carries into pixels. Natively the bitmaps come from sections of the file: findElfSection
 * locates a section, readTable bounds its table and decodeDib unpacks one bitmap. Plain bitmaps
 * are copied at load and decoded on first use; denser sets are read from the file when first
 * wanted and can be let go again. Windows builds use the library's resources and offer no denser
 * sets. The const methods fill and empty shared caches, so calls on one ModuleFile must not
 * overlap between threads.
 */
#include "host/core/module_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstring>
#include <span>

#include "base/files.h"
#include "framework/resource_container.h"
#include "host/core/bytes.h"
#include "host/core/limits.h"
#include "host/core/picture.h"

#if !defined(_WIN32)
#include <zstd.h>
#endif

namespace panelhost {
namespace {

using Bytes = std::vector<unsigned char>;
using View = std::span<const unsigned char>;

// Finds a section of an ELF64 little-endian file; false if absent.
bool findElfSection(const Bytes& f, const std::string& path, const char* wanted, std::uint64_t& offset,
                    std::uint64_t& size) {
    const std::string bad = path + ": not a module: ";
    // Tested before the ELF magic, so that a Windows file gets its own hint and not the general
    // refusal below.
    if (f.size() >= 2 && f[0] == 'M' && f[1] == 'Z')
        throw HostError(bad + "a Windows gauge file (panelhost info reads it, panelhost.exe runs it)");
    if (f.size() < 64 || std::memcmp(f.data(),
                                     "\x7f"
                                     "ELF",
                                     4) != 0)
        throw HostError(bad + "not a shared library");
    // Byte 4 is the ELF class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). The
    // offsets used below hold only for that layout.
    if (f[4] != 2 || f[5] != 1) throw HostError(bad + "not a 64-bit little-endian shared library");
    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    // These four fields lie inside the 64 bytes already checked, so the reads cannot run short and
    // their results are not tested.
    readLe(f, 0x28, shoff);
    readLe(f, 0x3A, shentsize);
    readLe(f, 0x3C, shnum);
    readLe(f, 0x3E, shstrndx);
    // A 64-bit section header takes 64 bytes. The second test also refuses a table of no sections,
    // as then even index 0 is out of range.
    if (shentsize < 64 || shstrndx >= shnum) throw HostError(bad + "damaged section table");
    // Reads one field of section header number index; at is 0 for the name, 24 for the file offset
    // and 32 for the size. The index is widened first so that the product is worked out in 64
    // bits.
    auto field = [&](unsigned index, unsigned at, auto& out) {
        if (!readLe(f, shoff + std::uint64_t(index) * shentsize + at, out))
            throw HostError(bad + "damaged section table");
    };
    std::uint64_t strOff = 0, strSize = 0;
    field(shstrndx, 24, strOff);
    field(shstrndx, 32, strSize);
    // Comparing the size with what is left after the offset avoids the sum strOff + strSize, which
    // could wrap for a damaged header.
    if (strOff > f.size() || f.size() - strOff < strSize) throw HostError(bad + "damaged section names");
    const size_t wantedLen = std::strlen(wanted);
    for (unsigned i = 0; i < shnum; ++i) {
        std::uint32_t name = 0;
        field(i, 0, name);
        // The name must have room for wanted and its terminator. With a 100-byte name table and a
        // 13-character name, a start at 87 leaves 13 bytes and is skipped, while 86 leaves 14 and
        // is compared.
        if (name >= strSize || strSize - name <= wantedLen) continue;
        // The terminator is compared too, so that .jetpanel.res does not match .jetpanel.res2x.
        if (std::memcmp(&f[strOff + name], wanted, wantedLen + 1) != 0) continue;
        field(i, 24, offset);
        field(i, 32, size);
        if (offset > f.size() || f.size() - offset < size)
            throw HostError(bad + "damaged resource section " + wanted + " (it runs past the end of the file)");
        return true;
    }
    return false;
}

}  // namespace

std::string hexNumber(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::map<std::uint32_t, Bytes> readResources(const std::string& path) {
    return parseResources(readRegularFile(path, kMaxModuleFileSize), path);
}

std::string denseSection(int density) {
    return std::string(jetpanel::kContainerSection) + std::to_string(density) + "x";
}

namespace {

// Where one bitmap's data lies in its section, and (in a dense set) how long
// it is once decoded.
struct Entry {
    // In a plain section decoded stays 0, as its entries have no such field.
    std::uint32_t offset = 0, length = 0, decoded = 0;
};

// The largest sum of decoded lengths one dense set may declare: every set
// of the project's modules is a few MB.
constexpr std::uint64_t kMaxDenseSetBytes = 256u << 20;

// The bitmap entries of a container section (plain, or dense: compressed,
// with decoded lengths), by id; throws HostError starting with bad. The
// table is bounded before anything is kept: at most kMaxContainerEntries
// entries, their data within the section and together no larger than it.
std::map<std::uint32_t, Entry> readTable(View sec, bool dense, const std::string& bad) {
    using namespace jetpanel;
    const char* magic = dense ? kDenseMagic : kContainerMagic;
    const std::uint32_t entrySize = dense ? kDenseEntrySize : kContainerEntrySize;
    std::uint32_t count = 0;
    if (sec.size() < kContainerHeaderSize || std::memcmp(sec.data(), magic, kContainerMagicSize) != 0 ||
        !readLe(sec, kContainerCountAt, count))
        throw HostError(bad + "no resource table");
    if (count > kMaxContainerEntries)
        throw HostError(bad + std::to_string(count) + " entries, more than the " +
                        std::to_string(kMaxContainerEntries) + " a section may hold");
    std::map<std::uint32_t, Entry> out;
    std::uint64_t stored = 0, decoded = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t type = 0, id = 0;
        Entry en;
        const std::uint64_t e = kContainerHeaderSize + std::uint64_t(i) * entrySize;
        if (!readLe(sec, e + kContainerTypeAt, type) || !readLe(sec, e + kContainerIdAt, id) ||
            !readLe(sec, e + kContainerOffsetAt, en.offset) || !readLe(sec, e + kContainerLengthAt, en.length) ||
            (dense && !readLe(sec, e + kDenseDecodedAt, en.decoded)))
            throw HostError(bad + "resource table runs past the section");
        // The offset is tested first, so the subtraction cannot go below zero.
        if (en.offset > sec.size() || sec.size() - en.offset < en.length)
            throw HostError(bad + "resource data runs past the section");
        // Counted before the type is looked at, so entries that are not bitmaps use up the
        // allowance too. In a 1000-byte section two entries of 600 bytes may each fit, but
        // together they make 1200 and are refused.
        stored += en.length;
        if (stored > sec.size())
            throw HostError(bad + "the entries' data comes to more than the section's " + std::to_string(sec.size()) +
                            " bytes (entries overlap)");
        if (type != kContainerBitmap) continue;  // only bitmaps
        // A plain section adds 0 here, so this limit acts on dense sets alone.
        decoded += en.decoded;
        if (decoded > kMaxDenseSetBytes)
            throw HostError(bad + "the bitmaps decode to more than " + std::to_string(kMaxDenseSetBytes) + " bytes");
        // If an id occurs twice, the later entry replaces the earlier one.
        out[id] = en;
    }
    return out;
}

#if !defined(_WIN32)
// A section's bytes, or an empty view if the file lacks it.
View sectionOf(const Bytes& f, const std::string& path, const char* section) {
    std::uint64_t off = 0, size = 0;
    if (!findElfSection(f, path, section, off, size)) return {};
    // The view points into f, so f has to outlive it; denseSet copies the bytes out for that
    // reason.
    return View(f).subspan(off, size);
}
#endif

}  // namespace

std::map<std::uint32_t, Bytes> parseResources(const Bytes& f, const std::string& path) {
    std::map<std::uint32_t, Bytes> out;
    std::uint64_t off = 0, size = 0;
    if (!findElfSection(f, path, jetpanel::kContainerSection, off, size)) return out;
    const View sec = View(f).subspan(off, size);
    // Each bitmap is copied out, so the map stays valid after the file's bytes are gone. The
    // bounds were checked by readTable.
    for (const auto& [id, e] : readTable(sec, false, path + ": damaged bitmap resources: "))
        out[id] = Bytes(sec.begin() + e.offset, sec.begin() + e.offset + e.length);
    return out;
}

Bitmap decodeDib(const Bytes& d, const std::string& what) {
    const auto header = readDibHeader(d.data(), d.size());
    if (!header || header->size < 40) throw HostError(what + ": not a device-independent bitmap");
    const std::uint32_t headerSize = header->size, compression = header->compression;
    std::uint32_t colours = header->colours;
    const std::int32_t width = header->width, height = header->height;
    const std::uint16_t planes = header->planes, bits = header->bits;
    if (bits != 8 || compression != 0 || planes != 1)
        throw HostError(what + ": not an uncompressed 8-bit bitmap (" + std::to_string(bits) + " bits per pixel)");
    // By the DIB convention a count of 0 means the full palette, 256 entries at 8 bits.
    if (colours == 0) colours = 256;
    if (colours > 256) throw HostError(what + ": palette of " + std::to_string(colours) + " colours");
    const bool bottomUp = height > 0;
    // Widened before the sign is changed, because the lowest 32-bit height has no positive 32-bit
    // counterpart.
    const std::int64_t h = bottomUp ? height : -std::int64_t(height);
    if (width <= 0 || h <= 0 || width > kMaxPictureSide || h > kMaxPictureSide)
        throw HostError(what + ": bad size " + std::to_string(width) + " x " + std::to_string(h));
    const std::uint64_t paletteAt = headerSize;
    const std::uint64_t rowsAt = paletteAt + 4ull * colours;
    // Stored rows are padded to a multiple of 4 bytes: a width of 5 gives (5 + 3) & ~3 = 8, and a
    // width of 8 stays 8.
    const std::uint64_t stride = (std::uint64_t(width) + 3) & ~3ull;
    if (d.size() < rowsAt || d.size() - rowsAt < stride * h) throw HostError(what + ": pixel data is cut short");
    Bitmap b;
    b.width = width;
    b.height = static_cast<int>(h);
    b.pixels.resize(static_cast<size_t>(width) * b.height);
    for (int y = 0; y < b.height; ++y) {
        // A positive height means the bottom row is stored first. With 3 rows, output row 0 then
        // reads stored row 2, so that the result always has the top row first.
        const std::uint64_t row = rowsAt + stride * static_cast<std::uint64_t>(bottomUp ? b.height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            const unsigned index = d[row + x];
            // An index past a short palette would take its colour from the pixel rows that follow
            // it.
            if (index >= colours) throw HostError(what + ": pixel outside the palette");
            const unsigned char* p = &d[paletteAt + 4ull * index];
            // A palette entry is stored as blue, green, red and an unused byte, so 10 20 30 00
            // (hex) becomes 0x00302010.
            b.pixels[static_cast<size_t>(y) * width + x] =
                (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        }
    }
    return b;
}

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string& why) {
    HMODULE m = LoadLibraryA(path.c_str());
    if (!m) why = "cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return m;
}
void* findExport(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* openLibrary(const std::string& path, std::string& why) {
    // dlopen searches the library path for a name without a slash, hence the "./" for a file in
    // the current directory. RTLD_NOW makes unresolved symbols fail here and not in a later call,
    // and RTLD_LOCAL keeps one module's ImportTable and Linkage from being used to resolve symbols
    // in libraries loaded later.
    void* h = dlopen(path.find('/') == std::string::npos ? ("./" + path).c_str() : path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        why = e ? e : "cannot be loaded";
    }
    return h;
}
void* findExport(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace

ModuleFile::ModuleFile(const std::string& path) : path_(path) {
#if defined(_WIN32)
    checkRegularFile(path);
#else
    // Also refuses files that are not shared libraries. Of the denser art
    // sets only which the file holds is noted: each is read when first used.
    // A dense section the section table puts past the end of the file is a
    // damaged set: missing, said when it is first wanted.
    const Bytes file = readRegularFile(path, kMaxModuleFileSize);
    raw_ = parseResources(file, path);
    for (int d = 2; d <= kMaxArtDensity; ++d) {
        std::uint64_t offset = 0, size = 0;
        try {
            // An empty section counts as not carried. The short-circuit matters: size means
            // something only when the section was found.
            carries_[d] = findElfSection(file, path, denseSection(d).c_str(), offset, size) && size > 0;
        } catch (const HostError& e) {
            carries_[d] = false;
            // Only noted here. hasDensity passes it to damaged() when the density is first asked
            // about, so a module whose dense art is never wanted prints nothing.
            damage_[d] = "its section table puts it past the end of the file";
        }
    }
#endif
    std::string why;
    handle_ = openLibrary(path, why);
#if defined(_WIN32)
    if (!handle_) {
        // The file is read only after the load has failed, to tell a native module from other
        // files in the message.
        const Bytes head = readRegularFile(path, kMaxModuleFileSize);
        if (head.size() >= 4 && std::memcmp(head.data(),
                                            "\x7f"
                                            "ELF",
                                            4) == 0)
            why = "a native module file (the native panelhost loads it)";
    }
#endif
    if (!handle_) throw HostError(path + ": not a module: " + why);
    imports_ = static_cast<jetpanel::ImportTable*>(findExport(handle_, "ImportTable"));
    linkage_ = static_cast<jetpanel::Linkage*>(findExport(handle_, "Linkage"));
    // A constructor that throws gets no destructor call, so the library must be closed here. The
    // text is built by the caller before the close, while the records it quotes are still mapped.
    auto fail = [&](const std::string& fault) {
        closeLibrary(handle_);
        handle_ = nullptr;
        throw HostError(path + ": " + fault);
    };
    if (!imports_) fail("missing export ImportTable");
    if (!linkage_) fail("missing export Linkage");
    if (imports_->entries[0].id != jetpanel::kImportTableId)
        fail("ImportTable's first entry is " + std::to_string(imports_->entries[0].id) + ", not 15 (0xF)");
    if (linkage_->moduleId != jetpanel::kModuleId)
        fail("Linkage module id is " + std::to_string(linkage_->moduleId) + ", not 19 (0x13)");
    // Only the first gauge of the table is used. The null test has to come before the version is
    // read.
    gauge_ = linkage_->gauges[0];
    if (!gauge_) fail("Linkage's gauge table is empty");
    if (gauge_->version != jetpanel::kGaugeHeaderVersion)
        fail("GaugeHeader version is " + std::to_string(gauge_->version) + ", not 610");
}

ModuleFile::~ModuleFile() {
    // The pointers handed out by imports(), linkage() and gauge() point into the library and end
    // with it.
    if (handle_) closeLibrary(handle_);
}

bool ModuleFile::hasBitmap(std::uint32_t id) const {
#if defined(_WIN32)
    return FindResourceA(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)) != nullptr;
#else
    // Says only that the file has an entry; decoding it may still fail in bitmap().
    return raw_.count(id) != 0;
#endif
}

const Bitmap& ModuleFile::bitmap(std::uint32_t id) const {
    // References into a std::map stay valid as it grows, and nothing is erased from decoded_, so
    // the returned reference holds for the life of the ModuleFile. A failed decode is not kept:
    // the next call tries again and throws again.
    auto done = decoded_.find(id);
    if (done != decoded_.end()) return done->second;
    const std::string name = "bitmap " + hexNumber(id);
#if defined(_WIN32)
    // Resource type 2 is RT_BITMAP: the DIB without its file header.
    HMODULE m = static_cast<HMODULE>(handle_);
    HRSRC found = FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
    HGLOBAL loaded = found ? LoadResource(m, found) : nullptr;
    const auto* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (!data) throw HostError(path_ + ": " + name + " is missing");
    const Bytes raw(data, data + SizeofResource(m, found));
    return decoded_.emplace(id, decodeDib(raw, path_ + ": " + name)).first->second;
#else
    auto raw = raw_.find(id);
    if (raw == raw_.end()) throw HostError(path_ + ": " + name + " is missing");
    return decoded_.emplace(id, decodeDib(raw->second, path_ + ": " + name)).first->second;
#endif
}

const ModuleFile::DenseSet* ModuleFile::denseSet(int density) const {
    // Asked first because it also reports damage found at load. The pointer returned further down
    // stays good until releaseDenseSet or damaged() erases the set.
    if (!hasDensity(density)) return nullptr;
    if (auto found = dense_.find(density); found != dense_.end()) return &found->second;
#if defined(_WIN32)
    return nullptr;
#else
    // Filled as a local and moved into dense_ only once the whole table has been read, so a set
    // that fails halfway is never cached.
    DenseSet set;
    try {
        const Bytes file = readRegularFile(path_, kMaxModuleFileSize);
        const View sec = sectionOf(file, path_, denseSection(density).c_str());
        // Copied because the file's bytes go at the end of this block. If the file has lost the
        // section since it was loaded, the view is empty and readTable refuses it.
        set.section.assign(sec.begin(), sec.end());
        for (const auto& [id, e] : readTable(sec, true, "")) set.entries[id] = {e.offset, e.length, e.decoded};
    } catch (const HostError& e) {
        damaged(density, e.what());
        return nullptr;
    }
    return &(dense_[density] = std::move(set));
#endif
}

void ModuleFile::damaged(int density, const std::string& why) const {
    carries_[density] = false;
    // Ends the life of any pointer that denseSet gave out for this density, so callers must not
    // touch the set after this call.
    dense_.erase(density);
    if (noted_.insert(density).second)
        std::fprintf(stderr,
                     "panelhost: note: %s: its %dx art (section %s) is damaged: %s; that set counts as missing\n",
                     path_.c_str(), density, denseSection(density).c_str(), why.c_str());
}

bool ModuleFile::hasDensity(int density) const {
    if (const auto why = damage_.find(density); why != damage_.end()) {
        // Copied before the erase, since the reason lives in the entry being removed and damaged()
        // takes it by reference.
        const std::string reason = why->second;
        damage_.erase(why);
        damaged(density, reason);
    }
    // Densities that were not looked for at load, such as 1 or 5, have no entry and answer false.
    // On Windows the map is never filled, so the answer there is false for every density.
    const auto known = carries_.find(density);
    return known != carries_.end() && known->second;
}

// carries_ is left alone, which is what lets the set be read again later.
void ModuleFile::releaseDenseSet(int density) const { dense_.erase(density); }

std::optional<Bitmap> ModuleFile::denseBitmap(std::uint32_t id, int density) const {
#if defined(_WIN32)
    (void)id;
    (void)density;
    return std::nullopt;
#else
    if (!hasBitmap(id)) return std::nullopt;
    const DenseSet* set = denseSet(density);
    if (!set) return std::nullopt;
    const auto entry = set->entries.find(id);
    if (entry == set->entries.end()) return std::nullopt;
    const Bitmap* one = nullptr;
    try {
        // A malformed 1x bitmap gives no result here but is not held against the dense set, which
        // stays usable for its other bitmaps.
        one = &bitmap(id);
    } catch (const HostError&) {
        return std::nullopt;
    }
    const std::string name = "bitmap " + hexNumber(id);
    try {
        // What the header may claim: a DIB of d times the 1x size, checked
        // before anything is allocated.
        const DenseEntry& e = entry->second;
        // The largest DIB this bitmap can need: header, full palette and padded rows. A 10 x 4
        // bitmap at density 2 has a stride of (20 + 3) & ~3 = 20, so the limit is 40 + 1024 + 20 *
        // 4 * 2 = 1224 bytes.
        const std::uint64_t stride = (std::uint64_t(one->width) * density + 3) & ~3ull;
        const std::uint64_t most = 40 + 4 * 256 + stride * std::uint64_t(one->height) * density;
        if (e.decoded > most)
            throw HostError(name + " claims " + std::to_string(e.decoded) + " bytes, more than its " +
                            std::to_string(one->width * density) + " x " + std::to_string(one->height * density) +
                            " pixels take");
        const unsigned char* data = set->section.data() + e.offset;
        // For an unknown length or a bad frame zstd returns values near the top of the 64-bit
        // range, which a 32-bit decoded length can never equal, so those cases are refused here
        // too.
        if (ZSTD_getFrameContentSize(data, e.length) != e.decoded)
            throw HostError(name + " is not a compressed bitmap of the length its entry gives");
        Bytes dib(e.decoded);
        const size_t n = ZSTD_decompress(dib.data(), dib.size(), data, e.length);
        if (ZSTD_isError(n) || n != dib.size()) throw HostError(name + " does not decompress");
        Bitmap b = decodeDib(dib, name);
        // A sound bitmap of the wrong size is passed over without marking the set damaged.
        if (b.width != one->width * density || b.height != one->height * density) return std::nullopt;
        return b;
    } catch (const HostError& e) {
        // This erases the set that set, entry and data point into, so nothing may use them
        // afterwards.
        damaged(density, e.what());
        return std::nullopt;
    }
#endif
}

}  // namespace panelhost
