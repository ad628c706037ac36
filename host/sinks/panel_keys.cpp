/*
 * Turns key names and panel targets into panel points to click. The radio tables come from the
 * step-key catalogue and the knob tables from the gauges' own info, both matched to the click
 * areas present on the panel. A key press first picks a knob or a radio field, and a later step
 * key turns that pick into clicks. The pad remembers the picked knob and the digit group but not
 * the panel's selection, so the caller applies the returned selection and passes it back with the
 * next key.
 */
#include "host/sinks/panel_keys.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

namespace {

PanelPoint centre(const PanelBox& b) { return {b.x + b.width / 2, b.y + b.height / 2}; }

// These are looked up only after the gauges' letters, so a knob or radio using "p", "e" or "f"
// takes that key over on its panel.
constexpr KeyBinding kFixedKeys[] = {
    {"+", KeyAction::StepUp, 0, "steps what is picked up"},
    {"=", KeyAction::StepUp, 0, "steps what is picked up"},
    {"-", KeyAction::StepDown, 0, "steps what is picked down"},
    {"_", KeyAction::StepDown, 0, "steps what is picked down"},
    {"1", KeyAction::Digit, 1, "picks the first digit of the ADF or transponder"},
    {"2", KeyAction::Digit, 2, "picks the second digit"},
    {"3", KeyAction::Digit, 3, "picks the third digit"},
    {"4", KeyAction::Digit, 4, "picks the fourth digit"},
    {"escape", KeyAction::Clear, 0, "clears what is picked"},
    {"p", KeyAction::Pause, 0, "pauses or runs the simulation"},
    {"e", KeyAction::Battery, 0, "switches the battery on or off"},
    {"f", KeyAction::FullScreen, 0, "full screen"},
};

}  // namespace

std::span<const KeyBinding> fixedKeys() { return kFixedKeys; }

