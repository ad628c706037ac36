// probe scripts run against the all-kinds fixture gauge: every command with
// every kind of argument. Every fault is HostError; the JSON of every show
// is valid. One host serves every input (loading one takes longer than
// most scripts run); after each input it is brought back to its state
// after loading: killed, variables and selection cleared, records taken.
// The fixture keeps no state of its own, so each input runs as if alone.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/support.h"
#include "host/cli/probe.h"
#include "host/json/json.h"

namespace {

// Update counts beyond 9 only make an input slow.
bool slow(const std::string& script) {
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string command, count;
        if (words >> command >> count && command == "update" && count.size() > 1) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace panelhost;
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (slow(script)) return 0;
    // Never unloaded: the fuzzer's coverage counters live in the library.
    static LoadedGauge& host = *new LoadedGauge(fuzz_support::fixturePath("elements"));
    std::istringstream in(script);
    std::ostringstream out;
    try {
        runProbe(host, in, out);
    } catch (const HostError& e) {
        if (std::string(e.what()).find('\n') != std::string::npos) __builtin_trap();
    }
    std::istringstream shows(out.str());
    for (std::string line; std::getline(shows, line);)
        if (!Json::accept(line)) __builtin_trap();
    try {
        if (host.elementsInstalled() || host.mouseRegistered()) host.kill();
    } catch (const HostError&) {
    }
    host.variables() = VariableStore{};
    host.select(0);
    host.takeCalls();
    host.takeEvents();
    host.takeWindows();
    host.takeViolations();
    host.takeOmitted();
    return 0;
}
