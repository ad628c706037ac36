/*
 * Runs one scenario into a single output. Conflicting options are refused first and live serving
 * branches off early; otherwise source, aircraft, panel and pipeline are joined to one sink and
 * run to the asked time or the scenario's end. An interrupt only asks the pipeline to stop, which
 * ends the run with 130.
 */
#include "host/run_command.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "host/live_server.h"
#include "host/render.h"
#include "host/sinks.h"

namespace panelhost {

namespace {

std::atomic<Pipeline*> g_running{nullptr};

extern "C" void onInterrupt(int) {
    if (Pipeline* p = g_running.load()) p->requestStop();
}

void logLine(const std::string& line) { std::cerr << "panelhost: " << line << "\n"; }

}  // namespace

int runScenario(const RunOptions& o) {
    // Declared first so that it is destroyed last, after the sink and any renderer it owns; the
    // caches must outlive those.
    struct Release {
        ~Release() { releaseRenderCaches(); }
    } release;
    const int sinks = !o.png.empty() + o.json + !o.video.empty() + !o.serve.empty();
    if (sinks != 1) throw HostError("run needs exactly one of -o FILE.png, --json, --video FILE or --serve PORT");
    if (!o.serve.empty()) {
        if (o.at) throw HostError("--serve plays the scenario live; --at does not go with it");
        return serveScenario(o.panel, o.scenario, o.modules, o.serve);
    }
    if ((!o.png.empty() || o.json) && !o.at) throw HostError("run needs --at SECONDS with -o or --json");
    if (!o.video.empty() && o.at) throw HostError("--video takes the whole scenario; --at does not go with it");
    checkScale(o.scale);

    ScenarioSource source(loadScenario(o.scenario));
    const double duration = *source.duration();
    // The slack admits rounding just past the end: for a duration of 10, 10.0000000005 passes and
    // 10.1 throws.
    if (o.at && (*o.at < 0 || *o.at > duration + 1e-9)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "--at %g is outside the scenario, which runs from 0 to %g seconds", *o.at,
                      duration);
        throw HostError(o.scenario + ": " + buf);
    }
    Aircraft aircraft(logLine);
    Panel panel(loadPanel(o.panel), aircraft, o.modules, logLine);
    Pipeline pipeline(source, aircraft, panel, logLine);

    std::unique_ptr<Sink> sink;
    if (o.json)
        sink = std::make_unique<JsonSink>(std::cout, *o.at);
    else if (!o.png.empty())
        sink = std::make_unique<PngSink>(o.png, *o.at, o.scale);
    else
        sink = std::make_unique<VideoSink>(o.video, o.scale, &std::cerr);
    pipeline.addSink(*sink);

    // Set before the handler is installed and cleared after the old one is restored, on both ways
    // out, because the pipeline dies with this function.
    g_running.store(&pipeline);
    auto previous = std::signal(SIGINT, onInterrupt);
    Pipeline::Outcome outcome;
    try {
        outcome = pipeline.run(o.at ? o.at : std::optional(duration));
    } catch (...) {
        std::signal(SIGINT, previous);
        g_running.store(nullptr);
        throw;
    }
    std::signal(SIGINT, previous);
    g_running.store(nullptr);
    if (outcome == Pipeline::Outcome::Stopped) {
        std::cerr << "panelhost: stopped; nothing was written\n";
        // The shell convention for an interrupt: 128 plus SIGINT's 2.
        return 130;
    }
    return 0;
}

}  // namespace panelhost
