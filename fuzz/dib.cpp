// The DIB decoder alone: a bitmap resource's bytes decode to exactly width
// x height pixels, or are refused with HostError.
#include <cstddef>
#include <cstdint>

#include "host/core/module_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    try {
        const Bitmap b = decodeDib(std::vector<unsigned char>(data, data + size), "bitmap");
        if (b.width < 1 || b.height < 1 || b.pixels.size() != static_cast<size_t>(b.width) * b.height) __builtin_trap();
    } catch (const HostError&) {
    }
    return 0;
}
