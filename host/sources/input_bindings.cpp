/*
 * Turns a panel's [inputs] text into devices to open and the panel inputs their controls send, in
 * two passes. parseInputBindings needs just the layout: it checks devices and controls, and keeps
 * each action as text. resolveAction needs the loaded panel, because steps and named clicks become
 * pixel positions on its gauges. bindPanelInputs runs both, puts their messages in line order and
 * groups the results by device. Helpers reject a word by throwing, and the catch blocks in the two
 * passes turn that into a report, so a wrong line costs that line alone.
 */
#include "host/sources/input_bindings.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "framework/catalogue.h"
#include "host/catalogue/gauge_info.h"
#include "host/core/parse.h"
#include "host/core/text.h"

namespace panelhost {

namespace {

// An empty string is not hex, which lets callers pass the result straight to std::stoul. The
// lambda takes unsigned char because std::isxdigit is undefined for negative char values.
bool isHex(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// "2341:8036" or "2341:8036:Arduino Leonardo"
bool idsForm(const std::string& word, DeviceMatch& d) {
    // The length test comes first so that word[4] and both four-digit slices exist. On a false
    // return d is untouched, and deviceSpec can still take the whole word as a name.
    if (word.size() < 9 || word[4] != ':' || !isHex(word.substr(0, 4)) || !isHex(word.substr(5, 4))) return false;
    // Position 9 must end the product id: "2341:80361" is refused here and becomes a plain device
    // name instead.
    if (word.size() > 9 && word[9] != ':') return false;
    d.vendor = static_cast<std::uint16_t>(std::stoul(word.substr(0, 4), nullptr, 16));
    d.product = static_cast<std::uint16_t>(std::stoul(word.substr(5, 4), nullptr, 16));
    if (word.size() > 10) d.name = word.substr(10);
    return true;
}

// Picks the form by shape: a leading '/' makes a path, four hex digits twice with a colon make USB
// ids, and what remains is a device name. The empty word, which "" in quotes can produce, is
// refused before word[0] is looked at.
DeviceMatch deviceSpec(const std::string& word) {
    DeviceMatch d;
    d.text = word;
    if (word.empty()) bad("an empty device");
    if (word[0] == '/')
        d.path = word;
    else if (!idsForm(word, d))
        d.name = word;
    return d;
}

// Puts field names into one form for comparison: "COM MHz", "com_mhz" and "com-mhz" all become
// "com-mhz".
std::string lowerDashed(const std::string& s) {
    std::string out = lower(s);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == ' ' || c == '_'; }, '-');
    return out;
}

// max is inclusive, since KEY_MAX, REL_MAX and ABS_MAX are themselves the highest codes. The upper
// bound also lets control() narrow the result to 16 bits without loss.
int codeNumber(const std::string& text, int max) {
    const auto n = wholeNumber(text);
    if (!n || *n < 0 || *n > max) bad("bad code " + quote(text));
    return int(*n);
}

// Splits at the first colon: what precedes it names the control, what follows is the range, or for
// the bare KEY, REL and ABS forms the code number and then the range. "ABS_Z:0..100" gives the
// name ABS_Z and the range 0..100.
InputControl control(const std::string& word) {
    InputControl c;
    std::string name = word, range;
    if (const auto colon = word.find(':'); colon != std::string::npos) {
        name = word.substr(0, colon);
        range = word.substr(colon + 1);
    }
    unsigned type = 0;
    // Stays at -1 unless a branch below finds a code, so an unknown name and a name of another
    // event type end in the same message.
    int code = -1;
    // KEY:0x2ff, REL:9, ABS:3 for codes with no name.
    if (name == "KEY" || name == "REL" || name == "ABS") {
        type = name == "KEY" ? EV_KEY : name == "REL" ? EV_REL : EV_ABS;
        // For "ABS:3:0..5" range holds "3:0..5": the number is "3" and the range left over is
        // "0..5". With "KEY:5" nothing follows the number, so the range becomes empty.
        const std::string number = range.substr(0, range.find(':'));
        code = codeNumber(number, type == EV_KEY ? KEY_MAX : type == EV_REL ? REL_MAX : ABS_MAX);
        range = range.size() > number.size() ? range.substr(number.size() + 1) : std::string();
    } else {
        // libevdev knows names of other types too, such as switches or LEDs. Those are not taken,
        // because InputControl has no kind for them.
        const int t = libevdev_event_type_from_code_name(name.c_str());
        if (t == EV_KEY || t == EV_REL || t == EV_ABS) {
            type = unsigned(t);
            code = libevdev_event_code_from_code_name(name.c_str());
        }
    }
    if (code < 0)
        bad("unknown control " + quote(word) +
            "; name a key or button (KEY_A, BTN_TRIGGER), a relative axis (REL_DIAL) or an absolute axis's range "
            "(ABS_HAT0X:-1, ABS_Z:0..100)");
    c.code = static_cast<std::uint16_t>(code);
    c.kind = type == EV_KEY   ? InputControl::Kind::Key
             : type == EV_REL ? InputControl::Kind::Relative
                              : InputControl::Kind::Absolute;
    // Keys and relative axes return here with low and high at 0; a range on them is an error
    // rather than silently ignored.
    if (c.kind != InputControl::Kind::Absolute) {
        if (!range.empty()) bad(quote(word) + ": only an absolute axis takes a range");
        return c;
    }
    if (range.empty()) bad(quote(word) + ": an absolute axis needs the range that presses it (" + name + ":LOW..HIGH)");
    // A single value is a range of one: "-1" has no "..", so lo and hi are both "-1". "0..100"
    // gives 0 and 100.
    const auto dots = range.find("..");
    const std::string lo = range.substr(0, dots), hi = dots == std::string::npos ? lo : range.substr(dots + 2);
    // Checking the lower limit on l and the upper on h is enough: with l not above h, both fit an
    // int.
    const auto l = wholeNumber(lo), h = wholeNumber(hi);
    if (!l || !h || *l < INT32_MIN || *h > INT32_MAX || *l > *h)
        bad(quote(word) + ": the range is LOW..HIGH, whole numbers, LOW not above HIGH");
    c.low = int(*l);
    c.high = int(*h);
    return c;
}

}  // namespace

