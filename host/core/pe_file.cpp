#include "host/core/pe_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "host/core/text.h"

#include "host/core/bytes.h"

namespace pe {
namespace {

std::string hex(std::uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

// Little-endian fields at checked offsets of a byte range.
class Bytes {
public:
    Bytes(std::span<const std::uint8_t> b, std::string what) : b_(b), what_(std::move(what)) {}

    std::size_t size() const { return b_.size(); }
    void need(std::uint64_t offset, std::uint64_t length, const std::string& field) const {
        if (offset > b_.size() || length > b_.size() - offset)
            throw Error(field + " at " + hex(offset) + " runs past the end of the " + what_ + " (" +
                        std::to_string(b_.size()) + " bytes)");
    }
    std::uint16_t u16(std::uint64_t at, const std::string& field) const {
        need(at, 2, field);
        return panelhost::le16(b_.data() + at);
    }
    std::uint32_t u32(std::uint64_t at, const std::string& field) const {
        need(at, 4, field);
        return panelhost::le32(b_.data() + at);
    }
    std::span<const std::uint8_t> sub(std::uint64_t at, std::uint64_t length, const std::string& field) const {
        need(at, length, field);
        return b_.subspan(at, length);
    }

private:
    std::span<const std::uint8_t> b_;
    std::string what_;
};

void appendUtf8(std::string& out, std::uint16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A NUL-ended UTF-16 string at 'at', no further than 'end'; sets 'after' to
// the offset past its NUL.
std::string utf16z(const Bytes& b, std::uint64_t at, std::uint64_t end, std::uint64_t& after,
                   const std::string& field) {
    std::string s;
    for (;; at += 2) {
        if (at + 2 > end) throw Error(field + " is not ended within its block");
        const std::uint16_t c = b.u16(at, field);
        if (c == 0) break;
        appendUtf8(s, c);
    }
    after = at + 2;
    return s;
}

// The file offset of an RVA with at least 'length' bytes behind it in the
// same section (or in the headers).
std::uint64_t offsetIn(const Bytes& f, std::uint32_t headerSize, const std::vector<Section>& sections,
                       std::uint32_t rva, std::uint64_t length, const std::string& field) {
    if (rva < headerSize && rva + length <= headerSize) {
        f.need(rva, length, field);
        return rva;
    }
    for (const Section& s : sections) {
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
            const std::uint64_t inside = rva - s.virtualAddress;
            if (length > s.rawSize - inside)
                throw Error(field + " at RVA " + hex(rva) + " runs past the end of section " + s.name);
            return s.rawOffset + inside;
        }
    }
    throw Error(field + " at RVA " + hex(rva) + " is in no section");
}

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> file) : f_(file, "file") {}

    Image read() {
        if (f_.u16(0, "DOS header") != 0x5A4D) throw Error("no MZ signature: not a Windows executable");
        const std::uint32_t peAt = f_.u32(0x3C, "PE header offset");
        if (f_.u32(peAt, "PE signature") != 0x00004550) throw Error("no PE signature at " + hex(peAt));
        const std::uint64_t coff = peAt + 4ull;
        Image im;
        im.machine = f_.u16(coff, "machine");
        const std::uint16_t sectionCount = f_.u16(coff + 2, "section count");
        const std::uint16_t optionalSize = f_.u16(coff + 16, "optional header size");
        im.characteristics = f_.u16(coff + 18, "characteristics");

        const std::uint64_t opt = coff + 20;
        f_.need(opt, optionalSize, "optional header");
        const std::uint16_t magic = f_.u16(opt, "optional header magic");
        if (magic != 0x10B) throw Error("optional header magic " + hex(magic) + ", not PE32 (0x10B)");
        if (optionalSize < 96)
            throw Error("optional header of " + std::to_string(optionalSize) + " bytes is too short");
        im.entryPoint = f_.u32(opt + 16, "entry point");
        im.imageBase = f_.u32(opt + 28, "image base");
        im.subsystemMajor = f_.u16(opt + 48, "subsystem version");
        im.subsystemMinor = f_.u16(opt + 50, "subsystem version");
        headerSize_ = im.headerSize = f_.u32(opt + 60, "header size");
        im.dllCharacteristics = f_.u16(opt + 70, "DLL characteristics");
        const std::uint32_t dirCount = f_.u32(opt + 92, "data directory count");
        if (96 + 8ull * dirCount > optionalSize)
            throw Error(std::to_string(dirCount) + " data directories do not fit the optional header");
        for (std::uint32_t i = 0; i < dirCount && i < im.directories.size(); ++i)
            im.directories[i] = {f_.u32(opt + 96 + 8 * i, "data directory"),
                                 f_.u32(opt + 100 + 8 * i, "data directory")};

        const std::uint64_t table = opt + optionalSize;
        f_.need(table, 40ull * sectionCount, "section table");
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            const std::uint64_t at = table + 40ull * i;
            Section s;
            for (const std::uint8_t c : f_.sub(at, 8, "section name")) {
                if (c == 0) break;
                s.name += static_cast<char>(c);
            }
            s.virtualSize = f_.u32(at + 8, "section size");
            s.virtualAddress = f_.u32(at + 12, "section address");
            s.rawSize = f_.u32(at + 16, "section size");
            s.rawOffset = f_.u32(at + 20, "section offset");
            f_.need(s.rawOffset, s.rawSize, "section " + s.name);
            im.sections.push_back(s);
        }
        sections_ = &im.sections;

