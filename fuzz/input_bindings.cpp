// The panel file's [inputs] lines, and a device's input_event records: every
// bad line is one message naming its line, and no record makes the decoder
// send more than its bound of inputs.
#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/sources/input_bindings.h"
#include "host/sources/input_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    const std::string text(reinterpret_cast<const char*>(data), size);
    PanelLayout layout;
    layout.file = "fuzz.ini";
    int line = 0;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        layout.inputs.push_back({++line, text.substr(at, end - at)});
        at = end + 1;
    }
    const InputBindings b = parseInputBindings(layout, [](const std::string& m) {
        if (m.find('\n') != std::string::npos || m.rfind("fuzz.ini: line ", 0) != 0) __builtin_trap();
    });
    for (const InputBinding& x : b.bindings) {
        if (x.device >= b.devices.size()) __builtin_trap();
        (void)controlText(x.control);
    }
    for (const DeviceMatch& d : b.devices) (void)deviceText(d);

    // The same bytes as a device's records, through each kind of control.
    PanelInput in;
    InputAction step;
    step.press = {in};
    step.release = {in, in};
    step.stepped = true;
    step.repeats = true;
    std::vector<InputDecoder::Bound> bound;
    for (const InputBinding& x : b.bindings) bound.push_back({x.control, step});
    bound.push_back({{InputControl::Kind::Relative, REL_DIAL}, step});
    bound.push_back({{InputControl::Kind::Absolute, ABS_HAT0X, -1, -1, true}, step});
    size_t pushed = 0;
    InputDecoder decoder(bound, [&](PanelInput) { ++pushed; });
    for (size_t at = 0; at + sizeof(input_event) <= size; at += sizeof(input_event)) {
        input_event ev;
        std::memcpy(&ev, data + at, sizeof ev);
        const size_t before = pushed;
        decoder.take(ev);
        // A detent count is held to 64 a record; two inputs each at most.
        if (pushed - before > bound.size() * InputDecoder::kMostDetents * 2) __builtin_trap();
    }
    return 0;
}