// A quote mark switches quoting on or off wherever it stands and does not end the word, so
// 2341:8036:"Arduino Leonardo" comes out as the single word 2341:8036:Arduino Leonardo.
std::optional<std::vector<std::string>> inputWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char ch : text) {
        if (ch == '"') {
            quoted = !quoted;
            // Marks a word as begun even if nothing stands between the quotes, so "" yields an
            // empty word instead of vanishing.
            inWord = true;
        } else if (!quoted && (ch == ' ' || ch == '\t')) {
            // Moves the word out and leaves an empty one for the next. The inWord test keeps a run
            // of blanks from adding empty words.
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(word);
    return words;
}

std::string controlText(const InputControl& c) {
    const unsigned type = c.kind == InputControl::Kind::Key        ? EV_KEY
                          : c.kind == InputControl::Kind::Relative ? EV_REL
                                                                   : EV_ABS;
    std::string out;
    // libevdev returns null for a code with no name; the type and hex number then stand in, in the
    // form control() reads.
    if (const char* name = libevdev_event_code_get_name(type, c.code)) {
        out = name;
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s:0x%x",
                      type == EV_KEY   ? "KEY"
                      : type == EV_REL ? "REL"
                                       : "ABS",
                      unsigned(c.code));
        out = buf;
    }
    if (c.kind == InputControl::Kind::Absolute)
        out += ":" + std::to_string(c.low) + (c.low == c.high ? "" : ".." + std::to_string(c.high));
    return out;
}

std::string deviceText(const DeviceMatch& d) {
    std::string out;
    if (!d.path.empty()) {
        out = d.path;
    } else {
        // The ids are written as four hex digits each, padded with zeros, because idsForm expects
        // exactly that width.
        if (d.vendor && d.product) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04x:%04x", unsigned(*d.vendor), unsigned(*d.product));
            out = buf;
            if (!d.name.empty()) out += ":";
        }
        out += d.name;
    }
    // An empty text also counts as not plain and is written as a pair of quotes.
    const bool plain = !out.empty() && out.find_first_of(" \t\"#;=") == std::string::npos;
    if (plain) return out;
    // The name goes in quotes; a quote or '#' cannot be written in the file.
    std::string q;
    for (char ch : out)
        if (ch != '"' && ch != '#') q += ch;
    return '"' + q + '"';
}

