#include "host/json/panel_state.h"

#include "host/core/text.h"

namespace panelhost {

namespace {

Json nameOrNull(const char* name) { return name ? Json(name) : Json(nullptr); }

// What both forms of a click say: the area hit (null: none), the help id,
// and the handler's result (null: no handler ran).
void clickFields(Json& j, int area, std::uint32_t help, bool handled, std::int32_t result) {
    j["area"] = area < 0 ? Json(nullptr) : Json(area);
    j["help"] = help;
    j["handled"] = handled;
    j["result"] = handled ? Json(result) : Json(nullptr);
}

}  // namespace

Json clickJson(const ClickResult& r) {
    Json j = {{"x", r.x}, {"y", r.y}};
    clickFields(j, r.area, r.help, r.handled, r.result);
    return j;
}

Json clickJson(const ClickReply& c) {
    Json a = {{"update", c.update}, {"time", c.time}, {"x", c.x}, {"y", c.y}, {"gauge", nullptr}};
    if (c.gauge < 0) return a;
    // The module's name is Windows Western text, its file name the panel
    // file's text: both leave as UTF-8.
    a["gauge"] = {{"index", c.gauge}, {"module", utf8OrWestern(c.module)}, {"name", westernToUtf8(c.name)}};
    clickFields(a, c.area, c.help, c.handled, c.result);
    a["helpText"] = nameOrNull(c.helpText);
    a["event"] = c.event ? Json{{"id", c.event}, {"name", nameOrNull(c.eventName)}} : Json(nullptr);
    Json sent = Json::array();
    for (const SentEvent& e : c.sent)
        sent.push_back({{"id", e.id}, {"value", e.value}, {"name", nameOrNull(jetpanel::eventName(e.id))}});
    a["sent"] = std::move(sent);
    a["windowsToggled"] = c.windowsToggled;
    return a;
}

Json panelState(const Panel& panel, double time) {
    Json gauges = Json::array();
    for (size_t i = 0; i < panel.size(); ++i) {
        const PanelGauge& g = panel.layout().gauges[i];
        const GaugeStep& s = panel.lastUpdate(i);
        Json clicks = Json::array();
        for (const ClickResult& c : s.clicks) clicks.push_back(clickJson(c));
        // The gauge's name is the module's Windows Western text, the
        // module's file name the panel file's text: both leave as UTF-8.
        gauges.push_back({{"module", utf8OrWestern(g.module)},
                          {"gauge", westernToUtf8(panel.gauge(i).gauge().name)},
                          {"window", g.window},
                          {"visible", panel.gaugeVisible(i)},
                          {"show", stateReport(panel.gauge(i), s.events, s.windows, s.calls, clicks, s.violations)}});
    }
    return {{"time", number(time)}, {"gauges", gauges}};
}

}  // namespace panelhost
