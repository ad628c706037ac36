// panelhost run: a scenario, or FlightGear, played through a panel into one
// sink.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace panelhost {

struct RunOptions {
    std::string panel, scenario, modules;
    std::optional<double> at;
    std::string png, video;
    std::string serve;                    // [ADDRESS:]PORT: serve the live panel until stopped
    std::vector<std::string> allowHosts;  // --allow-host: more names the live panel answers to
    // --window [VIEW][@N] (repeatable; "" the whole panel): the panel on
    // this machine's screen (host/sinks/window_sink.h); --fullscreen.
    std::vector<std::string> windows;
    bool fullscreen = false;
    bool json = false;
    bool skipMissing = false;
    // FlightGear instead of a scenario (host/sources/flightgear_source.h).
    std::string flightgear, flightgearReplay, protocol, speed = "max", send;
    std::optional<double> runFor;   // a live feed's length with --video
    std::string feedLost = "hold";  // --feed-lost: hold (the last values) or fail (every system)
    std::vector<std::string> fail;  // --fail SYSTEM: failed from the start
    double scale = 1.0;
    // A live cockpit's memory (host/memory/cockpit_memory.h): --state FILE
    // (default under $XDG_STATE_HOME), --fresh to start clean.
    std::string state;
    bool fresh = false;
};

// Throws HostError for every fault. Returns the exit status: 0, or 128 + the
// signal's number when stopped by SIGINT (Ctrl-C, 130), SIGTERM (143) or
// SIGHUP (129): nothing is written then.
int runScenario(const RunOptions& o);

}  // namespace panelhost