        readExports(im);
        readImports(im);
        readResources(im);
        return im;
    }

private:
    std::uint64_t offset(std::uint32_t rva, std::uint64_t length, const std::string& field) const {
        return offsetIn(f_, headerSize_, *sections_, rva, length, field);
    }

    std::string asciiz(std::uint32_t rva, const std::string& field) const {
        std::string s;
        for (std::uint64_t at = offset(rva, 1, field);; ++at) {
            const char c = static_cast<char>(f_.sub(at, 1, field)[0]);
            if (c == 0) return s;
            if (s.size() == kLongestName)
                throw Error(field + " at RVA " + hex(rva) + " is longer than " + std::to_string(kLongestName) +
                            " characters");
            s += c;
        }
    }

    void readExports(Image& im) const {
        const Directory d = im.directories[kExportDir];
        if (d.size == 0) return;
        const std::uint64_t at = offset(d.rva, 40, "export directory");
        im.exportedFunctions = f_.u32(at + 20, "export count");
        const std::uint32_t names = f_.u32(at + 24, "export name count");
        const std::uint32_t functions = f_.u32(at + 28, "export address table");
        const std::uint64_t table = offset(f_.u32(at + 32, "export name table"), 4ull * names, "export name table");
        const std::uint64_t ordinals =
            offset(f_.u32(at + 36, "export ordinal table"), 2ull * names, "export ordinal table");
        for (std::uint32_t i = 0; i < names; ++i) {
            const std::string name = asciiz(f_.u32(table + 4ull * i, "export name"), "export name");
            const std::uint16_t ordinal = f_.u16(ordinals + 2ull * i, "export ordinal");
            if (ordinal >= im.exportedFunctions)
                throw Error("export " + name + " has ordinal " + std::to_string(ordinal) + " past the address table");
            im.exportNames.push_back(name);
            im.exports[name] = f_.u32(offset(functions + 4u * ordinal, 4, "export address"), "export address");
        }
    }

    void readImports(Image& im) const {
        const Directory d = im.directories[kImportDir];
        if (d.size == 0) return;
        // Descriptors of 20 bytes up to one whose DLL name is zero; each names
        // its functions in a zero-ended table of hint/name RVAs (bit 31: an
        // ordinal), the lookup table or, without one, the address table.
        // Tables may share entries, so the bounds are on the whole.
        std::uint32_t total = 0;
        for (std::uint32_t rva = d.rva;; rva += 20) {
            const std::uint64_t at = offset(rva, 20, "import descriptor");
            const std::uint32_t name = f_.u32(at + 12, "import descriptor");
            if (name == 0) return;
            if (im.importDlls.size() == kMostImportedDlls)
                throw Error("more than " + std::to_string(kMostImportedDlls) + " import descriptors");
            const std::string dll = asciiz(name, "imported DLL name");
            im.importDlls.push_back(dll);
            std::vector<std::string>& functions = im.imports[dll];
            const std::uint32_t lookup = f_.u32(at, "import descriptor");
            std::uint32_t entry = lookup ? lookup : f_.u32(at + 16, "import descriptor");
            for (;; entry += 4) {
                const std::uint32_t e = f_.u32(offset(entry, 4, "import table of " + dll), "import table of " + dll);
                if (e == 0) break;
                if (total++ == kMostImportedFunctions)
                    throw Error("more than " + std::to_string(kMostImportedFunctions) + " imported functions");
                functions.push_back(e & 0x80000000u ? "#" + std::to_string(e & 0xFFFF)
                                                    : asciiz(e + 2, "function imported from " + dll));
            }
        }
    }

