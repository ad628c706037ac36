// What a frame of the whole panel costs while the demo flight moves every
// needle: a plain copy of its pixels (the limit), the full repaint, the
// renderer that draws only what changed, the update alone, larger scales
// and several panels. scripts/bench.sh runs it and prints the table.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/pipeline/pipeline.h"
#include "host/render/render.h"

using namespace panelhost;

namespace {

// The demo flight on the whole panel, one update per step, starting over
// at the end of the flight.
struct Flight {
    Flight() : scenario(loadScenario(JETPANEL_SOURCE_DIR "/panels/demo-flight.flight")) {
        panel = std::make_unique<Panel>(
            loadPanel(JETPANEL_SOURCE_DIR "/panels/jetpanel.ini"), aircraft, JETPANEL_MODULE_DIR,
            [](const std::string&) {}, true);
        panel->recordCalls(false);
        restart();
    }
    void restart() {
        source = std::make_unique<ScenarioSource>(scenario);
        n = 0;
    }
    void step() {
        const double time = double(n) / kUpdatesPerSecond;
        if (time > scenario.duration) {
            restart();
            return step();
        }
        inputs.clear();
        source->feed(time, aircraft, inputs);
        for (const PanelInput& in : inputs) panel->apply(in);
        aircraft.update();
        panel->update();
        ++n;
    }
    Scenario scenario;
    Aircraft aircraft;
    std::unique_ptr<Panel> panel;
    std::unique_ptr<ScenarioSource> source;
    std::vector<PanelInput> inputs;
    std::int64_t n = 0;
};

Flight& flight() {
    static Flight f;
    return f;
}

void report(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["gauges"] = double(flight().panel->size());
}

Surface panelImage(double scale) {
    const PanelLayout& l = flight().panel->layout();
    return newImage(scaledSide(l.width, scale), scaledSide(l.height, scale));
}

// 1. The limit: one copy of the whole frame.
void Memcpy(benchmark::State& state) {
    Surface from = panelImage(1), to = panelImage(1);
    const size_t bytes =
        size_t(cairo_image_surface_get_stride(from.get())) * cairo_image_surface_get_height(from.get());
    for (auto _ : state) {
        std::memcpy(cairo_image_surface_get_data(to.get()), cairo_image_surface_get_data(from.get()), bytes);
        benchmark::ClobberMemory();
    }
    report(state);
}

// 2. The baseline: an update and every element repainted.
void FullRepaint(benchmark::State& state) {
    Flight& f = flight();
    PanelRenderer renderer(*f.panel);
    Surface image = panelImage(1);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(image.get()), cairo_destroy);
    for (auto _ : state) {
        f.step();
        renderer.draw(cr.get(), 1.0);
        cairo_surface_flush(image.get());
    }
    report(state);
}

// 3 and 5. An update and the renderer bringing its frames up to date: at
// scale, for panels frames (each a renderer of its own over the one
// panel: a module is loaded once per process, so the panels share gauges).
void Frames(benchmark::State& state) {
    Flight& f = flight();
    const double scale = double(state.range(0));
    std::vector<std::unique_ptr<PanelRenderer>> renderers;
    for (int i = 0; i < state.range(1); ++i) renderers.push_back(std::make_unique<PanelRenderer>(*f.panel, scale));
    for (auto _ : state) {
        f.step();
        for (auto& r : renderers) benchmark::DoNotOptimize(r->frame());
    }
    report(state);
}

// 4. The update alone: the source, the aircraft and every gauge's update.
void Update(benchmark::State& state) {
    Flight& f = flight();
    for (auto _ : state) f.step();
    report(state);
}

}  // namespace

BENCHMARK(Memcpy)->Name("1 memcpy of the frame");
BENCHMARK(FullRepaint)->Name("2 full repaint + update");
BENCHMARK(Frames)->Name("3 renderer: update + draw")->Args({1, 1});
BENCHMARK(Update)->Name("4 update alone");
BENCHMARK(Frames)->Name("5 renderer at scale 2")->Args({2, 1});
BENCHMARK(Frames)->Name("5 renderer at scale 4")->Args({4, 1});
BENCHMARK(Frames)->Name("5 renderer, 4 panels")->Args({1, 4});
BENCHMARK(Frames)->Name("5 renderer, 16 panels")->Args({1, 16});

BENCHMARK_MAIN();
