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

bool sameValue(std::uint32_t token, Value a, Value b) {
    if (tokenForm(token) == ValueForm::Integer) return a.integer == b.integer;
    return a.number == b.number || (a.number != a.number && b.number != b.number);
}

bool isGearLeg(std::uint32_t token) {
    for (std::uint32_t leg : kGearLegs)
        if (token == leg) return true;
    return false;
}

}  // namespace

const std::vector<std::uint32_t>& rememberedTokens() {
    static const std::vector<std::uint32_t> tokens = {
        TOK_COM_FREQUENCY, TOK_NAV1_FREQUENCY, TOK_TACAN_FREQUENCY,    TOK_ADF_FREQUENCY,      TOK_TRANSPONDER_CODE,
        TOK_NAV_SOURCE,    TOK_NAV1_COURSE,    TOK_NAV2_COURSE,        TOK_HEADING_BUG,        TOK_BARO_SETTING,
        TOK_TRIM_POSITION, TOK_PARKING_BRAKE,  TOK_GEAR_NOSE_POSITION, TOK_GEAR_LEFT_POSITION, TOK_GEAR_RIGHT_POSITION,
    };
    return tokens;
}

bool CockpitState::operator==(const CockpitState& o) const {
    if (failed != o.failed || variables.size() != o.variables.size()) return false;
    for (size_t i = 0; i < variables.size(); ++i)
        if (variables[i].first != o.variables[i].first ||
            !sameValue(variables[i].first, variables[i].second, o.variables[i].second))
            return false;
    return true;
}

CockpitState captureState(const Aircraft& aircraft) {
    CockpitState s;
    const VariableStore& v = aircraft.variables();
    for (std::uint32_t token : rememberedTokens()) {
        // The gear is remembered at rest only: its travel is not part of
        // the variables, and a leg half way would stay there.
        if (isGearLeg(token) && aircraft.gearMotion() != 0) continue;
        const Value value = v.raw(token);
        if (tokenForm(token) == ValueForm::Double && !std::isfinite(value.number)) continue;
        s.variables.emplace_back(token, value);
    }
    for (const SystemInfo& system : systems())
        if (v.failed(system.key)) s.failed.push_back(system.key);
    return s;
}

void applyState(const CockpitState& state, Aircraft& aircraft) {
    for (const auto& [token, value] : state.variables) aircraft.variables().setRaw(token, value);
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
    out["variables"] = variables;
    out["failed"] = failed;
    return out.dump(1) + "\n";
}

CockpitState parseState(std::string_view text, std::vector<std::string>& ignored) {
    StateJson in;
    try {
        in = StateJson::parse(text.begin(), text.end());
    } catch (const StateJson::exception& e) {
        throw HostError(std::string("not JSON (") + e.what() + ")");
    }
    if (!in.is_object()) throw HostError("not a JSON object");
    const auto format = in.find(kFormatKey);
    if (format == in.end() || !format->is_string() || format->get<std::string>() != kFormat)
        throw HostError(std::string("its \"format\" is not \"") + kFormat + "\"");
    CockpitState s;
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
            const auto token = parseToken(name);
            bool known = false;
            for (std::uint32_t t : rememberedTokens())
                known = known || (token && *token == t && name == tokenName(t, ""));
            if (!known) ignored.push_back(name);
        }
    }
    const auto failed = in.find("failed");
    if (failed != in.end()) {
        if (!failed->is_array()) throw HostError("\"failed\" is not a list");
        std::vector<bool> chosen(systems().size());
        for (const StateJson& name : *failed) {
            if (!name.is_string()) throw HostError("\"failed\" holds something that is not a system's name");
            const SystemInfo* system = findSystem(name.get<std::string>());
            if (!system) {
                ignored.push_back(name.get<std::string>());
                continue;
            }
            chosen[static_cast<size_t>(system - systems().data())] = true;
        }
        for (size_t i = 0; i < systems().size(); ++i)
            if (chosen[i]) s.failed.push_back(systems()[i].key);
    }
    return s;
}

std::string defaultStateFile() {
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
    return base + "/jetpanel/cockpit.json";
}

