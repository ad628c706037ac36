/*
 * Turns the panel's targets and the catalogue's knobs into JSON in panel coordinates. Both public
 * functions take one snapshot of the targets and hold pointers into it while they build their
 * array, so that vector must stay unchanged until they return. A target's turn comes from turnOf,
 * which tries the one-way keys first and then pairs areas by cursor.
 */
#include "host/sinks/live/targets.h"

#include <algorithm>
#include <cmath>

#include "host/catalogue/gauge_info.h"
#include "host/panel/help_texts.h"

namespace panelhost::live {

namespace {

Json point(double x, double y) { return Json::array({x, y}); }
Json centre(const PanelBox& b) { return point(b.x + b.width / 2, b.y + b.height / 2); }

// How the wheel (or a drag) turns the knob a target is part of: the digit
// wheel of a key that only steps up (down goes round), else the two halves
// of a knob: this area and the nearest of its gauge with the other turning
// cursor, within a knob's reach. Null for what does not turn.
Json turnOf(const Panel& panel, const std::vector<PanelTarget>& all, const PanelTarget& t, const Json& keys) {
    if (t.area < 0) return nullptr;
    const std::string& module = panel.layout().gauges[size_t(t.gauge)].module;
    // This runs before the cursor test, so an area holding a one-way key's up point gets that
    // key's point and round count whatever its cursor is.
    for (const Json& k : keys) {
        if (k.at("module") != module || !k.at("up").is_array() || !k.at("down").is_null()) continue;
        const double ux = k["up"][0].get<double>(), uy = k["up"][1].get<double>();
        if (t.box.contains(ux, uy)) return {{"up", k["up"]}, {"down", nullptr}, {"round", k.at("round")}};
    }
    if (t.cursor != 1 && t.cursor != 2) return nullptr;
    const int want = t.cursor == 1 ? 2 : 1;
    const double cx = t.box.x + t.box.width / 2, cy = t.box.y + t.box.height / 2;
    // The reach is twice the longer side, measured between centres: a 20 by 30 area pairs only
    // with one less than 60 away. On a tie the earlier target stays.
    double best = 2 * std::max(t.box.width, t.box.height);
    const PanelTarget* other = nullptr;
    for (const PanelTarget& o : all) {
        if (o.gauge != t.gauge || o.area < 0 || o.cursor != want) continue;
        const double d = std::hypot(o.box.x + o.box.width / 2 - cx, o.box.y + o.box.height / 2 - cy);
        if (d < best) best = d, other = &o;
    }
    const PanelTarget* up = t.cursor == 1 ? &t : other;
    const PanelTarget* down = t.cursor == 2 ? &t : other;
    return {
        {"up", up ? centre(up->box) : Json(nullptr)}, {"down", down ? centre(down->box) : Json(nullptr)}, {"round", 0}};
}

}  // namespace

// The array keeps the order of panel.targets().
Json targetsJson(const Panel& panel, const Json& keys) {
    const std::vector<PanelTarget> all = panel.targets();
    Json out = Json::array();
    for (const PanelTarget& t : all) {
        const char* help = helpText(t.help);
        out.push_back({{"box", {t.box.x, t.box.y, t.box.width, t.box.height}},
                       {"window", t.window},
                       {"gauge", t.gauge},
                       {"area", t.area < 0 ? Json(nullptr) : Json(t.area)},
                       {"cursor", t.cursor},
                       {"help", t.help},
                       {"helpText", help ? Json(help) : Json(nullptr)},
                       {"turn", turnOf(panel, all, t, keys)}});
    }
    return out;
}

Json knobKeysJson(const Panel& panel) {
    const std::vector<PanelTarget> all = panel.targets();
    Json out = Json::array();
    for (size_t i = 0; i < panel.size(); ++i) {
        const GaugeInfo* info = findGaugeInfo(panel.layout().gauges[i].module.c_str());
        if (!info) continue;
        for (const KnobKey& k : info->knobs) {
            // Finds the target of one area of gauge i, or null if the panel has none.
            auto at = [&](int area) -> const PanelTarget* {
                for (const PanelTarget& t : all)
                    if (t.gauge == int(i) && t.area == area) return &t;
                return nullptr;
            };
            const PanelTarget *down = at(k.down), *up = at(k.up);
            // A knob needs both points, so one missing half drops the whole entry.
            if (!down || !up) continue;
            out.push_back({{"key", std::string(1, k.key)},
                           {"name", k.name},
                           {"module", panel.layout().gauges[i].module},
                           {"gauge", i},
                           {"window", up->window},
                           {"up", centre(up->box)},
                           {"down", centre(down->box)}});
        }
    }
    return out;
}

}  // namespace panelhost::live
