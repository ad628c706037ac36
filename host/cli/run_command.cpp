#include "host/cli/run_command.h"

#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <thread>

#include "base/files.h"
#include "host/core/limits.h"
#include "host/core/lines.h"

#include "host/cli/inputs_command.h"
#include "host/core/text.h"
#include "host/memory/cockpit_memory.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "host/sinks/flightgear_sink.h"
#include "host/sinks/live_server.h"
#include "host/sinks/sinks.h"
#include "host/sinks/window_sink.h"
#include "host/sources/flightgear_source.h"
#include "host/sources/free_play.h"

namespace panelhost {

namespace {

std::atomic<int> g_signal{0};
sem_t g_stopped;  // posted by the handler: all a signal handler may do

extern "C" void onRunStopSignal(int signal) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    sem_post(&g_stopped);
}

// The one rule for signals, whatever the run's sinks: Ctrl-C, kill (or
// timeout) and a closed terminal all stop the run the same way, and the
// sinks drop what is half done (a video's part file). A handler cannot
// wake the waiting pipeline itself, so a thread of this object's waits
// for the handler's word and asks the pipeline to stop. A closed pipe
// (stdout read by a program that went) is a failed write, not a signal
// that kills. The handlers are installed for the life of this object.
class StopSignals {
public:
    explicit StopSignals(Pipeline& pipeline) {
        g_signal.store(0);
        sem_init(&g_stopped, 0, 0);
        watcher_ = std::thread([this, &pipeline] {
            while (sem_wait(&g_stopped) != 0 && errno == EINTR) {
            }
            if (!done_.load()) pipeline.requestStop();
        });
        for (size_t i = 0; i < std::size(kSignals); ++i) previous_[i] = std::signal(kSignals[i], onRunStopSignal);
        previousPipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~StopSignals() {
        for (size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_[i]);
        std::signal(SIGPIPE, previousPipe_);
        done_.store(true);
        sem_post(&g_stopped);
        watcher_.join();
        sem_destroy(&g_stopped);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The exit status of a stopped run: 128 + the signal's number.
    static int status() { return 128 + (g_signal.load() ? g_signal.load() : SIGINT); }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    void (*previous_[std::size(kSignals)])(int);
    void (*previousPipe_)(int);
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// A picture or video never replaces a file the run reads.
void refuseOwnInputs(const RunOptions& o, const Panel& panel) {
    std::vector<std::pair<std::string, std::string>> inputs = panel.inputFiles();
    inputs.insert(inputs.end(), {{o.panel, "the panel file"},
                                 {o.scenario, "the scenario"},
                                 {o.flightgearReplay, "the replayed feed"},
                                 {o.protocol, "the protocol file"}});
    for (const std::string& out : {o.png, o.video})
        if (!out.empty()) refuseInputs(out, inputs);
}

}  // namespace

int runScenario(const RunOptions& o) {
    struct Release {
        ~Release() { releaseRenderCaches(); }
    } release;
    // Live: served to browsers, shown on this machine's screen, or both.
    const bool window = !o.windows.empty();
    const bool live = !o.serve.empty() || window;
    const int sinks = !o.png.empty() + o.json + !o.video.empty() + live;
    if (sinks != 1)
        throw HostError(std::string("run needs exactly one of -o FILE.png, --json, --video FILE or --serve PORT") +
                        (window ? " (--window goes alone or with --serve)" : ""));
    if (o.fullscreen && !window) throw HostError("--fullscreen goes with --window");
    if (window && o.at) throw HostError("--window plays the panel live; --at does not go with it");
    if (!o.serve.empty() && o.at) throw HostError("--serve plays the panel live; --at does not go with it");
    if (o.serve.empty() && !o.allowHosts.empty())
        throw HostError("--allow-host names the live panel: use it with --serve");
    if ((!o.png.empty() || o.json) && !o.at) throw HostError("run needs --at SECONDS with -o or --json");
    if (!o.video.empty() && o.at) throw HostError("--video takes the whole scenario; --at does not go with it");
    checkScale(o.scale);
    for (const auto& [time, name] : {std::pair{o.at, "--at"}, std::pair{o.runFor, "--for"}})
        if (time && !runTimeFault(*time).empty())
            throw HostError(std::string(name) + " " + std::to_string(*time) + " " + runTimeFault(*time));
    const int sources = !o.scenario.empty() + !o.flightgear.empty() + !o.flightgearReplay.empty();
    // Served with no source: free play, a cold and dark aircraft that only
    // the panel's controls change.
    const bool freePlay = sources == 0 && live;
    if (sources != 1 && !freePlay)
        throw HostError(
            "run needs exactly one of --scenario FILE, --flightgear [ADDRESS:]PORT and --flightgear-replay FILE"
            " (with --serve or --window, none: free play)");
    const bool fg = o.scenario.empty() && !freePlay;
    if (!fg && (!o.protocol.empty() || o.speed != "max" || !o.send.empty() || o.runFor || o.feedLost != "hold"))
        throw HostError(
            "--protocol, --speed, --send, --for and --feed-lost go with --flightgear or --flightgear-replay");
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
    if (freePlay) {
        owned = std::make_unique<FreePlaySource>();
    } else if (fg) {
        owned = std::make_unique<flightgear::FlightGearSource>(
            flightgear::SourceOptions{o.flightgear, o.flightgearReplay, o.protocol, o.speed, o.feedLost == "fail"},
            logLine);
        sourceName = o.flightgear.empty() ? o.flightgearReplay : "--flightgear " + o.flightgear;
    } else {
        Scenario scenario = loadScenario(o.scenario);
        checkClickTargets(scenario, loadPanel(o.panel));
        owned = std::make_unique<ScenarioSource>(std::move(scenario));
    }
    // A live cockpit (free play or FlightGear, served) remembers its state.
    std::unique_ptr<CockpitMemory> memory;
    if (live && (freePlay || !o.flightgear.empty()))
        memory = std::make_unique<CockpitMemory>(
            *owned, MemoryOptions{o.state, o.fresh, freePlay ? "free play" : "flightgear"}, logLine);
    else if (!o.state.empty() || o.fresh)
        throw HostError(
            "--state and --fresh are for a live cockpit: --serve or --window with free play or --flightgear");
    Source& source = memory ? static_cast<Source&>(*memory) : *owned;
    // The panel's changes back to FlightGear's input port.
    std::unique_ptr<Sink> sendBack;
    if (!o.send.empty())
        sendBack = std::make_unique<flightgear::FlightGearSink>(dynamic_cast<flightgear::FlightGearSource&>(*owned),
                                                                o.send, logLine);
    const std::optional<double> length = source.duration() ? source.duration() : o.runFor;
    const double duration = length ? *length : 0;
    if (o.serve.empty() && o.at && length && (*o.at < 0 || *o.at > duration + 1e-9)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "--at %g is outside the scenario, which runs from 0 to %g seconds", *o.at,
                      duration);
        throw HostError(sourceName + ": " + buf);
    }
    Aircraft aircraft(logLine);
    if (freePlay) setColdStart(aircraft.variables());
    for (std::uint32_t key : failed) aircraft.variables().setFailed(key, true);
    Panel panel(loadPanel(o.panel), aircraft, o.modules, logLine, o.skipMissing);
    refuseOwnInputs(o, panel);
    Pipeline pipeline(source, aircraft, panel, logLine);
    // Knobs on the desk turn a live run's panel only: a scenario's pictures
    // stay the same every time.
    const std::shared_ptr<void> devices = live || source.live() ? attachInputs(pipeline, panel) : nullptr;
    // One renderer per scale for every sink that draws.
    RenderStage stage(panel);

    std::unique_ptr<Sink> sink, windows;
    if (window) {
        // Opened before the run: no display, a view or display that is not
        // there, is refused now.
        WindowOptions wo;
        for (const std::string& w : o.windows) wo.windows.push_back(parseWindowSpec(w));
        wo.fullscreen = o.fullscreen;
        windows = std::make_unique<WindowSink>(wo, pipeline, stage, std::cerr);
    }
    if (o.json) {
        sink = std::make_unique<JsonSink>(std::cout, *o.at);
    } else if (!o.png.empty()) {
        sink = std::make_unique<PngSink>(o.png, *o.at, o.scale, stage);
    } else if (!o.video.empty()) {
        sink = std::make_unique<VideoSink>(o.video, o.scale, &std::cerr, stage);
    } else {
        // Live: paced, and the panel held in its last state after a bounded
        // source, until stopped. Binds now: a port in use fails here.
        pipeline.setPaced(true);
        pipeline.setHoldAfterEnd(true);
        if (!o.serve.empty()) {
            ServeAddress address = parseServeAddress(o.serve);
            for (const std::string& h : o.allowHosts) address.allowed.push_back(checkAllowedHost(h));
            sink = std::make_unique<LiveServer>(address, pipeline, stage, std::cout);
        }
    }
    if (sink) pipeline.addSink(*sink);
    if (windows) pipeline.addSink(*windows);
    if (sendBack) pipeline.addSink(*sendBack);
    if (memory) pipeline.addSink(*memory);

    Pipeline::Outcome outcome;
    {
        StopSignals signals(pipeline);
        outcome = pipeline.run(o.at ? o.at : length);
    }
    if (auto* f = dynamic_cast<flightgear::FlightGearSource*>(owned.get())) logLine(f->summary());
    // The one exit rule: 0 when the run did what it was asked; a stop
    // before the output was written is 128 + the signal. Serving is done
    // by a stop: that is its normal end.
    if (live) {
        writeLines(std::cout, o.serve.empty() ? "panelhost: stopped\n" : "panelhost: stopped serving\n");
        if (windows && static_cast<WindowSink&>(*windows).displayLost()) {
            std::cerr.flush();
            std::_Exit(0);
        }
        return 0;
    }
    if (outcome == Pipeline::Outcome::Stopped) {
        logLine("stopped; nothing was written");
        return StopSignals::status();
    }
    return 0;
}

}  // namespace panelhost