// Works line by line, in file order. A device NAME must therefore be declared above the bindings
// that use it; before that, the same word is read as the device's own name.
InputBindings parseInputBindings(const PanelLayout& layout, const InputReport& report) {
    InputBindings out;
    std::vector<std::pair<std::string, size_t>> names;  // device NAME -> index
    // Finds a device by what it is matched on (path, name, ids) and adds it if it is new. Two
    // lines that name the same device share one entry, which keeps the text and line of the first.
    auto deviceIndex = [&](const DeviceMatch& d) {
        for (size_t i = 0; i < out.devices.size(); ++i)
            if (out.devices[i].path == d.path && out.devices[i].name == d.name && out.devices[i].vendor == d.vendor &&
                out.devices[i].product == d.product)
                return i;
        out.devices.push_back(d);
        return out.devices.size() - 1;
    };
    for (const PanelInputLine& l : layout.inputs) {
        try {
            const auto eq = l.text.find('=');
            if (eq == std::string::npos)
                bad("missing '=' in " + quote(l.text) + "; a binding is DEVICE CONTROL = ACTION");
            const auto left = inputWords(l.text.substr(0, eq)), right = inputWords(l.text.substr(eq + 1));
            if (!left || !right) bad("a quote is not closed in " + quote(l.text));
            std::vector<std::string> action = *right;
            // The trailing "grab" belongs to the device, not the action, so it is taken off before
            // the action is checked. "= grab" alone then has no action left and is refused.
            const bool grab = !action.empty() && action.back() == "grab";
            if (grab) action.pop_back();
            if (action.empty()) bad("no action after '='");
            if (!left->empty() && left->front() == "device") {
                if (left->size() != 2) bad("a device line is: device NAME = DEVICE [grab]");
                if (action.size() != 1)
                    bad("device " + quote((*left)[1]) + ": give one device (quote a name with blanks)");
                const std::string& name = (*left)[1];
                if (std::any_of(names.begin(), names.end(), [&](const auto& n) { return n.first == name; }))
                    bad("device " + quote(name) + " is named already");
                DeviceMatch d = deviceSpec(action[0]);
                d.line = l.line;
                const size_t i = deviceIndex(d);
                // One line with grab is enough for the shared device; a later line without it does
                // not take it back.
                out.devices[i].grab = out.devices[i].grab || grab;
                names.emplace_back(name, i);
                continue;
            }
            if (left->size() < 2 || left->size() > 3 || (left->size() == 3 && (*left)[2] != "switch"))
                bad("a binding is DEVICE CONTROL [switch] = ACTION, not " +
                    quote(l.text.substr(0, l.text.find_last_not_of(" \t", eq - 1) + 1)));
            InputBinding b;
            b.line = l.line;
            b.control = control((*left)[1]);
            b.control.holds = left->size() == 3;
            if (b.control.holds && b.control.kind == InputControl::Kind::Relative)
                bad("a relative axis (" + controlText(b.control) + ") is no switch");
            // Declared names are looked up first, so a declared name wins over a device that
            // reports the same word as its name.
            const auto named =
                std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == (*left)[0]; });
            if (named != names.end()) {
                b.device = named->second;
            } else {
                DeviceMatch d = deviceSpec((*left)[0]);
                d.line = l.line;
                b.device = deviceIndex(d);
            }
            out.devices[b.device].grab = out.devices[b.device].grab || grab;
            // A quoted word keeps its quotes, so that "COM MHz" stays one word.
            for (size_t i = 0; i < action.size(); ++i) {
                const bool blanks = action[i].find_first_of(" \t") != std::string::npos;
                // Puts the words back into one text that resolveAction splits again: the words
                // step, COM MHz and down become step "COM MHz" down.
                b.action += (i ? " " : "") + (blanks ? '"' + action[i] + '"' : action[i]);
            }
            // The last step for a line, so one that fails above adds no binding.
            out.bindings.push_back(std::move(b));
        } catch (const std::invalid_argument& e) {
            if (report) report(layout.file + ": line " + std::to_string(l.line) + ": " + e.what() + "; left out");
        }
    }
    // A device no binding reads is not opened.
    std::vector<size_t> used(out.devices.size(), 0);
    for (const InputBinding& b : out.bindings) used[b.device] = 1;
    // New index of each kept device. With devices A, B and C and B unused, it holds 0, 1, 1: A
    // stays 0 and C moves from 2 to 1. B's entry is not read, as no binding refers to it.
    std::vector<size_t> renumber(out.devices.size());
    std::vector<DeviceMatch> kept;
    for (size_t i = 0; i < out.devices.size(); ++i) {
        renumber[i] = kept.size();
        if (used[i]) kept.push_back(out.devices[i]);
    }
    for (InputBinding& b : out.bindings) b.device = renumber[b.device];
    out.devices = std::move(kept);
    return out;
}