namespace {

// mkdir -p for the state file's folder, private as the XDG folders are.
bool makeFolders(const std::string& file, std::string& why) {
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
    : inner_(inner), log_(std::move(log)), file_(o.file.empty() ? defaultStateFile() : o.file) {
    if (file_.empty()) {
        saving_ = false;
        log_("state: neither XDG_STATE_HOME nor HOME is set, so the cockpit's state is not kept; give --state FILE");
        return;
    }
    if (o.fresh) {
        log_("state: starting fresh (--fresh); " + file_ + " is replaced at the first save");
        return;
    }
    load();
}

void CockpitMemory::load() {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            log_("state: none saved yet; the cockpit's state will be kept in " + file_);
        } else {
            saving_ = false;
            log_("state: cannot read " + file_ + ": " + systemReason(errno) + "; the cockpit's state is not kept");
        }
        return;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes = readRegularFile(file_, kMaxStateBytes);
    } catch (const HostError& e) {
        // Too large, or not a regular file: a regular file is set aside, anything
        // else (a folder, a FIFO) stays and nothing is written over it.
        std::string why = e.what();
        if (why.rfind(file_ + ": ", 0) == 0) why.erase(0, file_.size() + 2);
        if (S_ISREG(st.st_mode)) {
            setAside(why);
        } else {
            saving_ = false;
            log_(std::string("state: ") + e.what() + "; the cockpit's state is not kept");
        }
        return;
    }
    std::vector<std::string> ignored;
    try {
        CockpitState s =
            parseState(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ignored);
        restored_ = s;
        onDisk_ = s;
    } catch (const HostError& e) {
        setAside(e.what());
        return;
    }
    std::string note;
    for (const std::string& name : ignored) note += (note.empty() ? "" : ", ") + name;
    log_("state: restored from " + file_ +
         (note.empty() ? std::string() : " (not known here, left out: " + note + ")"));
}

void CockpitMemory::setAside(const std::string& why) {
    const std::string aside = file_ + ".damaged";
    if (std::rename(file_.c_str(), aside.c_str()) == 0) {
        log_("state: " + file_ + " is damaged (" + why + "); set aside as " + aside + ", starting clean");
    } else {
        saving_ = false;
        log_("state: " + file_ + " is damaged (" + why + ") and cannot be set aside (" + systemReason(errno) +
             "); starting clean, and the cockpit's state is not kept");
    }
}

void CockpitMemory::feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) {
    if (!restored_) {
        inner_.feed(time, aircraft, inputs);
        return;
    }
    // The variables before the source's first values (a live FlightGear's
    // win); the failures after its start (free play's bus off gives way to
    // the battery as it was left), with those failed from the start (--fail)
    // kept.
    const CockpitState saved = *restored_;
    restored_.reset();
    std::vector<std::uint32_t> given;
    for (const SystemInfo& system : systems())
        if (aircraft.variables().failed(system.key)) given.push_back(system.key);
    applyState({saved.variables, {}}, aircraft);
    inner_.feed(time, aircraft, inputs);
    for (const SystemInfo& system : systems()) {
        const auto in = [&](const std::vector<std::uint32_t>& keys) {
            return std::find(keys.begin(), keys.end(), system.key) != keys.end();
        };
        aircraft.variables().setFailed(system.key, in(saved.failed) || in(given));
    }
}

void CockpitMemory::frame(const Frame& f) {
    if (!saving_) return;
    current_ = captureState(f.aircraft);
    saveIfDue(false);
}

void CockpitMemory::saveIfDue(bool now) {
    if (!saving_ || !current_ || (onDisk_ && *current_ == *onDisk_)) return;
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - lastSave_ < kSaveInterval) return;
    lastSave_ = t;
    const std::string text = stateText(*current_);
    std::string why;
    try {
        if (!makeFolders(file_, why)) throw HostError(why);
        writeFileBytes(file_, std::vector<unsigned char>(text.begin(), text.end()));
    } catch (const HostError& e) {
        if (!failedToSave_) log_(std::string("state: cannot save the cockpit's state: ") + e.what());
        failedToSave_ = true;
        return;
    }
    if (failedToSave_) log_("state: saved to " + file_ + " again");
    failedToSave_ = false;
    onDisk_ = current_;
}

}  // namespace panelhost
