// A module file's bytes: the ELF section table, the section .jetpanel.res,
// its resource table, and every bitmap in it through the DIB decoder. Each
// either decodes or is refused with HostError.
#include <cstddef>
#include <cstdint>

#include "host/core/module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    try {
        const auto resources = parseResources(std::vector<unsigned char>(data, data + size), "fuzz.so");
        for (const auto& [id, dib] : resources) {
            try {
                const Bitmap b = decodeDib(dib, "bitmap");
                if (b.pixels.size() != static_cast<size_t>(b.width) * b.height) __builtin_trap();
            } catch (const HostError&) {
            }
        }
    } catch (const HostError&) {
    }
    return 0;
}