namespace {

// A point of gauge i's area k that a click takes to that area: the first
// child in list order that holds a point wins it.
std::optional<std::pair<int, int>> pointOf(const LoadedGauge& host, size_t k) {
    // Tries the centre of the area first. If another area listed earlier covers it, the pixels are
    // scanned row by row from the top left for one that reaches area k. Nothing is returned when
    // the area is wholly covered.
    const auto& areas = host.mouseAreas();
    const MouseArea& a = areas[k];
    auto wins = [&](int x, int y) {
        for (size_t j = 0; j < areas.size(); ++j)
            if (!areas[j].isParent() && areas[j].contains(x, y)) return j == k;
        return false;
    };
    const int cx = a.x + a.width / 2, cy = a.y + a.height / 2;
    if (wins(cx, cy)) return std::pair{cx, cy};
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x)
            if (wins(x, y)) return std::pair{x, y};
    return std::nullopt;
}

// What panel.find matches comes first, then the loaded gauge's own name, where the first gauge in
// panel order wins. Gives -1 if neither fits.
int gaugeNamed(const Panel& panel, const std::string& name) {
    const int i = panel.find(name);
    if (i >= 0) return i;
    for (size_t g = 0; g < panel.size(); ++g)
        if (panel.gauge(g).gauge().name == name) return int(g);
    return -1;
}

// Accepts a catalogue name or a number from 1 to 0xFFFFFFFF. Zero is refused.
std::uint32_t eventNamed(const std::string& word) {
    for (const jetpanel::EventInfo& e : jetpanel::eventCatalogue)
        if (word == e.name) return e.number;
    const auto n = wholeNumber(word);
    if (n && *n > 0 && *n <= 0xFFFFFFFFll) return std::uint32_t(*n);
    bad("unknown event " + quote(word));
}

// Builds the click that makes the gauge send the event. Several areas may send it; the first in
// list order with a reachable point is used, and wholly covered ones are passed over.
PanelInput clickOn(const Panel& panel, int gauge, std::uint32_t event, const std::string& origin) {
    const LoadedGauge& host = panel.gauge(size_t(gauge));
    const auto& areas = host.mouseAreas();
    for (size_t k = 0; k < areas.size(); ++k)
        if (!areas[k].isParent() && areas[k].rect->event == event)
            if (const auto p = pointOf(host, k)) {
                PanelInput in;
                in.gauge = panel.layout().gauges[size_t(gauge)].module;
                in.x = p->first;
                in.y = p->second;
                in.origin = origin;
                return in;
            }
    bad(quote(panel.layout().gauges[size_t(gauge)].module) + " has no click area that sends " +
        jetpanel::eventName(event, "that event"));
}

}  // namespace

