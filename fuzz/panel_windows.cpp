// The windows of a panel: a panel file's [window] sections and the gauges
// placed in them, after a fixed [panel] header (the first byte 0 to 127),
// or a simulator's panel.cfg with its [Window Titles] and [WindowNN]
// sections (the first byte 128 to 255). Parsed, never loaded. Every fault
// is one HostError line with the file's bytes quoted; a panel that parses
// has windows with ids of their own, sides in range, and gauges only in
// windows it declares, and every problem gone past is a printable line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "host/panel/panel.h"

namespace {

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    if (size == 0) return 0;
    const bool cfg = data[0] >= 128;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!cfg) text = "[panel]\nsize = 1316, 860\n" + text;
    std::istringstream in(text);
    try {
        const PanelLayout layout = cfg ? parsePanelCfg(in, "panel.cfg") : parsePanel(in, "fuzz.ini");
        std::set<std::uint32_t> ids;
        for (const PanelWindow& w : layout.windows) {
            if (!ids.insert(w.id).second) __builtin_trap();
            if (!cfg && w.id == 0) __builtin_trap();
            if (w.width < 1 || w.height < 1 || w.width > 8192 || w.height > 8192) __builtin_trap();
            if (w.colour && *w.colour > 0xFFFFFF) __builtin_trap();
        }
        for (const PanelGauge& g : layout.gauges)
            if (g.window && !ids.count(g.window)) __builtin_trap();
        // What a panel.cfg's reading went past is one printable line each.
        for (const PanelNote& n : layout.notes)
            if (!printable(n.text)) __builtin_trap();
    } catch (const HostError& e) {
        if (!printable(e.what())) __builtin_trap();
    }
    return 0;
}
