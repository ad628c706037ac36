// Loading a gauge module file: the shared library with its two exported
// records, and the bitmaps it carries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "framework/records.h"

namespace panelhost {

// "0x1A2B": how ids and other record numbers appear in messages.
std::string hexNumber(std::uint32_t v);

// A decoded 8-bit palettised bitmap, as 0x00RRGGBB pixels, top row first.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes an uncompressed 8-bit device-independent bitmap (BITMAPINFOHEADER,
// palette, rows). Throws HostError with a message that starts with what.
Bitmap decodeDib(const std::vector<unsigned char>& dib, const std::string& what);

// The largest module file panelhost reads.
inline constexpr std::size_t kMaxModuleFileSize = 64u << 20;

// The densities of art a native module may carry besides its 1x bitmaps:
// its bitmaps drawn again at 2, 3 and 4 pixels per 1x pixel, each set in a
// section of its own (.jetpanel.res2x ...) in the layout of .jetpanel.res.
inline constexpr int kMaxArtDensity = 4;
// The section of the set at density (2 to kMaxArtDensity).
std::string denseSection(int density);

// Reads the bitmap resources of a native module file (the section
// .jetpanel.res). A file without the section has no bitmaps. Only regular
// files are read.
std::map<std::uint32_t, std::vector<unsigned char>> readResources(const std::string& path);
// The same from the file's bytes; path names the file in messages.
std::map<std::uint32_t, std::vector<unsigned char>> parseResources(const std::vector<unsigned char>& file,
                                                                   const std::string& path);
// The bitmaps of another section in the same layout; none if it is absent.
std::map<std::uint32_t, std::vector<unsigned char>> parseResources(const std::vector<unsigned char>& file,
                                                                   const std::string& path, const char* section);

// A loaded module: natively a shared object with its bitmaps in a section of
// the file, on Windows a DLL with bitmap resources. Keeps the library loaded
// for its lifetime.
class ModuleFile {
public:
    explicit ModuleFile(const std::string& path);
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    const std::string& path() const { return path_; }
    jetpanel::ImportTable* imports() const { return imports_; }
    jetpanel::Linkage* linkage() const { return linkage_; }
    jetpanel::GaugeHeader* gauge() const { return gauge_; }
    // Throws HostError naming the module if the bitmap is missing or malformed.
    const Bitmap& bitmap(std::uint32_t id) const;
    bool hasBitmap(std::uint32_t id) const;
    // The bitmap drawn at density (2 to kMaxArtDensity pixels per 1x
    // pixel), decoded afresh; none when the module carries no set of that
    // density (a Windows gauge file, a module of another make), the set
    // lacks the bitmap, or its size is not density times the 1x bitmap's.
    // A set's compressed bytes are read from the file when it is first
    // asked for, and kept; each bitmap is decompressed when asked for. A
    // damaged set (its section past the end of the file, a bad table, a
    // bitmap that does not decompress to a DIB of the length its entry
    // claims, at most its size's) counts as none from then on, and the
    // first time prints one note naming the section.
    std::optional<Bitmap> denseBitmap(std::uint32_t id, int density) const;
    // Whether the module carries a set at density (as the file's sections
    // say; false once the set proved damaged).
    bool hasDensity(int density) const;
    // Lets go of a set's compressed bytes once no renderer needs its
    // bitmaps; a later denseBitmap of that density reads the file again.
    void releaseDenseSet(int density) const;

private:
    std::string path_;
    void* handle_ = nullptr;
    jetpanel::ImportTable* imports_ = nullptr;
    jetpanel::Linkage* linkage_ = nullptr;
    jetpanel::GaugeHeader* gauge_ = nullptr;
    std::map<std::uint32_t, std::vector<unsigned char>> raw_;  // native: every bitmap of the file
    mutable std::map<std::uint32_t, Bitmap> decoded_;
    // A dense set as read from the file: its section's bytes (compressed:
    // tens to hundreds of KB) and its table.
    struct DenseEntry {
        std::uint32_t offset = 0, length = 0, decoded = 0;
    };
    struct DenseSet {
        std::vector<unsigned char> section;
        std::map<std::uint32_t, DenseEntry> entries;
    };
    // The set at density, read when first asked for; none when the module
    // carries none or it is damaged.
    const DenseSet* denseSet(int density) const;
    // Marks a set damaged: missing from now on, with one note.
    void damaged(int density, const std::string& why) const;
    mutable std::map<int, DenseSet> dense_;
    mutable std::map<int, bool> carries_;        // by density: whether the file holds a set (noted at load)
    mutable std::map<int, std::string> damage_;  // by density: damage found at load, not said yet
    mutable std::set<int> noted_;                // the densities whose damage was said
};

}  // namespace panelhost
