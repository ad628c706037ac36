/*
 * Keeps the cockpit's settings, battery and failed systems in a JSON file between runs.
 * CockpitMemory wraps another Source: its constructor checks the file, asks for the lock and loads
 * the saved state, and the first feed puts that state into the aircraft around the inner source's
 * own first feed. After that, frame captures the state and saves it when it has changed and enough
 * time has passed. saving_ governs the writing: once it is false nothing is saved, though a state
 * that could be read is still restored.
 */
#include "host/memory/cockpit_memory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "framework/catalogue.h"
#include "host/core/text.h"

namespace panelhost {

using namespace jetpanel;
using StateJson = nlohmann::ordered_json;  // members in the order written

namespace {

// The first member of the file: what it is, and the version of its layout.
constexpr const char* kFormatKey = "format";
constexpr const char* kFormat = "jetpanel cockpit state 1";
// A state is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxStateBytes = 64 * 1024;

const std::uint32_t kGearLegs[] = {TOK_GEAR_NOSE_POSITION, TOK_GEAR_LEFT_POSITION, TOK_GEAR_RIGHT_POSITION};

// Compares only the member that the token's form uses. NaN is unequal to itself, so two NaNs are
// matched by hand; otherwise a state holding one would differ from its own copy and count as
// changed for ever.
bool sameValue(std::uint32_t token, Value a, Value b) {
    if (tokenForm(token) == ValueForm::Integer) return a.integer == b.integer;
    return a.number == b.number || (a.number != a.number && b.number != b.number);
}

// A name from the file for a message: as it is when it is a plain name,
// else quoted with its odd bytes as \xHH and cut.
std::string shownName(const std::string& name) {
    const bool plain = !name.empty() && name.size() <= 64 &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") ==
                           std::string::npos;
    return plain ? name : quote(name);
}

bool isGearLeg(std::uint32_t token) {
    for (std::uint32_t leg : kGearLegs)
        if (token == leg) return true;
    return false;
}

}  // namespace

// The order matters: captureState and parseState both walk this list, whatever order the file has,
// so operator== can compare two states position by position. A token added here is saved and
// restored with no other change to those functions.
const std::vector<std::uint32_t>& rememberedTokens() {
    static const std::vector<std::uint32_t> tokens = {
        TOK_COM_FREQUENCY, TOK_NAV1_FREQUENCY, TOK_TACAN_FREQUENCY,    TOK_ADF_FREQUENCY,      TOK_TRANSPONDER_CODE,
        TOK_NAV_SOURCE,    TOK_NAV1_COURSE,    TOK_NAV2_COURSE,        TOK_HEADING_BUG,        TOK_BARO_SETTING,
        TOK_TRIM_POSITION, TOK_PARKING_BRAKE,  TOK_GEAR_NOSE_POSITION, TOK_GEAR_LEFT_POSITION, TOK_GEAR_RIGHT_POSITION,
    };
    return tokens;
}

bool CockpitState::operator==(const CockpitState& o) const {
    if (mode != o.mode || battery != o.battery || failed != o.failed || variables.size() != o.variables.size())
        return false;
    for (size_t i = 0; i < variables.size(); ++i)
        if (variables[i].first != o.variables[i].first ||
            !sameValue(variables[i].first, variables[i].second, o.variables[i].second))
            return false;
    return true;
}

CockpitState captureState(const Aircraft& aircraft, const std::string& mode) {
    CockpitState s;
    s.mode = mode;
    s.battery = aircraft.battery();
    const VariableStore& v = aircraft.variables();
    // While the gear moves, the legs are missing from the capture, so it differs from a saved
    // state that has them. A file written at that moment holds no gear positions, and restoring it
    // leaves the legs as the aircraft starts with them.
    for (std::uint32_t token : rememberedTokens()) {
        // The gear is remembered at rest only: its travel is not part of
        // the variables, and a leg half way would stay there.
        if (isGearLeg(token) && aircraft.gearMotion() != 0) continue;
        const Value value = v.raw(token);
        // The JSON library would write a value that is not finite as null, and parseState refuses
        // a null variable, so a single one would cost the whole file. It is left out instead.
        if (tokenForm(token) == ValueForm::Double && !std::isfinite(value.number)) continue;
        s.variables.emplace_back(token, value);
    }
    for (const SystemInfo& system : systems())
        if (v.failed(system.key)) s.failed.push_back(system.key);
    return s;
}

// Adds to what the aircraft has: a variable missing from the state keeps its value, an empty
// battery changes nothing, and failures are set but never cleared here.
void applyState(const CockpitState& state, Aircraft& aircraft) {
    for (const auto& [token, value] : state.variables) aircraft.variables().setRaw(token, value);
    if (state.battery) aircraft.setBattery(*state.battery);
    for (std::uint32_t key : state.failed) aircraft.variables().setFailed(key, true);
}

std::string stateText(const CockpitState& state) {
    StateJson variables = StateJson::object();
    for (const auto& [token, value] : state.variables) {
        if (tokenForm(token) == ValueForm::Integer)
            variables[tokenName(token, "?")] = value.integer;
        else
            variables[tokenName(token, "?")] = value.number;
    }
    StateJson failed = StateJson::array();
    for (std::uint32_t key : state.failed)
        for (const SystemInfo& system : systems())
            if (system.key == key) failed.push_back(system.name);
    StateJson out = StateJson::object();
    out[kFormatKey] = kFormat;
    if (!state.mode.empty()) out["mode"] = state.mode;
    out["variables"] = variables;
    if (state.battery) out["battery"] = *state.battery;
    out["failed"] = failed;
    return out.dump(1) + "\n";
}

// Only the format member is required; other missing members leave their part of the state empty. A
// member of the wrong type throws HostError and gives up the whole file, while an unknown variable
// or system name goes to ignored and the rest is still used.
CockpitState parseState(std::string_view text, std::vector<std::string>& ignored) {
    StateJson in;
    try {
        in = StateJson::parse(text.begin(), text.end());
    } catch (const StateJson::parse_error& e) {
        // The parser's byte is the one (from 1) where it gave up; past the
        // end, the text stopped before its value did.
        if (text.empty()) throw HostError("not JSON: the file is empty");
        if (e.byte > text.size())
            throw HostError("not JSON: it ends at byte " + std::to_string(text.size()) + ", inside a value");
        // The parser counts from 1 and the message from 0: in {"a":x} the parser stops at byte 6
        // and the message names byte 5. The test above keeps e.byte - 1 below the text's size.
        throw HostError("not JSON: unexpected " + quote(text.substr(e.byte - 1, 1)) + " at byte " +
                        std::to_string(e.byte - 1));
    } catch (const StateJson::exception&) {
        // Other errors of the library land here, such as a number too large for a double (1e999).
        // parse_error derives from this type, so its handler must come first.
        throw HostError("not JSON");
    }
    if (!in.is_object()) throw HostError("not a JSON object");
    const auto format = in.find(kFormatKey);
    if (format == in.end() || !format->is_string() || format->get<std::string>() != kFormat)
        throw HostError(std::string("its \"format\" is not \"") + kFormat + "\"");
    CockpitState s;
    if (const auto mode = in.find("mode"); mode != in.end()) {
        if (!mode->is_string()) throw HostError("\"mode\" is not a text");
        s.mode = mode->get<std::string>();
    }
    if (const auto battery = in.find("battery"); battery != in.end()) {
        if (!battery->is_boolean()) throw HostError("\"battery\" is neither true nor false");
        s.battery = battery->get<bool>();
    }
    const auto variables = in.find("variables");
    if (variables != in.end()) {
        if (!variables->is_object()) throw HostError("\"variables\" is not an object");
        for (std::uint32_t token : rememberedTokens()) {
            const auto v = variables->find(tokenName(token, "?"));
            if (v == variables->end()) continue;
            const std::string name = tokenName(token, "?");
            if (!v->is_number()) throw HostError(name + " is not a number");
            if (tokenForm(token) == ValueForm::Integer) {
                const bool whole = v->is_number_integer() &&
                                   v->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                   v->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
                if (!whole) throw HostError(name + " is not a whole number of 32 bits");
                s.variables.emplace_back(token, integerValue(static_cast<std::int32_t>(v->get<std::int64_t>())));
            } else {
                s.variables.emplace_back(token, doubleValue(v->get<double>()));
            }
        }
        for (const auto& [name, value] : variables->items()) {
            (void)value;
            // This second pass finds what the first did not use. The name must equal tokenName's
            // spelling: any other that parseToken accepts was missed by the lookup above and is
            // reported as ignored.
            const auto token = parseToken(name);
            bool known = false;
            for (std::uint32_t t : rememberedTokens())
                known = known || (token && *token == t && name == tokenName(t, ""));
            if (!known) ignored.push_back(shownName(name));
        }
    }
    const auto failed = in.find("failed");
    if (failed != in.end()) {
        if (!failed->is_array()) throw HostError("\"failed\" is not a list");
        // Names are marked first and collected afterwards, so a list in any order, or with a name
        // given twice, yields each key once in the order of systems(). captureState uses the same
        // order, which the comparison of states relies on.
        std::vector<bool> chosen(systems().size());
        for (const StateJson& name : *failed) {
            if (!name.is_string()) throw HostError("\"failed\" holds something that is not a system's name");
            const SystemInfo* system = findSystem(name.get<std::string>());
            if (!system) {
                ignored.push_back(shownName(name.get<std::string>()));
                continue;
            }
            // The subtraction is valid only while findSystem returns an entry of the systems()
            // table itself.
            chosen[static_cast<size_t>(system - systems().data())] = true;
        }
        for (size_t i = 0; i < systems().size(); ++i)
            if (chosen[i]) s.failed.push_back(systems()[i].key);
    }
    return s;
}

// An XDG_STATE_HOME that is unset or not absolute gives way to HOME; if that is no use either, the
// empty result tells the constructor there is no place to save. With HOME /home/u and mode "free
// play" the path is /home/u/.local/state/jetpanel/cockpit-free-play.json.
std::string defaultStateFile(const std::string& mode) {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string name = "cockpit";
    if (!mode.empty()) name += "-" + mode;
    std::replace(name.begin(), name.end(), ' ', '-');
    return base + "/jetpanel/" + name + ".json";
}

namespace {

// mkdir -p for the state file's folder, private as the XDG folders are.
bool makeFolders(const std::string& file, std::string& why) {
    // The search starts at 1 to pass over the leading slash of an absolute path, then makes each
    // part that ends before a slash: /a/b/c.json makes /a and /a/b but not the file. A folder that
    // exists already is no error.
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        const std::string dir = file.substr(0, at);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            why = dir + ": " + systemReason(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

CockpitMemory::CockpitMemory(Source& inner, const MemoryOptions& o, std::function<void(const std::string&)> log)
    : inner_(inner), log_(std::move(log)), mode_(o.mode), file_(o.file.empty() ? defaultStateFile(o.mode) : o.file) {
    if (file_.empty()) {
        saving_ = false;
        const char* home = std::getenv("HOME");
        log_(std::string("state: ") +
             (home && *home ? "HOME (" + quote(home) + ") is not an absolute path and XDG_STATE_HOME is not one either"
                            : "neither XDG_STATE_HOME nor HOME is set") +
             ", so the cockpit's state is not kept; give --state FILE");
        return;
    }
    if (const std::string why = stateFileFault(file_); !why.empty()) {
        saving_ = false;
        log_("state: " + why + "; the cockpit's state is not kept");
        return;
    }
    // The lock is asked for before anything is read. If another process holds it, keeps() turns
    // saving_ off, and setAside then leaves a damaged file where it is.
    lock_ = StateFileLock(file_);
    keeps();
    if (o.fresh) {
        log_("state: starting fresh (--fresh); " + file_ + " is replaced at the first save");
        return;
    }
    // The one file of the versions before the modes had theirs: its
    // settings, where the mode has no file yet.
    const std::string older = o.file.empty() && !o.mode.empty() ? defaultStateFile() : std::string();
    // The older file is used only when the mode's own is surely absent (ENOENT). Any other stat
    // error goes to load with the mode's own file, which logs it and turns saving off.
    struct stat st {};
    if (!older.empty() && ::stat(file_.c_str(), &st) != 0 && errno == ENOENT && ::stat(older.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
        load(older, true);
    else
        load(file_, false);
}

void CockpitMemory::load(const std::string& file, bool older) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // A missing file is the normal first run and leaves saving on. Any other error turns it
        // off, so a file that could not be examined is not written over.
        if (errno == ENOENT) {
            log_("state: none saved yet; the cockpit's state will be kept in " + file_);
        } else {
            saving_ = false;
            log_("state: cannot read " + file + ": " + systemReason(errno) + "; the cockpit's state is not kept");
        }
        return;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes = readRegularFile(file, kMaxStateBytes);
    } catch (const HostError& e) {
        // Too large, or not a regular file: a regular file is set aside, anything
        // else (a folder, a FIFO) stays and nothing is written over it.
        std::string why = e.what();
        if (why.rfind(file + ": ", 0) == 0) why.erase(0, file.size() + 2);
        if (older) {
            log_("state: " + file + " (of an older version) cannot be read (" + why +
                 "); left as it is, starting clean");
            return;
        }
        if (S_ISREG(st.st_mode)) {
            setAside(why);
        } else {
            saving_ = false;
            log_(std::string("state: ") + e.what() + "; the cockpit's state is not kept");
        }
        return;
    }
    std::vector<std::string> ignored;
    CockpitState s;
    try {
        s = parseState(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ignored);
    } catch (const HostError& e) {
        if (older) {
            log_("state: " + file + " (of an older version) cannot be read (" + e.what() +
                 "); left as it is, starting clean");
            return;
        }
        setAside(e.what());
        return;
    }
    // What another mode left (or a file of no mode, where this one has a
    // mode) gives its settings only: its battery and failures are that
    // mode's.
    std::string what = "the settings";
    if (s.mode == mode_) {
        what += s.battery ? std::string(", the battery ") + (*s.battery ? "on" : "off") : std::string();
        std::string failed;
        for (std::uint32_t key : s.failed)
            failed += (failed.empty() ? "" : ", ") + std::string(findSystem(std::to_string(key))->name);
        what += ", failed: " + (failed.empty() ? std::string("none") : failed);
    } else {
        const bool left = s.battery || !s.failed.empty();
        s.battery.reset();
        s.failed.clear();
        if (left)
            what += " only (its battery and failures, " + (s.mode.empty() ? std::string("of no mode") : s.mode + "'s") +
                    ", are left out)";
    }
    restored_ = s;
    // After an older file onDisk_ stays empty, so the first capture counts as changed and creates
    // the mode's own file, even if no setting was touched.
    if (!older) onDisk_ = s;
    std::string note;
    for (const std::string& name : ignored) note += (note.empty() ? "" : ", ") + name;
    log_("state: restored the " + (mode_.empty() ? std::string() : mode_ + " ") + "cockpit from " + file + ": " + what +
         (older ? "; from now on it is kept in " + file_ : std::string()) +
         (note.empty() ? std::string() : " (not known here, left out: " + note + ")"));
}

// Only the answer InUse ends saving, and nothing here turns it on again. Any other answer counts
// as leave to write, and the next save asks again.
bool CockpitMemory::keeps() {
    if (!saving_) return false;
    if (lock_.take() != StateFileLock::State::InUse) return true;
    saving_ = false;
    log_("state: " + file_ + " is in use by another panelhost (" + lock_.lockFile() +
         " is locked); this one keeps its state in memory only");
    return false;
}

// Moves the damaged file away so that the next save does not destroy its contents. If the move
// fails, saving is turned off for the same reason.
void CockpitMemory::setAside(const std::string& why) {
    if (!saving_) {
        // Another panelhost keeps the file: it is its to set aside.
        log_("state: " + file_ + " is damaged (" + why + "); starting clean");
        return;
    }
    try {
        const std::string aside = setAsideUnderFreeName(file_);
        log_("state: " + file_ + " is damaged (" + why + "); set aside as " + aside + ", starting clean");
    } catch (const HostError& e) {
        saving_ = false;
        log_("state: " + file_ + " is damaged (" + why + ") and cannot be set aside (" + e.what() +
             "); starting clean, and the cockpit's state is not kept");
    }
}

void CockpitMemory::feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) {
    if (!restored_) {
        inner_.feed(time, aircraft, inputs);
        return;
    }
    // The variables before the source's first values (a live FlightGear's
    // win); the battery and the failures after its start (free play's
    // battery off gives way to the battery as it was left), with those
    // failed from the start (--fail) kept.
    const CockpitState saved = *restored_;
    // Cleared at once, so the restoring happens in one call only and later ones go straight to the
    // inner source.
    restored_.reset();
    std::vector<std::uint32_t> given;
    for (const SystemInfo& system : systems())
        if (aircraft.variables().failed(system.key)) given.push_back(system.key);
    applyState({saved.mode, saved.variables, std::nullopt, {}}, aircraft);
    inner_.feed(time, aircraft, inputs);
    if (saved.battery) aircraft.setBattery(*saved.battery);
    for (const SystemInfo& system : systems()) {
        const auto in = [&](const std::vector<std::uint32_t>& keys) {
            return std::find(keys.begin(), keys.end(), system.key) != keys.end();
        };
        // Each system is written either way, failed or not: a failure that the inner source set
        // during this first feed ends here unless it was saved or was there before the call.
        aircraft.variables().setFailed(system.key, in(saved.failed) || in(given));
    }
}

void CockpitMemory::frame(const Frame& f) {
    if (!saving_) return;
    // The first feed has to come before the first frame: a capture taken before the restoring
    // could put the start values over the saved ones.
    current_ = captureState(f.aircraft, mode_);
    saveIfDue(false);
}

// A true argument skips the waiting time but not the other tests. The comparison is with the last
// state on disk, so a setting changed and turned back between two saves causes no write.
void CockpitMemory::saveIfDue(bool now) {
    if (!saving_ || !current_ || (onDisk_ && *current_ == *onDisk_)) return;
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - lastSave_ < kSaveInterval) return;
    // Noted before the write is tried, so a failing save is repeated once per interval and not at
    // every frame.
    lastSave_ = t;
    const std::string text = stateText(*current_);
    std::string why;
    try {
        // The folders come first, then the lock, then the write. If another process has taken the
        // file meanwhile, keeps() logs that and nothing is written.
        if (!makeFolders(file_, why)) throw HostError(why);
        if (!keeps()) return;
        writeFileBytes(file_, std::vector<unsigned char>(text.begin(), text.end()));
    } catch (const HostError& e) {
        if (!failedToSave_) log_(std::string("state: cannot save the cockpit's state: ") + e.what());
        failedToSave_ = true;
        return;
    }
    if (failedToSave_) log_("state: saved to " + file_ + " again");
    failedToSave_ = false;
    // Set only after a write that succeeded, so a failed one leaves the state due.
    onDisk_ = current_;
}

}  // namespace panelhost
