// The aircraft behind the gauges: the variable store every gauge of a panel
// reads, and the effect of every simulator event the gauges send (tuning
// steps and wraps, settings, the gear cycle, the selector and autopilot
// states), advanced 18 updates per simulated second.
//
// Events are queued as they are sent and applied at the next update, in the
// order sent. An event without an effect is logged once (per event id) and
// otherwise ignored; docs/pipeline.md has the table of effects, which is
// `eventEffects()` here.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/failures.h"
#include "framework/raw_units.h"
#include "framework/vhf.h"
#include "host/core/variables.h"

namespace panelhost {

inline constexpr int kUpdatesPerSecond = 18;

// Limits of the tuning model, shared by the effects and their tests.
namespace tuning {
using jetpanel::vhf::kChannelStep;
using jetpanel::vhf::kComHighMhz;
using jetpanel::vhf::kComLowMhz;
using jetpanel::vhf::kNavHighMhz;
using jetpanel::vhf::kNavLowMhz;
inline constexpr double kBaroLow = 946, kBaroHigh = 1050, kBaroStandard = 1013;
inline constexpr int kTrimLimit = jetpanel::raw::kTrimFull;
inline constexpr std::int32_t kGearDown = static_cast<std::int32_t>(jetpanel::raw::kGearDownLocked);
// Seconds each gear leg takes from up to down (and back): the nose first,
// then the mains one after the other, so the lamps change one by one.
inline constexpr double kGearTravel[3] = {4.0, 5.0, 5.5};
}  // namespace tuning

// What the autopilot push-buttons switch.
// SBY toggles engaged: the push-button's standby is "not engaged".
struct AutopilotState {
    bool engaged = false;   // the autopilot flies the aircraft
    bool goAround = false;  // the flight director's go-around mode
};

class Aircraft;

// One row of the table of effects.
struct EventEffect {
    EventEffect(std::uint32_t event, const char* effect, std::function<void(Aircraft&, std::uint32_t)> apply)
        : event(event), name(jetpanel::eventName(event, "?")), effect(effect), apply(std::move(apply)) {}
    std::uint32_t event;
    const char* name;    // the event's catalogue name
    const char* effect;  // what it does, as docs/pipeline.md's table says
    std::function<void(Aircraft& aircraft, std::uint32_t value)> apply;
};
const std::vector<EventEffect>& eventEffects();

// The aircraft's systems that can fail, by the key the gauges' failure
// lists name. While a system is failed, every element whose list names its
// key does what the list's action says (docs/failures.md).
struct SystemInfo {
    std::uint32_t key;
    const char* name;         // as scenarios, --fail and the instructor's page name it
    const char* description;  // what fails, for the instructor's page
};
const std::vector<SystemInfo>& systems();
// A system by name or key number; nullptr if none.
const SystemInfo* findSystem(const std::string& nameOrKey);

// Whether a double token holds the position of a switch (the parking
// brake: 0 off, 1 set) rather than a quantity that moves: a scenario steps
// such a token between its keyframes, as it steps whole-number tokens.
bool isSwitch(std::uint32_t token);

class Aircraft {
public:
    // log receives one line per event without an effect (once per id).
    explicit Aircraft(std::function<void(const std::string&)> log = {});

    VariableStore& variables() { return variables_; }
    const VariableStore& variables() const { return variables_; }

    // The battery switch: off, the DC bus is off (its elements do what
    // their failure lists say), which is no failure. On by default; free
    // play starts cold and dark, with it off.
    bool battery() const { return !variables_.unpowered(jetpanel::failure::kElectrical); }
    void setBattery(bool on) { variables_.setUnpowered(jetpanel::failure::kElectrical, !on); }

    // Queues an event; it takes effect at the next update.
    void send(std::uint32_t event, std::uint32_t value);
    // With effects off, events are only recorded in sent(): the gauges' own
    // behaviour is then seen alone.
    void setEffects(bool on) { effects_ = on; }

    // One simulated update (1/18 s): the queued events in order, then the
    // gear's travel, then TOK_TICK_COUNT + 1.
    void update();
    std::int64_t updates() const { return updates_; }  // made so far

    // The events sent lately, in order: those since the start of the update
    // before the last one (an event stays through the frame of the update
    // that took it); older ones are dropped, so that a long run keeps no
    // history. sent()[i] is event number sentBase() + i of the run.
    struct Sent {
        std::uint32_t event, value;
    };
    const std::vector<Sent>& sent() const { return sent_; }
    std::uint64_t sentBase() const { return sentBase_; }
    std::uint64_t sentTotal() const { return sentBase_ + sent_.size(); }  // sent so far

    const AutopilotState& autopilot() const { return autopilot_; }
    // The gear: +1 travelling down, -1 up, 0 at rest.
    int gearMotion() const { return gearMotion_; }

private:
    friend struct AircraftEffects;
    void apply(std::uint32_t event, std::uint32_t value);
    void logOnce(std::uint32_t event, const std::string& why);
    void moveGear();

    VariableStore variables_;
    std::function<void(const std::string&)> log_;
    std::vector<Sent> queue_, sent_;
    std::uint64_t sentBase_ = 0;
    size_t sentMark_ = 0;  // sent_ before it: sent before the last update
    std::set<std::string> logged_;
    bool effects_ = true;
    std::int64_t updates_ = 0;
    AutopilotState autopilot_;
    int gearMotion_ = 0;
    std::int32_t tacanChosen_ = 0;  // the VOR/TAC choice kept while the selector is dark
};

// What a real cockpit holds after a cold start, before anyone turns a
// knob: COM 118.00 and NAV1 108.00 (each band's lowest channel), the ADF at
// its lowest channel (100 kHz), the transponder at 1200 (VFR) and the
// altimeter at 1013 mb (29.92 inHg). Free play and a panel drawn without a
// scenario start from it; the panel file's `set` values and a saved
// cockpit state are written over it. A scenario starts from zero, as its
// file says.
void setColdStart(VariableStore& variables);

// The radio encodings the effects work on, for tests and sources.
// VHF: "1ab.cd" MHz as 0xabcd (framework/vhf.h).
using Vhf = jetpanel::vhf::Frequency;
// False for a value that is not four decimal digits.
inline bool decodeVhf(std::uint32_t bcd, Vhf& out) { return jetpanel::vhf::decode(bcd, out); }
inline std::uint32_t encodeVhf(Vhf f) { return jetpanel::vhf::encode(f); }

}  // namespace panelhost
