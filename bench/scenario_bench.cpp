// A long recording's keyframe lookup: one track of 1.28 million keyframes
// (an hour at 18 a second, twenty times over), its value found late in the
// run against early in it. The lookup goes by halves, so the late row's
// ratio to the early one stays near 1 rather than growing with the time.
#include <benchmark/benchmark.h>

#include "host/sources/source.h"

using namespace panelhost;

namespace {

const Track& longTrack() {
    static const Track t = [] {
        Track track{0x0B, Interpolation::Linear, {}};
        constexpr int kKeys = 1280000;
        track.keys.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i)
            track.keys.push_back({i * (3600.0 / kKeys), doubleValue(double(i % 400)), i + 1});
        return track;
    }();
    return t;
}

void Lookup(benchmark::State& state) {
    const double at = double(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ScenarioSource::valueAt(longTrack(), at));
}

}  // namespace

BENCHMARK(Lookup)->Name("keyframe lookup at 1 s")->Arg(1);
BENCHMARK(Lookup)->Name("keyframe lookup at 3599 s")->Arg(3599);
BENCHMARK_MAIN();
