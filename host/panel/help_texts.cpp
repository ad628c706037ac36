/*
 * Merges the catalogue's help texts into one map at the first lookup, adding the tuning key where
 * a gauge has one.
 */
#include "host/panel/help_texts.h"

#include <cctype>
#include <map>
#include <string>

#include "host/catalogue/gauge_info.h"

namespace panelhost {

namespace {

// Each gauge folder's texts; a radio's gets the key that tunes it.
std::map<std::uint32_t, std::string> collect() {
    std::map<std::uint32_t, std::string> out;
    for (const GaugeInfo& g : gaugeInfos())
        for (const HelpText& h : g.help) {
            std::string text = h.text;
            if (g.key)
                text += std::string(" (") + char(std::toupper(static_cast<unsigned char>(g.key))) + ", then + or -)";
            // emplace keeps the first text for an id; a later duplicate changes nothing.
            out.emplace(h.id, std::move(text));
        }
    return out;
}

}  // namespace

const char* helpText(std::uint32_t id) {
    // Built once and never changed, so returned pointers stay valid between calls.
    static const std::map<std::uint32_t, std::string> texts = collect();
    const auto it = texts.find(id);
    return it == texts.end() || id == 0 ? nullptr : it->second.c_str();
}

}  // namespace panelhost
