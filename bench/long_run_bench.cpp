// A long run with the automatic trim moving: the trim's gauge in its AUT
// mode with an input sends an event every update, for as long as the run
// goes. Two simulated hours over panels/jetpanel.ini through the pipeline
// (unpaced; no sink draws): the events the aircraft keeps, and the growth
// of the process's resident memory from the first ten minutes to the end.
// Memory must stay flat: nothing is kept per update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "gauges/systems/autotrim/geometry.h"
#include "host/pipeline/pipeline.h"

using namespace panelhost;

namespace {

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Switches the trim to AUT at the start and holds a trim input.
struct TrimMoving : Source {
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override {
        aircraft.variables().set(jetpanel::TOK_AUTO_TRIM_INPUT, 50);
        if (time == 0) {
            PanelInput toggle;
            toggle.gauge = "norv";
            toggle.x = autotrim::kToggleArea.x + 5;
            toggle.y = autotrim::kToggleArea.y + 5;
            toggle.origin = "the benchmark";
            inputs.push_back(toggle);
        }
    }
    std::optional<double> duration() const override { return 2 * 3600.0; }
};

// Samples the aircraft's kept events and the memory at each frame.
struct Watch : Sink {
    bool wantsCalls() const override { return false; }
    void frame(const Frame& f) override {
        kept = std::max(kept, f.aircraft.sent().size());
        sent = f.aircraft.sentTotal();
        if (f.update == updateAt(600)) early = residentKib();
    }
    size_t kept = 0;
    std::uint64_t sent = 0;
    long early = 0;
};

void LongRun(benchmark::State& state) {
    for (auto _ : state) {
        Aircraft aircraft;
        Panel panel(
            loadPanel(JETPANEL_SOURCE_DIR "/panels/jetpanel.ini"), aircraft, JETPANEL_MODULE_DIR,
            [](const std::string&) {}, true);
        TrimMoving source;
        Pipeline pipeline(source, aircraft, panel);
        Watch watch;
        pipeline.addSink(watch);
        pipeline.run();
        state.counters["events_sent"] = double(watch.sent);
        state.counters["events_kept_max"] = double(watch.kept);
        state.counters["rss_growth_kib"] = double(residentKib() - watch.early);
        state.SetIterationTime(1);
    }
}

}  // namespace

BENCHMARK(LongRun)->Name("long run, trim moving")->Iterations(1)->UseManualTime();
