// A small reader of 32-bit Windows PE files (PE32), for looking into a .gau
// file without running it (panelhost info) and checking it as the simulator's
// loader will meet it: headers, sections, data directories, exports,
// imports, the resource tree, version strings and bitmap headers. Every
// offset is checked against the bytes at hand, so a truncated or garbled
// file gives pe::Error naming the fault, never a crash.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// IMAGE_FILE_* header characteristics, IMAGE_DLLCHARACTERISTICS_* and the
// data directory indexes used by the checks.
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kRelocsStripped = 0x0001, kExecutable = 0x0002, kMachine32Bit = 0x0100, kDll = 0x2000;
inline constexpr std::uint16_t kDynamicBase = 0x0040;
enum DirectoryIndex { kExportDir = 0, kImportDir = 1, kResourceDir = 2, kRelocationDir = 5, kTlsDir = 9 };
inline constexpr std::uint32_t kRtBitmap = 2, kRtVersion = 16;

// What a file may make the reader do at most, whatever its tables say: a
// gauge imports a few dozen functions from a few DLLs and holds some
// hundred resources, so a file past these is no gauge module.
inline constexpr std::uint32_t kMostImportedDlls = 64;
inline constexpr std::uint32_t kMostImportedFunctions = 4096;  // in all, over every DLL
inline constexpr std::uint32_t kMostResources = 4096;
inline constexpr std::uint32_t kMostResourceEntries = 16384;  // directory entries, over the whole tree
inline constexpr std::uint32_t kLongestName = 255;            // an imported, exported or resource name

struct Section {
    std::string name;  // up to 8 characters
    std::uint32_t virtualAddress = 0, virtualSize = 0, rawOffset = 0, rawSize = 0;
};

struct Directory {
    std::uint32_t rva = 0, size = 0;
};

// One leaf of the resource tree (type, then name, then language).
struct Resource {
    std::uint32_t type = 0;
    std::uint32_t id = 0;  // when name is empty
    std::string name;      // a named entry
    std::uint32_t language = 0;
    std::vector<std::uint8_t> data;
};

struct Image {
    std::uint16_t machine = 0, characteristics = 0;
    std::uint32_t imageBase = 0, entryPoint = 0, headerSize = 0;  // entry point: an RVA
    std::uint16_t subsystemMajor = 0, subsystemMinor = 0, dllCharacteristics = 0;
    std::vector<Section> sections;
    std::array<Directory, 16> directories{};  // missing ones are zero
    std::uint32_t exportedFunctions = 0;      // the export address table's length
    std::vector<std::string> exportNames;
    std::map<std::string, std::uint32_t> exports;  // name: RVA
    std::vector<std::string> importDlls;
    std::map<std::string, std::vector<std::string>> imports;  // DLL: functions by name ("#N": by ordinal)
    std::vector<Resource> resources;
    std::uint32_t resourceEntries = 0;  // directory entries read from the resource tree
};

// Reads a whole PE32 file.
Image read(std::span<const std::uint8_t> file);

// The image's data as the loader maps it, read from the file: a 32-bit word
// and a zero-ended text at an RVA, and the RVA of an address the image holds
// (the address at its preferred base).
std::uint32_t u32At(std::span<const std::uint8_t> file, const Image& im, std::uint32_t rva, const std::string& field);
std::string stringAt(std::span<const std::uint8_t> file, const Image& im, std::uint32_t rva, const std::string& field);
std::uint32_t rvaOf(const Image& im, std::uint32_t va, const std::string& field);

// Every function the image imports as "dll!function", the DLL's name in
// lower case (the loader ignores its case), sorted.
std::vector<std::string> importedFunctions(const Image& im);

// The StringFileInfo strings of a version resource (RT_VERSION), UTF-8.
std::map<std::string, std::string> versionStrings(std::span<const std::uint8_t> resource);

// The BITMAPINFOHEADER of a DIB (a bitmap resource, or a .bmp file after its
// 14-byte file header), after checking that its palette and pixels are there.
struct Dib {
    std::int32_t width = 0, height = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours = 0;  // palette entries
};
Dib readDib(std::span<const std::uint8_t> dib);

}  // namespace pe