// Fills press and release by verb, then applies the rules that depend on the control. An error
// anywhere gives a report and no action, so a half-built one does not get out.
std::optional<InputAction> resolveAction(const InputBinding& b, const Panel& panel, const InputReport& report) {
    const std::string origin = panel.layout().file + ": line " + std::to_string(b.line);
    try {
        const auto parsed = inputWords(b.action);
        const std::vector<std::string> w = parsed ? *parsed : std::vector<std::string>{};
        if (w.empty()) bad("no action");
        const std::string& verb = w[0];
        InputAction a;
        // Set by the actions whose release undoes or changes what the press did: window ID shown,
        // event with a release value, and fail.
        bool twoStates = false;
        if (verb == "step") {
            if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "up" && w[2] != "down"))
                bad("step is: step FIELD [up|down]");
            const TunableRef* found = nullptr;
            std::string names;
            for (const TunableRef& t : tunableFields()) {
                // Names are gathered while searching, so that the message for an unknown field can
                // list them all.
                names += (names.empty() ? "" : ", ") + lowerDashed(t.field->name);
                if (lowerDashed(t.field->name) == lowerDashed(w[1])) found = &t;
            }
            if (!found) bad("no tunable field " + quote(w[1]) + "; the fields are " + names);
            // The field list is not tied to this panel, so the gauge that holds the field may be
            // absent here.
            const int gauge = gaugeNamed(panel, found->gauge->module);
            if (gauge < 0) bad("the panel has no " + std::string(found->gauge->module) + " for " + w[1]);
            const jetpanel::TunableField& f = *found->field;
            std::vector<PanelInput> up{clickOn(panel, gauge, f.up, origin)}, down;
            if (f.down) {
                down.push_back(clickOn(panel, gauge, f.down, origin));
            } else {
                // A digit wheel that only steps up goes down the rest of the way round.
                for (int i = 0; i < f.wheel.high - f.wheel.low; ++i) down.push_back(up.front());
            }
            const bool reversed = w.size() == 3 && w[2] == "down";
            // After the swap "up" holds the direction that was asked for. On a dial, "down" thus
            // reverses the sense of rotation.
            if (reversed) std::swap(up, down);
            // A relative axis needs both directions, with release standing for a negative step. A
            // key or an axis range gets one direction, on press.
            if (b.control.kind == InputControl::Kind::Relative) {
                a.press = up;
                a.release = down;
                a.stepped = true;
            } else {
                a.press = up;
            }
            a.repeats = true;
        } else if (verb == "click") {
            if (w.size() != 3) bad("click is: click GAUGE EVENT, or click GAUGE X,Y (its background pixels)");
            const int gauge = gaugeNamed(panel, w[1]);
            if (gauge < 0) bad("no gauge " + quote(w[1]) + " on the panel");
            // A comma selects the pixel form. It is checked for range but not against the click
            // areas, unlike the event form, which must find one.
            if (const auto comma = w[2].find(','); comma != std::string::npos) {
                const auto x = wholeNumber(w[2].substr(0, comma)), y = wholeNumber(w[2].substr(comma + 1));
                if (!x || !y || *x < 0 || *y < 0 || *x > 65535 || *y > 65535) bad("bad pixels " + quote(w[2]));
                PanelInput in;
                in.gauge = panel.layout().gauges[size_t(gauge)].module;
                in.x = int(*x);
                in.y = int(*y);
                in.origin = origin;
                a.press.push_back(in);
            } else {
                a.press.push_back(clickOn(panel, gauge, eventNamed(w[2]), origin));
            }
        } else if (verb == "window") {
            if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "shown"))
                bad("window is: window ID, or window ID shown (shown while the control is on)");
            const auto id = wholeNumber(w[1]);
            if (!id || *id < 1 || *id > 0xFFFFFFFFll) bad("bad window id " + quote(w[1]));
            bool declared = false;
            // The id must belong to a [window] section of the panel file, so a mistyped number is
            // reported at once.
            for (const PanelWindow& pw : panel.layout().windows) declared = declared || pw.id == std::uint32_t(*id);
            if (!declared) bad("no [window] has id " + w[1]);
            PanelInput in;
            in.kind = PanelInput::Kind::Window;
            in.window = std::uint32_t(*id);
            in.origin = origin;
            // With "shown" the same input is stored twice, true for press and false for release.
            // Without it there is a press alone, and shown keeps its default.
            if (w.size() == 3) {
                twoStates = true;
                in.shown = true;
                a.press.push_back(in);
                in.shown = false;
                a.release.push_back(in);
            } else {
                a.press.push_back(in);
            }
        } else if (verb == "event") {
            if (w.size() < 2 || w.size() > 4) bad("event is: event EVENT [VALUE [VALUE_ON_RELEASE]]");
            PanelInput in;
            in.kind = PanelInput::Kind::Event;
            in.event = eventNamed(w[1]);
            in.origin = origin;
            auto value = [&](const std::string& t) {
                const auto v = wholeNumber(t);
                // The range covers signed and unsigned 32-bit values: -1 is accepted and passed on
                // as 0xFFFFFFFF.
                if (!v || *v < INT32_MIN || *v > 0xFFFFFFFFll) bad("bad event value " + quote(t));
                return static_cast<std::uint32_t>(*v);
            };
            if (w.size() > 2) in.value = value(w[2]);
            a.press.push_back(in);
            if (w.size() == 4) {
                twoStates = true;
                // Reuses the input already copied into press, so the release differs in its value
                // alone.
                in.value = value(w[3]);
                a.release.push_back(in);
            }
        } else if (verb == "fail") {
            if (w.size() != 2) bad("fail is: fail SYSTEM (failed while the control is on)");
            const SystemInfo* s = findSystem(w[1]);
            if (!s) {
                std::string names;
                for (const SystemInfo& x : systems()) names += (names.empty() ? "" : ", ") + std::string(x.name);
                bad("no system " + quote(w[1]) + "; the systems are " + names);
            }
            PanelInput in;
            in.kind = PanelInput::Kind::Failure;
            in.system = s->key;
            in.failed = true;
            in.origin = origin;
            a.press.push_back(in);
            in.failed = false;
            a.release.push_back(in);
            twoStates = true;
        } else {
            bad("unknown action " + quote(verb) + "; the actions are step, click, window, event and fail");
        }
        // Tested after the verb is read, because whether an action has two states depends on its
        // words: "window 300" suits a dial, "window 300 shown" does not.
        if (b.control.kind == InputControl::Kind::Relative && twoStates)
            bad("a relative axis has no on and off: bind a button or an axis's range to " + verb);
        // A toggle switch does a one-state action on each throw.
        if (b.control.holds && !twoStates && !a.stepped) a.release = a.press;
        a.states = twoStates;
        return a;
    } catch (const std::invalid_argument& e) {
        if (report) report(origin + ": " + e.what() + "; left out");
        return std::nullopt;
    }
}

