#include "host/cli/run_command.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "host/sinks/flightgear_sink.h"
#include "host/sources/flightgear_source.h"
#include "host/sinks/live_server.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/sinks.h"
#include "host/core/text.h"

namespace panelhost {

namespace {

std::atomic<Pipeline*> g_running{nullptr};

extern "C" void onInterrupt(int) {
    if (Pipeline* p = g_running.load()) p->requestStop();
}

void logLine(const std::string& line) { std::cerr << "panelhost: " << line << "\n"; }

}  // namespace

int runScenario(const RunOptions& o) {
    struct Release {
        ~Release() { releaseRenderCaches(); }
    } release;
    const int sinks = !o.png.empty() + o.json + !o.video.empty() + !o.serve.empty();
    if (sinks != 1) throw HostError("run needs exactly one of -o FILE.png, --json, --video FILE or --serve PORT");
    if (!o.serve.empty() && o.at) throw HostError("--serve plays the panel live; --at does not go with it");
    if ((!o.png.empty() || o.json) && !o.at) throw HostError("run needs --at SECONDS with -o or --json");
    if (!o.video.empty() && o.at) throw HostError("--video takes the whole scenario; --at does not go with it");
    checkScale(o.scale);
    const int sources = !o.scenario.empty() + !o.flightgear.empty() + !o.flightgearReplay.empty();
    if (sources != 1) throw HostError("run needs exactly one of --scenario FILE, --flightgear [ADDRESS:]PORT and --flightgear-replay FILE");
    const bool fg = o.scenario.empty();
    if (!fg && (!o.protocol.empty() || o.speed != "max" || !o.send.empty() || o.runFor || o.feedLost != "hold"))
        throw HostError("--protocol, --speed, --send, --for and --feed-lost go with --flightgear or --flightgear-replay");
    if (o.feedLost != "hold" && o.feedLost != "fail")
        throw HostError("--feed-lost " + quote(o.feedLost) + ": give hold or fail");
    std::vector<std::uint32_t> failed;
    for (const std::string& name : o.fail) {
        const SystemInfo* system = findSystem(name);
        if (!system) {
            std::string names;
            for (const SystemInfo& s : systems()) names += (names.empty() ? "" : ", ") + std::string(s.name);
            throw HostError("--fail " + quote(name) + ": no such system; the systems are " + names);
        }
        failed.push_back(system->key);
    }
    if (o.runFor && (o.flightgear.empty() || o.video.empty()))
        throw HostError("--for SECONDS is the length of a live --flightgear feed's --video");
    if (!o.flightgear.empty() && !o.video.empty() && !o.runFor)
        throw HostError("a live feed runs until stopped: give its --video a length with --for SECONDS");

    std::unique_ptr<Source> owned;
    std::string sourceName = o.scenario;
    if (fg) {
        owned = std::make_unique<flightgear::FlightGearSource>(
            flightgear::SourceOptions{o.flightgear, o.flightgearReplay, o.protocol, o.speed, o.feedLost == "fail"},
            logLine);
        sourceName = o.flightgear.empty() ? o.flightgearReplay : "--flightgear " + o.flightgear;
    } else {
        owned = std::make_unique<ScenarioSource>(loadScenario(o.scenario));
    }
    Source& source = *owned;
    // The panel's changes back to FlightGear's input port.
    std::unique_ptr<Sink> sendBack;
    if (!o.send.empty())
        sendBack = std::make_unique<flightgear::FlightGearSink>(dynamic_cast<flightgear::FlightGearSource&>(source),
                                                                o.send, logLine);
    if (!o.serve.empty()) {
        const int status = serveLive(source, o.panel, o.modules, o.skipMissing, o.serve,
                                     sendBack ? std::vector<Sink*>{sendBack.get()} : std::vector<Sink*>{}, failed);
        if (auto* f = dynamic_cast<flightgear::FlightGearSource*>(&source)) logLine(f->summary());
        return status;
    }
    const std::optional<double> length = source.duration() ? source.duration() : o.runFor;
    const double duration = length ? *length : 0;
    if (o.at && length && (*o.at < 0 || *o.at > duration + 1e-9)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "--at %g is outside the scenario, which runs from 0 to %g seconds", *o.at,
                      duration);
        throw HostError(sourceName + ": " + buf);
    }
    Aircraft aircraft(logLine);
    for (std::uint32_t key : failed) aircraft.variables().setFailed(key, true);
    Panel panel(loadPanel(o.panel), aircraft, o.modules, logLine, o.skipMissing);
    Pipeline pipeline(source, aircraft, panel, logLine);
    // One renderer per scale for every sink that draws.
    RenderStage stage(panel);

    std::unique_ptr<Sink> sink;
    if (o.json)
        sink = std::make_unique<JsonSink>(std::cout, *o.at);
    else if (!o.png.empty())
        sink = std::make_unique<PngSink>(o.png, *o.at, o.scale, stage);
    else
        sink = std::make_unique<VideoSink>(o.video, o.scale, &std::cerr, stage);
    pipeline.addSink(*sink);
    if (sendBack) pipeline.addSink(*sendBack);

    g_running.store(&pipeline);
    auto previous = std::signal(SIGINT, onInterrupt);
    Pipeline::Outcome outcome;
    try {
        outcome = pipeline.run(o.at ? o.at : length);
    } catch (...) {
        std::signal(SIGINT, previous);
        g_running.store(nullptr);
        throw;
    }
    std::signal(SIGINT, previous);
    g_running.store(nullptr);
    if (auto* f = dynamic_cast<flightgear::FlightGearSource*>(&source)) logLine(f->summary());
    if (outcome == Pipeline::Outcome::Stopped) {
        std::cerr << "panelhost: stopped; nothing was written\n";
        return 130;
    }
    return 0;
}

}  // namespace panelhost
