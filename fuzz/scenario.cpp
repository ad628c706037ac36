// Scenario files: parsed, never played. Every fault is one HostError line
// with the file's bad bytes quoted; a scenario that parses keeps every time
// within the longest run, its keyframes and inputs in time order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/error.h"
#include "host/core/limits.h"
#include "host/sources/source.h"

namespace {

// Printable ASCII only: what a message quotes is escaped.
bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool runTime(double t) { return panelhost::runTimeFault(t).empty(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const Scenario s = parseScenario(in, "fuzz.flight");
        if (!runTime(s.duration)) __builtin_trap();
        for (const Track& t : s.tracks) {
            for (size_t k = 0; k < t.keys.size(); ++k) {
                if (!runTime(t.keys[k].time)) __builtin_trap();
                if (k && t.keys[k].time < t.keys[k - 1].time) __builtin_trap();
            }
            // What the source writes between keyframes is finite.
            if (t.interpolation != Interpolation::Step && !t.keys.empty()) {
                const double span = t.keys.back().time - t.keys.front().time;
                for (int i = 0; i <= 4; ++i) {
                    const auto v = ScenarioSource::valueAt(t, t.keys.front().time + span * i / 4);
                    if (v && !std::isfinite(v->number)) __builtin_trap();
                }
            }
        }
        for (size_t i = 0; i < s.inputs.size(); ++i) {
            if (!runTime(s.inputs[i].time)) __builtin_trap();
            if (i && s.inputs[i].time < s.inputs[i - 1].time) __builtin_trap();
        }
    } catch (const HostError& e) {
        if (!printable(e.what())) __builtin_trap();
    }
    return 0;
}