    // Type, name and language directories, each a header of 16 bytes and
    // entries of 8: named entries first, then numbered ones.
    // Each directory is read once (two entries that point at one would
    // multiply the work), and the entries of the whole tree are bounded:
    // a bad entry is refused when it is read.
    void readResources(Image& im) const {
        const Directory d = im.directories[kResourceDir];
        if (d.size == 0) return;
        std::set<std::uint32_t> seen;
        std::uint64_t dataBytes = 0;
        const std::uint64_t base = offset(d.rva, d.size, "resource directory");
        const Bytes tree(f_.sub(base, d.size, "resource directory"), "resource directory");
        struct Entry {
            std::uint32_t id;
            std::string name;
            std::uint32_t target;  // bit 31: a subdirectory
        };
        const auto entries = [&](std::uint32_t at) {
            if (!seen.insert(at).second)
                throw Error("resource directory at " + hex(at) + " is reached twice (a shared subdirectory)");
            const std::uint32_t count =
                tree.u16(at + 12, "resource directory header") + tree.u16(at + 14, "resource directory header");
            tree.need(at + 16ull, 8ull * count, "resource directory entries");
            if (count > kMostResourceEntries - im.resourceEntries)
                throw Error("more than " + std::to_string(kMostResourceEntries) + " resource directory entries");
            im.resourceEntries += count;
            std::vector<Entry> v;
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t e = at + 16ull + 8ull * i;
                Entry entry{tree.u32(e, "resource entry"), "", tree.u32(e + 4, "resource entry")};
                if (entry.id & 0x80000000u) {
                    const std::uint32_t s = entry.id & 0x7FFFFFFFu;
                    const std::uint16_t length = tree.u16(s, "resource name");
                    if (length > kLongestName)
                        throw Error("resource name at " + hex(s) + " is longer than " + std::to_string(kLongestName) +
                                    " characters");
                    for (std::uint16_t k = 0; k < length; ++k)
                        appendUtf8(entry.name, tree.u16(s + 2ull + 2 * k, "resource name"));
                    entry.id = 0;
                }
                v.push_back(entry);
            }
            return v;
        };
        const auto subdirectory = [](const Entry& e, const char* level) {
            if (!(e.target & 0x80000000u))
                throw Error(std::string("resource ") + level + " entry points at data, not at a directory");
            return e.target & 0x7FFFFFFFu;
        };
        for (const Entry& type : entries(0)) {
            if (!type.name.empty())
                throw Error("resource type " + panelhost::quote(type.name) + " is a name, not a number");
            for (const Entry& name : entries(subdirectory(type, "type"))) {
                for (const Entry& language : entries(subdirectory(name, "name"))) {
                    if (language.target & 0x80000000u)
                        throw Error("resource language entry points at a directory, not at data");
                    if (im.resources.size() == kMostResources)
                        throw Error("more than " + std::to_string(kMostResources) + " resources");
                    const std::uint32_t rva = tree.u32(language.target, "resource data entry");
                    const std::uint32_t size = tree.u32(language.target + 4ull, "resource data entry");
                    const auto data = f_.sub(offset(rva, size, "resource data"), size, "resource data");
                    // Resources of their own bytes fit in the file; more is one
                    // block of data counted again and again.
                    if (size > f_.size() - dataBytes)
                        throw Error("resource data of more bytes than the file holds (entries share their data)");
                    dataBytes += size;
                    im.resources.push_back({type.id, name.id, name.name, language.id, {data.begin(), data.end()}});
                }
            }
        }
    }

    Bytes f_;
    std::uint32_t headerSize_ = 0;
    const std::vector<Section>* sections_ = nullptr;
};

// One block of a version resource: length, value length, type, key, then
// the value and the child blocks, each on a 4-byte boundary.
struct Block {
    std::string key;
    std::uint64_t value = 0, end = 0;
    std::uint16_t valueLength = 0;
};

Block block(const Bytes& b, std::uint64_t at, std::uint64_t limit) {
    Block k;
    const std::uint16_t length = b.u16(at, "version block length");
    if (length < 6 || at + length > limit) throw Error("version block at " + hex(at) + " has a bad length");
    k.end = at + length;
    k.valueLength = b.u16(at + 2, "version block");
    k.key = utf16z(b, at + 6, k.end, k.value, "version block key");
    k.value = (k.value + 3) & ~3ull;
    return k;
}

}  // namespace

