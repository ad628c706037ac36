// The cockpit remembers: what the pilot set on the panel (the radios, the
// course and heading bugs, the altimeter setting, the switches, the battery
// and the failed systems) is saved to a small JSON file while a live
// cockpit runs, and restored when the next one starts. Each mode (free
// play, FlightGear) keeps its own cockpit, in a file of its own: the
// battery and the failures come back only in the mode that left them, so
// that free play's cold and dark never follows into a FlightGear flight.
// The file is replaced in one step,
// so a crash or a power cut leaves either the old state or the new one; a
// file that cannot be read as a state is reported, set aside beside itself
// as FILE.damaged, and the cockpit starts clean: never a failed start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/memory/state_file.h"
#include "host/pipeline/pipeline.h"
#include "host/sources/source.h"

namespace panelhost {

// The tokens the cockpit remembers, in the order the file lists them.
const std::vector<std::uint32_t>& rememberedTokens();

struct CockpitState {
    std::string mode;  // the mode that wrote it ("free play", "flightgear"); empty: none named
    std::vector<std::pair<std::uint32_t, Value>> variables;  // in rememberedTokens() order
    std::optional<bool> battery;                             // the battery switch, where the file has it
    std::vector<std::uint32_t> failed;                       // system keys, in systems() order
    bool operator==(const CockpitState& o) const;
};

CockpitState captureState(const Aircraft& aircraft, const std::string& mode = {});
// Writes the state's variables into the aircraft, sets its battery and
// fails its failed systems (those failed already, by --fail, stay failed).
void applyState(const CockpitState& state, Aircraft& aircraft);

// The file's text, and back. parseState throws HostError with the reason
// for a text that is not such a state; names it does not know (a token or
// a system of another version) are left out and listed in ignored.
std::string stateText(const CockpitState& state);
CockpitState parseState(std::string_view text, std::vector<std::string>& ignored);

// $XDG_STATE_HOME/jetpanel/cockpit-MODE.json (the mode's spaces as "-":
// cockpit-free-play.json, cockpit-flightgear.json), or
// ~/.local/state/jetpanel/... when XDG_STATE_HOME is unset, empty or not
// an absolute path; empty when there is no HOME either. Without a mode,
// cockpit.json: the one file of the versions before the modes had theirs,
// still read (its settings only) where a mode has no file yet.
std::string defaultStateFile(const std::string& mode = {});

struct MemoryOptions {
    std::string file;    // --state FILE; empty: defaultStateFile(mode)
    bool fresh = false;  // --fresh: the file is not read (and is replaced at the first save)
    std::string mode;    // "free play", "flightgear"; a file of another mode gives its settings only
};

// A live cockpit's memory: as a source it wraps the run's own source and
// restores the saved state before the first update (a live FlightGear's
// packets then win for what FlightGear drives); as a sink it saves the
// state when it has changed, at most once a second, and when the run ends
// or is stopped.
class CockpitMemory : public Source, public Sink {
public:
    // log gets what was restored, and every fault (none is fatal).
    CockpitMemory(Source& inner, const MemoryOptions& options, std::function<void(const std::string&)> log);

    const std::string& file() const { return file_; }

    // Source
    void feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) override;
    std::optional<double> duration() const override { return inner_.duration(); }
    bool live() const override { return inner_.live(); }
    std::optional<LinkStatus> status() const override { return inner_.status(); }

    // Sink
    bool wantsCalls() const override { return false; }
    void frame(const Frame& frame) override;
    void idle() override { saveIfDue(false); }
    void finish() override { saveIfDue(true); }
    void abandon() override { saveIfDue(true); }

    static constexpr std::chrono::milliseconds kSaveInterval{1000};

private:
    void load(const std::string& file, bool older);
    void setAside(const std::string& why);
    void saveIfDue(bool now);
    // Whether this run keeps the file (the lock is ours); said once when not.
    bool keeps();

    Source& inner_;
    std::function<void(const std::string&)> log_;
    std::string mode_;
    std::string file_;
    bool saving_ = true;
    std::optional<CockpitState> restored_;  // to apply at the first update
    std::optional<CockpitState> onDisk_, current_;
    std::chrono::steady_clock::time_point lastSave_{};
    bool failedToSave_ = false;
    StateFileLock lock_{""};
};

}  // namespace panelhost
