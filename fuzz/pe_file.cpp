// The PE reader on any bytes (panelhost info of a .gau): either a pe::Error,
// or an image within the reader's bounds, whatever its tables claim: so
// many DLLs and functions at most, no name longer than the longest, and
// resources whose data together fit in the file (none counted twice).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "host/cli/gau_info.h"
#include "host/core/pe_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    try {
        const pe::Image im = pe::read(file);
        if (im.importDlls.size() > pe::kMostImportedDlls) __builtin_trap();
        if (pe::importedFunctions(im).size() > pe::kMostImportedFunctions) __builtin_trap();
        if (im.resources.size() > pe::kMostResources) __builtin_trap();
        std::size_t bytes = 0;
        for (const pe::Resource& r : im.resources) {
            const auto characters =
                std::count_if(r.name.begin(), r.name.end(), [](char c) { return (c & 0xC0) != 0x80; });
            if (characters > std::ptrdiff_t(pe::kLongestName)) __builtin_trap();
            bytes += r.data.size();
        }
        if (bytes > size) __builtin_trap();
    } catch (const pe::Error&) {
    }
    // The same through info, which reads the gauge's records too.
    try {
        (void)panelhost::gauFileInfo("fuzz.gau", std::vector<unsigned char>(data, data + size));
    } catch (const panelhost::HostError&) {
    }
    return 0;
}