BoundInputs bindPanelInputs(const Panel& panel, const InputReport& report) {
    std::vector<std::pair<long, std::string>> bad;
    const std::string prefix = panel.layout().file + ": line ";
    // Holds messages back instead of passing them on, since parsing reports its bad lines before
    // resolving reports any. The line number is read back from behind the "FILE: line " prefix; a
    // message without that prefix gets 0 and sorts first.
    const InputReport collect = [&](const std::string& line) {
        bad.emplace_back(line.rfind(prefix, 0) == 0 ? std::strtol(line.c_str() + prefix.size(), nullptr, 10) : 0, line);
    };
    const InputBindings parsed = parseInputBindings(panel.layout(), collect);
    // Has a slot for each parsed device, so b.device can index it directly, even for devices whose
    // bindings all fail to resolve.
    std::vector<std::vector<std::pair<InputControl, InputAction>>> bound(parsed.devices.size());
    BoundInputs out;
    for (const InputBinding& b : parsed.bindings)
        if (auto action = resolveAction(b, panel, collect)) {
            bound[b.device].emplace_back(b.control, std::move(*action));
            ++out.count;
        }
    std::stable_sort(bad.begin(), bad.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (report)
        for (const auto& [line, text] : bad) report(text);
    // Devices and their bindings are added together, which keeps the two lists parallel:
    // out.bindings[i] belongs to out.devices[i].
    for (size_t i = 0; i < parsed.devices.size(); ++i)
        if (!bound[i].empty()) {
            out.devices.push_back(parsed.devices[i]);
            out.bindings.push_back(std::move(bound[i]));
        }
    return out;
}

}  // namespace panelhost