const char* keyActionName(KeyAction action) {
    switch (action) {
        case KeyAction::StepUp:
            return "stepUp";
        case KeyAction::StepDown:
            return "stepDown";
        case KeyAction::Digit:
            return "digit";
        case KeyAction::Clear:
            return "clear";
        case KeyAction::Pause:
            return "pause";
        case KeyAction::Battery:
            return "battery";
        case KeyAction::FullScreen:
            return "fullScreen";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Gives one entry per catalogue step key, even when its gauge is not on the panel; both points are
// then empty.
std::vector<RadioKey> radioKeys(const Panel& panel) {
    std::vector<RadioKey> out;
    for (const StepKey& k : stepKeys()) {
        RadioKey r{k, std::nullopt, std::nullopt};
        const int gi = panel.find(k.module);
        // The centre of the gauge's first click area that sends the event.
        auto at = [&](std::uint32_t event) -> std::optional<PanelPoint> {
            // Event 0 means the field has no such step. Without this test it would match an area
            // that sends nothing.
            if (gi < 0 || !event || !panel.gauge(size_t(gi)).mouseRegistered()) return std::nullopt;
            const auto& areas = panel.gauge(size_t(gi)).mouseAreas();
            for (size_t a = 0; a < areas.size(); ++a)
                if (!areas[a].isParent() && areas[a].rect->event == event) return centre(panel.areaBox(size_t(gi), a));
            return std::nullopt;
        };
        r.up = at(k.up);
        r.down = at(k.down);
        out.push_back(r);
    }
    return out;
}

std::vector<PanelKnobKey> knobKeys(const Panel& panel) {
    const std::vector<PanelTarget> all = panel.targets();
    std::vector<PanelKnobKey> out;
    for (size_t i = 0; i < panel.size(); ++i) {
        const GaugeInfo* info = findGaugeInfo(panel.layout().gauges[i].module.c_str());
        if (!info) continue;
        for (const KnobKey& k : info->knobs) {
            // The pointer returned points into all, which outlives its use here.
            auto at = [&](int area) -> const PanelTarget* {
                for (const PanelTarget& t : all)
                    if (t.gauge == int(i) && t.area == area) return &t;
                return nullptr;
            };
            const PanelTarget *down = at(k.down), *up = at(k.up);
            // Both halves are required, so a picked knob can be stepped either way without
            // checking for a missing point.
            if (!down || !up) continue;
            out.push_back(
                {k.key, k.name, panel.layout().gauges[i].module, i, up->window, centre(up->box), centre(down->box)});
        }
    }
    return out;
}

std::vector<std::optional<KnobTurn>> targetTurns(const Panel& panel, const std::vector<PanelTarget>& all,
                                                 const std::vector<RadioKey>& keys) {
    // Stays parallel to all: a target that does not turn still pushes an empty entry, so one index
    // serves both lists.
    std::vector<std::optional<KnobTurn>> out;
    for (const PanelTarget& t : all) {
        std::optional<KnobTurn> turn;
        if (t.area >= 0) {
            // The digit wheel of a key that only steps up (down goes round).
            const std::string& module = panel.layout().gauges[size_t(t.gauge)].module;
            for (const RadioKey& k : keys)
                if (k.step.module == module && k.up && !k.down && t.box.contains(k.up->x, k.up->y)) {
                    turn = KnobTurn{k.up, std::nullopt, k.step.round};
                    break;
                }
            // Else the two halves of a knob: this area and the nearest of its
            // gauge with the other turning cursor, within a knob's reach.
            if (!turn && (t.cursor == 1 || t.cursor == 2)) {
                // Cursor 1 marks the half that steps up and cursor 2 the half that steps down.
                const int want = t.cursor == 1 ? 2 : 1;
                const PanelPoint c = centre(t.box);
                // The reach is twice the longer side, measured between centres: for a 20 by 30
                // area, a partner 59 away is taken and one 60 away is not. With none in reach, the
                // knob keeps only this half.
                double best = 2 * std::max(t.box.width, t.box.height);
                const PanelTarget* other = nullptr;
                for (const PanelTarget& o : all) {
                    if (o.gauge != t.gauge || o.area < 0 || o.cursor != want) continue;
                    const PanelPoint oc = centre(o.box);
                    const double d = std::hypot(oc.x - c.x, oc.y - c.y);
                    if (d < best) best = d, other = &o;
                }
                const PanelTarget* up = t.cursor == 1 ? &t : other;
                const PanelTarget* down = t.cursor == 2 ? &t : other;
                turn = KnobTurn{up ? std::optional(centre(up->box)) : std::nullopt,
                                down ? std::optional(centre(down->box)) : std::nullopt, 0};
            }
        }
        out.push_back(turn);
    }
    return out;
}

std::vector<PanelPoint> turnClicks(const KnobTurn& turn, int dir) {
    if (dir > 0 && turn.up) return {*turn.up};
    if (dir < 0 && turn.down) return {*turn.down};
    // Going down on an up-only wheel means going round: with eight positions and round 7, position
    // 3 steps up seven times to 2. A round of 0 gives no clicks, and the clamp keeps a negative
    // one from becoming a huge count.
    if (dir < 0 && turn.up) return std::vector<PanelPoint>(size_t(std::max(0, turn.round)), *turn.up);
    return {};
}

// The points are worked out once, here. Since knobs_ does not change afterwards, knob_ stays a
// valid index into it.
KeyPad::KeyPad(const Panel& panel) : radios_(radioKeys(panel)), knobs_(knobKeys(panel)) {}

KeyPad::Outcome KeyPad::press(const std::string& key, std::int32_t selection,
                              const std::function<bool(std::uint32_t)>& shown) {
    Outcome out;
    std::vector<int> knobs;
    // The length test keeps a named key such as "escape" from matching the letter e.
    for (size_t i = 0; i < knobs_.size(); ++i)
        if (key.size() == 1 && knobs_[i].key == key[0]) knobs.push_back(int(i));
    std::vector<std::int32_t> radios;
    for (const RadioKey& r : radios_)
        if (key.size() == 1 && r.step.key && r.step.key == key[0]) radios.push_back(r.step.selection);
    // Sorting fixes both the cycling order and what the digits mean: selections 7, 5, 6 become 5,
    // 6, 7, so "1" picks 5, and the letter moves from 6 to 7 and then back to 5.
    std::sort(radios.begin(), radios.end());
    if (!knobs.empty()) {
        // The next knob of this key; the radios' highlight is cleared.
        const auto at = std::find(knobs.begin(), knobs.end(), knob_);
        // With knobs 1 and 4 on this key, 4 wraps to 1; a knob picked by another key, or none,
        // starts at the first.
        knob_ = at == knobs.end() ? knobs[0] : knobs[size_t(at - knobs.begin() + 1) % knobs.size()];
        group_.clear();
        if (selection) out.select = 0;
        out.handled = true;
        return out;
    }
    if (!radios.empty()) {
        // The radio's next field.
        knob_ = -1;
        const auto at = std::find(radios.begin(), radios.end(), selection);
        out.select = at == radios.end() ? radios[0] : radios[size_t(at - radios.begin() + 1) % radios.size()];
        group_ = radios;
        out.handled = true;
        return out;
    }
    const KeyBinding* b = nullptr;
    for (const KeyBinding& k : kFixedKeys)
        if (key == k.key) b = &k;
    // Leaves handled false, so the caller can tell that the key has no meaning here.
    if (!b) return out;
    switch (b->action) {
        case KeyAction::Digit:
            // A digit of the radio whose fields are picked, when it has digits.
            if (group_.size() <= 2 || std::find(group_.begin(), group_.end(), selection) == group_.end()) return out;
            // A digit past the last field, such as "4" with three fields, counts as handled but
            // selects nothing.
            if (size_t(b->digit - 1) < group_.size()) out.select = group_[size_t(b->digit - 1)];
            break;
        case KeyAction::Clear:
            group_.clear();
            knob_ = -1;
            out.select = 0;
            out.cleared = true;
            break;
        case KeyAction::StepUp:
        case KeyAction::StepDown: {
            const int dir = b->action == KeyAction::StepUp ? +1 : -1;
            // A picked knob takes precedence over the selection. If its window is hidden, the key
            // is still handled but yields no clicks.
            if (knob_ >= 0) {
                // A knob of its own window turns only while that window is shown.
                const PanelKnobKey& k = knobs_[size_t(knob_)];
                if (shown(k.window)) out.clicks = turnClicks({k.up, k.down, 0}, dir);
                break;
            }
            for (const RadioKey& r : radios_)
                if (r.step.selection == selection && r.up) out.clicks = turnClicks({r.up, r.down, r.step.round}, dir);
            break;
        }
        // This and the next two actions only raise a flag; acting on it is left to the caller.
        case KeyAction::Pause:
            out.pause = true;
            break;
        case KeyAction::Battery:
            out.battery = true;
            break;
        case KeyAction::FullScreen:
            out.fullScreen = true;
            break;
    }
    out.handled = true;
    return out;
}

std::string KeyPad::picked(std::int32_t selection) const {
    if (knob_ >= 0) return knobs_[size_t(knob_)].name;
    for (const RadioKey& r : radios_)
        if (selection && r.step.selection == selection) return r.step.name;
    // A selection that no radio field has is shown by its number, for example "selection 12".
    return selection ? "selection " + std::to_string(selection) : std::string();
}

}  // namespace panelhost
