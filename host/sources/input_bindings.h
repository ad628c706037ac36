// Bindings of real knobs and switches (USB encoder boards, button boxes,
// joysticks: anything Linux shows as an evdev device) to the panel's own
// actions, from the [inputs] section of the panel file:
//
//   [inputs]
//   device board = /dev/input/by-id/usb-Leo_Bodnar_BU0836A-event-joystick
//   board REL_DIAL        = step com-mhz          # each detent one step, by its sign
//   board BTN_TRIGGER     = step nav1-khz up      # an encoder wired as two buttons
//   board BTN_THUMB       = step nav1-khz down
//   board BTN_BASE switch = click galdo EVT_GEAR_BUTTON   # on press and on release
//   board BTN_TOP         = window 300
//   board ABS_HAT0X:-1    = event EVT_BARO_DEC
//   2341:8036:"Arduino Leonardo" KEY_F1 = fail electrical
//
// A line is DEVICE CONTROL [switch] = ACTION [grab]. docs/cockpit-builder.md
// describes every form. A bad line is reported as "FILE: line N: why" and
// left out; the rest of the panel works.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/panel/input.h"
#include "host/panel/panel.h"

namespace panelhost {

// Which device a binding reads: by a path that stays the same across
// replugging (/dev/input/by-id/..., by-path/...), or by the name and USB ids
// the device reports. Whatever is given must match.
struct DeviceMatch {
    std::string text;  // as written, for messages
    std::string path;
    std::string name;
    std::optional<std::uint16_t> vendor, product;
    bool grab = false;  // read it alone: other programs see none of its events
    int line = 0;       // where it was named first
};

// One control of a device.
struct InputControl {
    enum class Kind { Key, Relative, Absolute } kind = Kind::Key;
    std::uint16_t code = 0;  // KEY_*/BTN_*, REL_* or ABS_*
    int low = 0, high = 0;   // Absolute: "pressed" while low <= value <= high
    bool holds = false;      // a toggle switch: a one-state action also acts on release
};

// What a binding does, in panel inputs: press (or each detent up) and
// release (or each detent down).
struct InputAction {
    std::vector<PanelInput> press, release;
    bool repeats = false;  // a key's auto-repeat presses again (steps)
    bool stepped = false;  // a relative axis steps by its sign (release for down)
    bool states = false;   // two states (a window shown, a failure): a control found on acts at once
};

struct InputBinding {
    int line = 0;
    size_t device = 0;  // index into InputBindings::devices
    InputControl control;
    std::string action;  // the action's text, resolved against the panel
};

struct InputBindings {
    std::vector<DeviceMatch> devices;
    std::vector<InputBinding> bindings;
};

using InputReport = std::function<void(const std::string&)>;

// Reads the panel file's [inputs] lines; each bad line goes to report as
// "FILE: line N: why" and is left out.
InputBindings parseInputBindings(const PanelLayout& layout, const InputReport& report);

// A binding's action against the loaded panel (its gauges' click areas,
// tunable fields, windows); nothing (and a report) where the panel cannot
// do it.
std::optional<InputAction> resolveAction(const InputBinding& binding, const Panel& panel, const InputReport& report);

// The panel's [inputs] read and resolved against the panel: the one reader
// of both `run` (which reads the devices) and `check`. Each bad line goes
// to report, in line order; a device that no working binding reads is
// dropped.
struct BoundInputs {
    std::vector<DeviceMatch> devices;
    std::vector<std::vector<std::pair<InputControl, InputAction>>> bindings;  // by device
    size_t count = 0;                                                         // working bindings
};
BoundInputs bindPanelInputs(const Panel& panel, const InputReport& report);

// The control's name as a binding writes it: REL_DIAL, BTN_TRIGGER,
// ABS_HAT0X:-1, ABS_Z:768..1023; KEY:0x2ff for a code with no name.
std::string controlText(const InputControl& control);
// A device as a binding names it: its path, or ids and name, quoted where
// needed.
std::string deviceText(const DeviceMatch& device);

// Splits text at blanks, keeping "quoted words" whole (quotes removed).
// Nothing for an unclosed quote.
std::optional<std::vector<std::string>> inputWords(const std::string& text);

}  // namespace panelhost
