/*
 * Turns the panel's views, the feed's status and the aircraft's systems into JSON for the cockpit
 * pages. The functions keep no state, so each result is a snapshot of its arguments. failedSystems
 * and systemsJson work as a pair: the first reads the store, and the second needs only the
 * resulting names.
 */
#include "host/sinks/live/cockpit.h"

#include <cmath>

#include "host/aircraft/aircraft.h"
#include "host/panel/view_layout.h"

namespace panelhost {

Json feedJson(const std::optional<LinkStatus>& feed) {
    if (!feed) return nullptr;
    // JSON has no infinity, so a non-finite silentFor or packetRate is sent as 0.0, which this
    // field alone does not tell from a real zero. Rounding keeps one decimal: 2.34 becomes 2.3.
    return {{"name", feed->name},
            {"receiving", feed->receiving},
            {"everReceived", feed->everReceived},
            {"packetsPerSecond", feed->packetsPerSecond},
            {"silentFor", std::isfinite(feed->silentFor) ? std::round(feed->silentFor * 10) / 10 : 0.0},
            {"packetRate", std::isfinite(feed->packetRate) ? std::round(feed->packetRate * 10) / 10 : 0.0},
            {"slow", feed->slow},
            {"lostAfter", std::round(feed->lostAfter * 10) / 10}};
}

Json viewsJson(const Panel& panel, const std::function<void(const std::string&)>& log) {
    Json out = Json::array();
    for (const PanelView& v : panel.layout().views) {
        const std::optional<PanelBox> box = panel.viewBox(v);
        if (!box) {
            if (log)
                log(panel.layout().file + ": line " + std::to_string(v.line) + ": view '" + v.name +
                    "' is left out: none of its gauges is on the panel");
            continue;
        }
        Json j = {{"name", v.name}, {"box", {box->x, box->y, box->width, box->height}}};
        // A view that cannot be laid out is still listed with its box, but without "size" and
        // "pieces", so a reader must allow for their absence.
        if (const std::optional<ViewLayout> laid = layoutView(panel, v)) {
            Json pieces = Json::array();
            for (const ViewPiece& p : laid->pieces)
                pieces.push_back({{"gauge", p.gauge < 0 ? Json(nullptr) : Json(p.gauge)},
                                  {"window", p.window},
                                  {"from", {p.from.x, p.from.y, p.from.width, p.from.height}},
                                  {"to", {p.to.x, p.to.y, p.to.width, p.to.height}}});
            j["size"] = {laid->width, laid->height};
            j["pieces"] = std::move(pieces);
        }
        j["hidden"] = v.hidden;
        out.push_back(std::move(j));
    }
    return out;
}

std::vector<std::string> failedSystems(const VariableStore& variables) {
    std::vector<std::string> out;
    // The store is asked by key but the result holds names, in the order of systems().
    for (const SystemInfo& s : systems())
        if (variables.failed(s.key)) out.push_back(s.name);
    return out;
}

Json systemsJson(const std::vector<std::string>& failed) {
    Json out = Json::array();
    for (const SystemInfo& s : systems()) {
        bool f = false;
        // Matched by name, as failedSystems returns them; a key here would match only if it
        // equalled the name, and an unknown name is ignored.
        for (const std::string& n : failed) f = f || n == s.name;
        out.push_back({{"name", s.name}, {"key", s.key}, {"description", s.description}, {"failed", f}});
    }
    return out;
}

}  // namespace panelhost
