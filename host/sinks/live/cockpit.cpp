/*
 * Turns the panel's views, the feed's status and the aircraft's systems into JSON for the pages.
 * The functions keep no state. failedSystems() takes the failed names out of a variable store, and
 * systemsJson() later needs just those names, not the store.
 */
#include "host/sinks/live/cockpit.h"

#include <cmath>

#include "host/aircraft/aircraft.h"

namespace panelhost {

Json feedJson(const std::optional<FeedStatus>& feed) {
    if (!feed) return nullptr;
    return {{"name", feed->name},
            {"receiving", feed->receiving},
            {"everReceived", feed->everReceived},
            {"packetsPerSecond", feed->packetsPerSecond},
            {"silentFor", std::isfinite(feed->silentFor) ? std::round(feed->silentFor * 10) / 10 : 0.0}};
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
        out.push_back({{"name", v.name}, {"box", {box->x, box->y, box->width, box->height}}});
    }
    return out;
}

std::vector<std::string> failedSystems(const VariableStore& variables) {
    std::vector<std::string> out;
    for (const SystemInfo& s : systems())
        if (variables.failed(s.key)) out.push_back(s.name);
    return out;
}

// Lists the systems in the order of systems(), marking those whose name is in failed. A name that
// matches no system has no effect.
Json systemsJson(const std::vector<std::string>& failed) {
    Json out = Json::array();
    for (const SystemInfo& s : systems()) {
        bool f = false;
        for (const std::string& n : failed) f = f || n == s.name;
        out.push_back({{"name", s.name}, {"key", s.key}, {"description", s.description}, {"failed", f}});
    }
    return out;
}

}  // namespace panelhost
