/*
 * Builds the JSON view of the panel's last update, one object for each gauge with its clicks
 * nested in show.
 */
#include "host/sinks/panel_state.h"

namespace panelhost {

// A negative area and an unhandled click's result become null, so a reader can tell them from a
// real 0.
Json clickJson(const ClickResult& r) {
    return {{"x", r.x},
            {"y", r.y},
            {"area", r.area < 0 ? Json(nullptr) : Json(r.area)},
            {"help", r.help},
            {"handled", r.handled},
            {"result", r.handled ? Json(r.result) : Json(nullptr)}};
}

Json panelState(const Panel& panel, double time) {
    Json gauges = Json::array();
    // The same index picks a gauge's layout entry, host and last update.
    for (size_t i = 0; i < panel.size(); ++i) {
        const PanelGauge& g = panel.layout().gauges[i];
        const GaugeStep& s = panel.lastUpdate(i);
        Json clicks = Json::array();
        for (const ClickResult& c : s.clicks) clicks.push_back(clickJson(c));
        gauges.push_back({{"module", g.module},
                          {"gauge", panel.host(i).gauge().name},
                          {"window", g.window},
                          {"visible", panel.gaugeVisible(i)},
                          {"show", stateReport(panel.host(i), s.events, s.windows, s.calls, clicks, s.violations)}});
    }
    return {{"time", number(time)}, {"gauges", gauges}};
}

}  // namespace panelhost