Image read(std::span<const std::uint8_t> file) { return Reader(file).read(); }

std::uint32_t u32At(std::span<const std::uint8_t> file, const Image& im, std::uint32_t rva, const std::string& field) {
    const Bytes f(file, "file");
    return f.u32(offsetIn(f, im.headerSize, im.sections, rva, 4, field), field);
}

std::string stringAt(std::span<const std::uint8_t> file, const Image& im, std::uint32_t rva, const std::string& field) {
    const Bytes f(file, "file");
    std::string s;
    for (std::uint64_t at = offsetIn(f, im.headerSize, im.sections, rva, 1, field);; ++at) {
        const char c = static_cast<char>(f.sub(at, 1, field)[0]);
        if (c == 0) return s;
        if (s.size() == kLongestName)
            throw Error(field + " at RVA " + hex(rva) + " is longer than " + std::to_string(kLongestName) +
                        " characters");
        s += c;
    }
}

std::uint32_t rvaOf(const Image& im, std::uint32_t va, const std::string& field) {
    if (va < im.imageBase) throw Error(field + " " + hex(va) + " lies below the image base " + hex(im.imageBase));
    return va - im.imageBase;
}

std::vector<std::string> importedFunctions(const Image& im) {
    std::vector<std::string> all;
    for (const auto& [dll, functions] : im.imports) {
        std::string name = dll;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& f : functions) all.push_back(name + "!" + f);
    }
    std::sort(all.begin(), all.end());
    return all;
}

std::map<std::string, std::string> versionStrings(std::span<const std::uint8_t> resource) {
    const Bytes b(resource, "version resource");
    const Block root = block(b, 0, b.size());
    if (root.key != "VS_VERSION_INFO") throw Error("version resource key is '" + root.key + "'");
    if (root.valueLength < 52 || b.u32(root.value, "fixed file info") != 0xFEEF04BDu)
        throw Error("version resource has no fixed file info");
    std::map<std::string, std::string> strings;
    const auto children = [&](std::uint64_t from, std::uint64_t end, auto&& visit) {
        for (std::uint64_t at = (from + 3) & ~3ull; at < end;) {
            const Block c = block(b, at, end);
            visit(c);
            at = (c.end + 3) & ~3ull;
        }
    };
    children(root.value + root.valueLength, root.end, [&](const Block& info) {
        if (info.key != "StringFileInfo") return;
        children(info.value, info.end, [&](const Block& table) {
            children(table.value, table.end, [&](const Block& string) {
                std::uint64_t after = 0;
                strings[string.key] = string.valueLength
                                          ? utf16z(b, string.value, string.end, after, "version string " + string.key)
                                          : "";
            });
        });
    });
    return strings;
}

Dib readDib(std::span<const std::uint8_t> dib) {
    const Bytes b(dib, "bitmap");
    if (b.u32(0, "bitmap header") != 40) throw Error("bitmap header is not a BITMAPINFOHEADER (40 bytes)");
    Dib d;
    d.width = static_cast<std::int32_t>(b.u32(4, "bitmap width"));
    d.height = static_cast<std::int32_t>(b.u32(8, "bitmap height"));
    d.bitCount = b.u16(14, "bit count");
    d.compression = b.u32(16, "compression");
    d.colours = b.u32(32, "colours used");
    if (d.colours == 0 && d.bitCount <= 8) d.colours = 1u << d.bitCount;
    if (d.colours > 256) throw Error("bitmap palette of " + std::to_string(d.colours) + " colours");
    if (d.width <= 0 || d.height == 0 || d.width > 65536 || d.height > 65536 || d.height < -65536)
        throw Error("bitmap of " + std::to_string(d.width) + " x " + std::to_string(d.height) + " pixels");
    const std::uint64_t row = (static_cast<std::uint64_t>(d.width) * d.bitCount + 31) / 32 * 4;
    const std::uint64_t rows = d.height < 0 ? -static_cast<std::int64_t>(d.height) : d.height;
    b.need(40, 4ull * d.colours, "bitmap palette");
    if (d.compression == 0) b.need(40 + 4ull * d.colours, row * rows, "bitmap pixels");
    return d;
}

}  // namespace pe
