// Panel files: parsed, never loaded (a panel's module folder could name any
// library). Every fault is HostError with one line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "host/panel/panel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const PanelLayout layout = parsePanel(in, "fuzz.ini");
        if (layout.width < 1 || layout.height < 1 || layout.width > 8192 || layout.height > 8192) __builtin_trap();
        for (const PanelGauge& g : layout.gauges)
            if (g.module.empty() || g.name.empty() || (g.width && (*g.width < 1 || *g.width > 8192))) __builtin_trap();
    } catch (const HostError& e) {
        if (std::string(e.what()).find('\n') != std::string::npos) __builtin_trap();
    }
    return 0;
}
