// Sources: what moves the aircraft. A source writes variables at simulated
// times and may ask for clicks and selections on the panel; it never sees a
// gauge. docs/pipeline.md describes how the parts meet.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/panel/input.h"
#include "host/panel/panel.h"

namespace panelhost {

// How a source that follows another program (FlightGear) hears it, for
// the pages and pictures that show it. A lost feed is not a failure of the
// aircraft: the instruments keep their last values.
struct LinkStatus {
    std::string name;        // "FlightGear 127.0.0.1:5500"
    bool receiving = false;  // packets have come, the last within lostAfter
    bool everReceived = false;
    int packetsPerSecond = 0;  // in the last whole second
    double silentFor = 0;      // seconds since the last packet, or since the start before the first
    double packetRate = 0;     // packets a second over the recent arrivals
    bool slow = false;         // steady, but slower than a packet every quarter second
    double lostAfter = 1;      // the silence, in seconds, after which the feed counts as lost
};

class Source {
public:
    virtual ~Source() = default;

    // Called once per update before the aircraft's update, with the
    // simulated time of that update (update n is at n / 18 s). Writes the
    // variables for that moment into the aircraft and appends the panel
    // inputs that fall due.
    virtual void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) = 0;

    // The simulated time at which the source has nothing more to say, or
    // nullopt for a source that runs until stopped (a live one).
    virtual std::optional<double> duration() const = 0;

    // A live source follows the wall clock: the pipeline then paces its
    // updates to real time instead of running as fast as it can.
    virtual bool live() const { return false; }

    // A feed's health, for a source that has one.
    virtual std::optional<LinkStatus> status() const { return std::nullopt; }
};

// ---- the scenario source ----

// How a variable moves between its keyframes.
enum class Interpolation {
    Linear,  // straight line between keyframes, written at every update in between
    Angle,   // as Linear, the short way round a 360-degree circle
    Step,    // written once when the time of a keyframe is reached
};

struct Keyframe {
    double time;
    Value value;
    int line;
};

struct Track {
    std::uint32_t token;
    Interpolation interpolation;
    std::vector<Keyframe> keys;  // by time; equal times keep file order
};

struct TimedInput {
    double time;
    PanelInput input;
};

// A system failed or restored at a time (`TIME fail KEY`, `TIME restore KEY`).
struct TimedFailure {
    double time;
    std::uint32_t key;
    bool failed;
};

struct Scenario {
    std::string file;
    double duration = 0;  // seconds; the last time named unless given
    std::vector<Track> tracks;
    std::vector<TimedInput> inputs;      // by time, then file order
    std::vector<TimedFailure> failures;  // by time, then file order
};

// Reads a scenario. Throws HostError "FILE: line N: why" for a fault.
Scenario parseScenario(std::istream& in, const std::string& file);
Scenario loadScenario(const std::string& file);

// Throws HostError "FILE: line N: no gauge 'NAME' on PANEL" for the first
// click on a gauge that is neither on the panel (its module name, in any
// case for a simulator's panel.cfg) nor one of our gauges: a typing error,
// found before the run starts. Clicks on our gauges that the panel does
// not have are not faults (the panel skips them).
void checkClickTargets(const Scenario& scenario, const PanelLayout& layout);

// Plays a scenario: the variables of its tracks and its clicks and
// selections, at their times.
class ScenarioSource : public Source {
public:
    explicit ScenarioSource(Scenario scenario);
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override;
    std::optional<double> duration() const override { return scenario_.duration; }
    const Scenario& scenario() const { return scenario_; }

    // A track's value at a time, as feed writes it; nullopt where it writes
    // nothing (linear tracks before their first keyframe).
    static std::optional<Value> valueAt(const Track& track, double time);

private:
    Scenario scenario_;
    std::vector<size_t> nextKey_;  // per track: the first keyframe not yet reached
    size_t nextInput_ = 0, nextFailure_ = 0;
};

}  // namespace panelhost
