/*
 * Describes a gauge module as JSON by parsing its bytes as a PE image. Stored pointers are
 * followed from the Linkage export to the gauge header and its root element, then the resources
 * are walked for bitmaps and version strings. A pe::Error thrown anywhere on the way becomes a
 * HostError that names the file.
 */
#include "host/cli/gau_info.h"

#include <span>

#include "base/error.h"
#include "host/core/pe_file.h"
#include "host/core/text.h"

namespace panelhost {

// Tests only the two-byte signature, so a file that passes can still be refused by gauFileInfo.
// The size comes first to keep short files from being indexed past their end.
bool isWindowsModule(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

nlohmann::ordered_json gauFileInfo(const std::string& path, const std::vector<unsigned char>& bytes) {
    const std::span<const std::uint8_t> file(bytes.data(), bytes.size());
    try {
        const pe::Image im = pe::read(file);
        if (!im.exports.count("Linkage")) throw pe::Error("it exports no Linkage");
        // The records as the 32-bit loader reaches them: Linkage (+24: the
        // gauge), the gauge header (+4: name, +8: elements, +44: width), the
        // root element (+4: its bitmap).
        const auto word = [&](std::uint32_t rva, const char* field) { return pe::u32At(file, im, rva, field); };
        // Pointers in the records are virtual addresses and must pass through this before word can
        // read there; plain numbers such as the width do not.
        const auto at = [&](std::uint32_t va, const char* field) { return pe::rvaOf(im, va, field); };
        const std::uint32_t linkage = im.exports.at("Linkage");
        const std::uint32_t gauge = at(word(linkage + 24, "Linkage gauge table"), "gauge header");
        const std::string name =
            pe::stringAt(file, im, at(word(gauge + 4, "gauge header"), "gauge name"), "gauge name");
        const std::uint32_t width = word(gauge + 44, "gauge header");
        // Two pointers are followed: the header's to the element list, then the list's first entry
        // to the root element.
        const std::uint32_t root =
            at(word(at(word(gauge + 8, "gauge header"), "element list"), "element list"), "root element");
        const std::uint32_t background = word(root + 4, "root element");

        nlohmann::ordered_json bitmaps = nlohmann::ordered_json::array();
        nlohmann::ordered_json version = nlohmann::ordered_json::object();
        // The nulls remain if no numbered bitmap has the root element's id.
        nlohmann::ordered_json backgroundJson = {{"id", background}, {"width", nullptr}, {"height", nullptr}};
        for (const pe::Resource& r : im.resources) {
            if (r.type == pe::kRtVersion) {
                for (const auto& [key, value] : pe::versionStrings(r.data)) version[key] = value;
                continue;
            }
            if (r.type != pe::kRtBitmap || !r.name.empty()) continue;
            const pe::Dib dib = pe::readDib(r.data);
            // A negative height marks a bitmap stored top row first, so -48 is reported as 48.
            const int height = dib.height < 0 ? -dib.height : dib.height;
            bitmaps.push_back({{"id", r.id}, {"width", dib.width}, {"height", height}, {"bits", dib.bitCount}});
            if (r.id == background) backgroundJson = {{"id", background}, {"width", dib.width}, {"height", height}};
        }
        return {{"module", escapedName(path)},
                {"gauge", westernToUtf8(name)},
                {"width", width},
                {"background", backgroundJson},
                {"bitmaps", bitmaps},
                {"imports", pe::importedFunctions(im)},
                {"exports", im.exportNames},
                {"version", version}};
    } catch (const pe::Error& e) {
        throw HostError(escapedName(path) + ": not a gauge module: " + e.what());
    }
}

}  // namespace panelhost
