#include "host/sinks/live/targets.h"

#include "host/panel/help_texts.h"

namespace panelhost::live {

namespace {

Json point(const PanelPoint& p) { return Json::array({p.x, p.y}); }
Json point(const std::optional<PanelPoint>& p) { return p ? point(*p) : Json(nullptr); }

}  // namespace

Json targetsJson(const Panel& panel, const std::vector<RadioKey>& keys) {
    const std::vector<PanelTarget> all = panel.targets();
    const std::vector<std::optional<KnobTurn>> turns = targetTurns(panel, all, keys);
    Json out = Json::array();
    for (size_t i = 0; i < all.size(); ++i) {
        const PanelTarget& t = all[i];
        const char* help = helpText(t.help);
        const auto& turn = turns[i];
        out.push_back(
            {{"box", {t.box.x, t.box.y, t.box.width, t.box.height}},
             {"window", t.window},
             {"gauge", t.gauge},
             {"area", t.area < 0 ? Json(nullptr) : Json(t.area)},
             {"cursor", t.cursor},
             {"help", t.help},
             {"helpText", help ? Json(help) : Json(nullptr)},
             {"turn", turn ? Json{{"up", point(turn->up)}, {"down", point(turn->down)}, {"round", turn->round}}
                           : Json(nullptr)}});
    }
    return out;
}

Json knobKeysJson(const Panel& panel) {
    Json out = Json::array();
    for (const PanelKnobKey& k : knobKeys(panel))
        out.push_back({{"key", std::string(1, k.key)},
                       {"name", k.name},
                       {"module", k.module},
                       {"gauge", k.gauge},
                       {"window", k.window},
                       {"up", point(k.up)},
                       {"down", point(k.down)}});
    return out;
}

Json radioKeysJson(const std::vector<RadioKey>& keys) {
    Json out = Json::array();
    for (const RadioKey& k : keys)
        out.push_back({{"selection", k.step.selection},
                       {"name", k.step.name},
                       {"module", k.step.module},
                       {"key", std::string(1, k.step.key)},
                       {"up", point(k.up)},
                       {"down", point(k.down)},
                       {"round", k.step.round}});
    return out;
}

Json keyTableJson() {
    Json out = Json::array();
    for (const KeyBinding& k : fixedKeys()) {
        Json j = {{"key", k.key}, {"action", keyActionName(k.action)}, {"what", k.what}};
        if (k.action == KeyAction::Digit) j["digit"] = k.digit;
        out.push_back(j);
    }
    return out;
}

}  // namespace panelhost::live
