// The panel's keyboard and knobs as the page and the window both use them:
// which key does what, where a radio field's steps and a knob's halves are
// clicked, and how the wheel (or a drag) turns what is under the pointer.
// One table, so that a browser and the machine's own screen answer a key
// the same way; the page is sent it (live::keyTableJson), the window reads
// it through KeyPad.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/catalogue/gauge_info.h"
#include "host/panel/panel.h"

namespace panelhost {

struct PanelPoint {
    double x, y;
};

// A radio field's key: its selection, and the panel points whose clicks step
// it up and down (none where its gauge or area is not on the panel).
struct RadioKey {
    StepKey step;
    std::optional<PanelPoint> up, down;
};
std::vector<RadioKey> radioKeys(const Panel& panel);

// A knob the keyboard turns that is not a radio's field (a gauge's
// KnobKey), with the points that turn it; knobs whose halves are not on the
// panel are left out.
struct PanelKnobKey {
    char key;
    std::string name, module;
    size_t gauge;
    std::uint32_t window;
    PanelPoint up, down;
};
std::vector<PanelKnobKey> knobKeys(const Panel& panel);

// How the wheel or a drag turns the knob a target is part of: a digit wheel
// that only steps up goes down by round steps up; else the two halves of
// the knob (either may be missing).
struct KnobTurn {
    std::optional<PanelPoint> up, down;
    int round = 0;
};
// For each of targets, in order; nullopt for what does not turn.
std::vector<std::optional<KnobTurn>> targetTurns(const Panel& panel, const std::vector<PanelTarget>& targets,
                                                 const std::vector<RadioKey>& keys);
// The clicks that turn a knob one step (dir +1 up, -1 down).
std::vector<PanelPoint> turnClicks(const KnobTurn& turn, int dir);

// The keys that mean the same on every panel. The letters come from the
// gauges: each radio's key selects its fields in turn (radioKeys), each
// knob key the next knob of that key (knobKeys).
enum class KeyAction { StepUp, StepDown, Digit, Clear, Pause, Battery, FullScreen };
struct KeyBinding {
    const char* key;  // as a browser names it, lower case: "+", "escape", "1"
    KeyAction action;
    int digit;  // Digit: which of a radio's fields, from 1
    const char* what;
};
std::span<const KeyBinding> fixedKeys();
const char* keyActionName(KeyAction action);

// The keyboard's state on one screen (the knob last picked, the radio
// whose fields the digits pick) and what a key does there.
class KeyPad {
public:
    explicit KeyPad(const Panel& panel);

    struct Outcome {
        bool handled = false;
        std::optional<std::int32_t> select;  // the selection to make (0 clears)
        std::vector<PanelPoint> clicks;      // in order
        bool pause = false, battery = false, fullScreen = false, cleared = false;
    };
    // key as a browser names it; selection: the panel's now; shown: whether
    // a window is shown.
    Outcome press(const std::string& key, std::int32_t selection, const std::function<bool(std::uint32_t)>& shown);
    // What the keys have picked, for a status line: a radio field's or a
    // knob's name; empty for nothing.
    std::string picked(std::int32_t selection) const;

private:
    std::vector<RadioKey> radios_;
    std::vector<PanelKnobKey> knobs_;
    int knob_ = -1;                    // into knobs_
    std::vector<std::int32_t> group_;  // the radio whose fields the digits pick
};

}  // namespace panelhost
