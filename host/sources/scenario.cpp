/*
 * Turns a scenario's text into keyframe tracks, panel inputs and system failures, then plays them
 * into the aircraft update by update. loadScenario reads a whole file and hands its text to
 * parseScenario, which checks one line at a time and sorts the results by time. That order is what
 * playback rests on: ScenarioSource::feed moves cursors forward through the sorted lists, so its
 * calls must come with times that do not go back. checkClickTargets belongs between parsing and
 * playing, once the panel's layout is known. Values between keyframes are computed afresh from the
 * track and the time, with nothing carried over from the previous update.
 */
#include "host/sources/source.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "base/files.h"
#include "host/catalogue/gauge_info.h"
#include "host/core/limits.h"
#include "host/core/module_file.h"
#include "host/core/parse.h"
#include "host/core/text.h"

namespace panelhost {

namespace {

// A keyframe counts as reached at an update whose time is within this of it
// (update times are n / 18, which decimal times rarely hit exactly). Every
// time, a repeated click's last included, is within the longest run
// (runTimeFault).
constexpr double kTimeSlack = 1e-9;

// A scenario file is read whole, up to this; its clicks and selections,
// each repeat counted, come to at most kMaxScenarioInputs.
constexpr std::size_t kMaxScenarioFileSize = 32u << 20;
constexpr std::size_t kMaxScenarioInputs = 100000;

// Accepts a finite decimal number that fills the whole text. strtod alone would also take
// hexadecimal, "nan" and "inf", so their letters are refused. errno is cleared first because
// strtod sets it on a range error but does not reset it on success.
double plainNumber(const std::string& text, const char* what) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !std::isfinite(v) || text.find_first_of("xXpPnNiI") != std::string::npos)
        bad(std::string("bad ") + what + " " + quote(text));
    return v;
}

// Seconds ("75", "12.5") or minutes and seconds ("1:15", "1:15.5").
double parseTime(const std::string& text) {
    // "1:15.5" splits into "1" and "15.5" and gives 1 * 60 + 15.5 = 75.5. Seconds need two leading
    // digits, so "1:5" is refused rather than read as 1:05, and "1:75" fails the limit of 60.
    // Without a colon the number may exceed 60, as in "75".
    const auto colon = text.find(':');
    double t;
    if (colon == std::string::npos) {
        t = plainNumber(text, "time");
    } else {
        const std::string m = text.substr(0, colon), s = text.substr(colon + 1);
        if (m.empty() || m.find_first_not_of("0123456789") != std::string::npos || s.size() < 2 ||
            !std::isdigit(static_cast<unsigned char>(s[0])) || !std::isdigit(static_cast<unsigned char>(s[1])))
            bad("bad time " + quote(text) + "; it is SECONDS or M:SS");
        const double sec = plainNumber(s, "time");
        if (sec >= 60) bad("bad time " + quote(text) + ": seconds must be below 60");
        t = plainNumber(m, "time") * 60 + sec;
    }
    if (!runTimeFault(t).empty()) bad("time " + quote(text) + " is out of range (0 to 24 hours)");
    return t;
}

// Adds a range and a named fault to the host's own parser. The call inside must be qualified:
// unqualified, the name would find this four-argument function first and hide the other. Both
// bounds are allowed values.
long long wholeNumber(const std::string& text, long long lo, long long hi, const char* what) {
    const auto v = panelhost::wholeNumber(text);
    if (!v) bad(std::string("bad ") + what + " " + quote(text));
    if (*v < lo || *v > hi) bad(std::string(what) + " " + text + " is out of range");
    return *v;
}

std::string systemNames() {
    std::string out;
    for (const SystemInfo& s : systems()) out += (out.empty() ? "" : ", ") + std::string(s.name);
    return out;
}

// The words are those a scenario uses to declare a mode, so a fault message names the mode as the
// file would.
const char* modeName(Interpolation i) {
    switch (i) {
        case Interpolation::Linear:
            return "linear";
        case Interpolation::Angle:
            return "angle";
        case Interpolation::Step:
            return "step";
    }
    return "?";
}

// fmod keeps the sign of its argument, so a negative remainder is lifted by one turn: -30 becomes
// 330, and 370 becomes 10.
double wrapDegrees(double v) {
    v = std::fmod(v, 360.0);
    return v < 0 ? v + 360.0 : v;
}

}  // namespace

// Declarations and commands may come in any order of time, but a mode must be declared before its
// token's first keyframe. Faults in a line leave the loop as exceptions and get the file and line
// number added at the end, so the checks inside give the reason alone.
Scenario parseScenario(std::istream& in, const std::string& file) {
    Scenario s;
    s.file = file;
    // The mode asked for and the line that asked, kept so that a second declaration can point back
    // to the first.
    struct Declared {
        Interpolation mode;
        int line;
    };
    std::map<std::uint32_t, Declared> declared;
    // Holds positions in s.tracks, not pointers, since the vector may move its tracks as it grows.
    std::map<std::uint32_t, size_t> trackOf;
    std::optional<double> duration;
    double last = 0;
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            // Counted before the line is looked at, so blank lines count too and a fault names the
            // line an editor shows.
            ++number;
            const auto w = words(line);
            if (w.empty()) continue;
            if (w[0] == "duration") {
                if (w.size() != 2) bad("duration takes one time");
                if (duration) bad("duration given twice");
                duration = parseTime(w[1]);
                continue;
            }
            if (w[0] == "linear" || w[0] == "angle" || w[0] == "step") {
                if (w.size() < 2) bad(w[0] + " needs one or more tokens");
                const Interpolation mode = w[0] == "linear"  ? Interpolation::Linear
                                           : w[0] == "angle" ? Interpolation::Angle
                                                             : Interpolation::Step;
                for (size_t i = 1; i < w.size(); ++i) {
                    const auto token = parseToken(w[i]);
                    if (!token) bad("unknown token " + quote(w[i]));
                    if (mode != Interpolation::Step && jetpanel::tokenForm(*token) == jetpanel::ValueForm::Integer)
                        bad(w[i] + " holds a whole number (a state or BCD digits); it can only be stepped");
                    // A track takes its mode when its first keyframe creates it, so a later
                    // declaration would have no effect.
                    if (trackOf.count(*token)) bad(w[i] + " has keyframes already; declare " + w[0] + " before them");
                    // emplace leaves an existing entry as it was, so on a duplicate the iterator
                    // still gives the first declaration's line.
                    const auto [it, fresh] = declared.emplace(*token, Declared{mode, number});
                    if (!fresh) bad(w[i] + " is declared already (line " + std::to_string(it->second.line) + ")");
                }
                continue;
            }
            const double time = parseTime(w[0]);
            if (w.size() < 2) bad("a time needs a command: set, click or select");
            // Lines need not be in time order, so the latest time is kept as a maximum.
            last = std::max(last, time);
            const std::string& command = w[1];
            const std::string origin = file + ": line " + std::to_string(number);
            if (command == "set") {
                if (w.size() < 3) bad("set needs TOKEN=VALUE");
                for (size_t i = 2; i < w.size(); ++i) {
                    const auto eq = w[i].find('=');
                    if (eq == std::string::npos) bad(quote(w[i]) + " is not TOKEN=VALUE");
                    const std::string name = w[i].substr(0, eq);
                    const auto token = parseToken(name);
                    if (!token) bad("unknown token " + quote(name));
                    std::string why;
                    const auto value = parseValue(w[i].substr(eq + 1), jetpanel::tokenForm(*token), why);
                    if (!value) bad(name + ": " + why);
                    // The size before the push is the index the new track will get. For a token
                    // seen before, emplace inserts nothing and returns the index of its existing
                    // track.
                    auto [it, fresh] = trackOf.emplace(*token, s.tracks.size());
                    if (fresh) {
                        const auto d = declared.find(*token);
                        // Whole numbers and switches have no meaningful values in between, so they
                        // step unless declared otherwise; the rest move in a straight line.
                        Interpolation mode =
                            jetpanel::tokenForm(*token) == jetpanel::ValueForm::Integer || isSwitch(*token)
                                ? Interpolation::Step
                                : Interpolation::Linear;
                        if (d != declared.end()) mode = d->second.mode;
                        s.tracks.push_back({*token, mode, {}});
                    }
                    Track& t = s.tracks[it->second];
                    // Interpolating from or to an infinity or NaN would spoil every value in
                    // between. A stepped track writes its values as they are, so it may hold them.
                    if (t.interpolation != Interpolation::Step && !std::isfinite(value->number))
                        bad(name + " is " + modeName(t.interpolation) + "; its keyframes need finite values");
                    t.keys.push_back({time, *value, number});
                }
            } else if (command == "click") {
                // click [MODULE] X Y [repeat N [every SECONDS]]
                std::vector<std::string> a(w.begin() + 2, w.end());
                int repeat = 1;
                double every = 0.25;
                const auto r = std::find(a.begin(), a.end(), "repeat");
                // Splits the arguments at "repeat": what comes before stays in a as the target,
                // what follows is a count alone or a count, "every" and an interval.
                if (r != a.end()) {
                    std::vector<std::string> tail(r + 1, a.end());
                    a.erase(r, a.end());
                    if (tail.size() != 1 && !(tail.size() == 3 && tail[1] == "every"))
                        bad("repeat takes a count, then optionally every SECONDS");
                    repeat = static_cast<int>(wholeNumber(tail[0], 1, 1000, "repeat count"));
                    if (tail.size() == 3) every = plainNumber(tail[2], "interval");
                    if (!(every > 0) || !runTimeFault(every).empty())
                        bad("the interval of repeat must be above 0 and within 24 hours");
                }
                PanelInput p;
                p.kind = PanelInput::Kind::Click;
                p.origin = origin;
                // Three arguments name a gauge first; with two, the gauge stays empty, which marks
                // a click in panel pixels. The coordinates are the last two in either form.
                if (a.size() == 3) {
                    p.gauge = a[0];
                } else if (a.size() != 2) {
                    bad("click takes X Y (panel pixels) or MODULE X Y (the gauge's pixels)");
                }
                p.x = static_cast<int>(wholeNumber(a[a.size() - 2], -100000, 100000, "x"));
                p.y = static_cast<int>(wholeNumber(a[a.size() - 1], -100000, 100000, "y"));
                // The time of the last click, not one interval after it: at 10 s, "repeat 4 every
                // 0.5" clicks at 10, 10.5, 11 and 11.5, so end is 11.5. With no repeat it is the
                // line's own time.
                const double end = time + (repeat - 1) * every;
                if (!runTimeFault(end).empty())
                    bad("the repeated clicks go on until " + std::to_string(std::lround(end)) +
                        " s, out of range (0 to 24 hours)");
                // Checked before anything is added, so a refused line does not first fill memory
                // with its clicks.
                if (s.inputs.size() + size_t(repeat) > kMaxScenarioInputs)
                    bad("the scenario's clicks and selections come to more than " + std::to_string(kMaxScenarioInputs) +
                        ", repeats counted");
                // Each time is computed from the start rather than by adding the interval again
                // and again, which would gather rounding errors.
                for (int i = 0; i < repeat; ++i) s.inputs.push_back({time + i * every, p});
                last = std::max(last, end);
            } else if (command == "select") {
                if (w.size() != 3) bad("select takes one selection id");
                PanelInput p;
                p.kind = PanelInput::Kind::Select;
                p.origin = origin;
                // The range is that of 32 bits, so the cast cannot change the value.
                p.selection = static_cast<std::int32_t>(wholeNumber(w[2], INT32_MIN, INT32_MAX, "selection id"));
                if (s.inputs.size() + 1 > kMaxScenarioInputs)
                    bad("the scenario's clicks and selections come to more than " + std::to_string(kMaxScenarioInputs) +
                        ", repeats counted");
                s.inputs.push_back({time, p});
            } else if (command == "fail" || command == "restore") {
                if (w.size() < 3) bad(command + " names one or more systems");
                for (size_t i = 2; i < w.size(); ++i) {
                    const SystemInfo* system = findSystem(w[i]);
                    if (!system) bad("unknown system " + quote(w[i]) + "; the systems are " + systemNames());
                    // One entry for each system named, all at the same time, in the order of the
                    // line.
                    s.failures.push_back({time, system->key, command == "fail"});
                }
            } else {
                bad("unknown command " + quote(command) +
                    "; a time is followed by set, click, select, fail or restore");
            }
        }
        // getline ends the loop both at the end of the input and on a read error; this tells them
        // apart, so a partly read scenario is not taken as complete.
        if (in.bad()) throw HostError(file + ": cannot read the file");
    } catch (const std::invalid_argument& e) {
        throw HostError(file + ": line " + std::to_string(number) + ": " + e.what());
    }
    // Stable, so of two keyframes at the same time the later line comes last and is the one that
    // takes effect. feed and valueAt both need the keys in time order.
    for (Track& t : s.tracks)
        std::stable_sort(t.keys.begin(), t.keys.end(),
                         [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    std::stable_sort(s.inputs.begin(), s.inputs.end(),
                     [](const TimedInput& a, const TimedInput& b) { return a.time < b.time; });
    std::stable_sort(s.failures.begin(), s.failures.end(),
                     [](const TimedFailure& a, const TimedFailure& b) { return a.time < b.time; });
    // A given duration wins even when it is shorter than the last time named. With neither, the
    // scenario lasts 0 seconds.
    s.duration = duration ? *duration : last;
    return s;
}

// The size limit applies here; a stream given straight to parseScenario is bounded only in its
// clicks and selections.
Scenario loadScenario(const std::string& file) {
    const std::vector<unsigned char> bytes = readRegularFile(file, kMaxScenarioFileSize);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return parseScenario(in, file);
}

// Inputs are already sorted, so the first fault is the earliest in time, not necessarily the first
// in the file.
void checkClickTargets(const Scenario& scenario, const PanelLayout& layout) {
    // The character goes through unsigned char because tolower is undefined for negative values
    // other than EOF.
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const TimedInput& t : scenario.inputs) {
        const std::string& name = t.input.gauge;
        // An empty name is a selection or a click in panel pixels, with no gauge to look for.
        if (name.empty() || findGaugeInfo(name.c_str())) continue;
        const bool onPanel = std::any_of(layout.gauges.begin(), layout.gauges.end(), [&](const PanelGauge& g) {
            return g.module == name || (g.optional && lower(g.module) == lower(name));
        });
        if (!onPanel) throw HostError(t.input.origin + ": no gauge " + quote(name) + " on " + layout.file);
    }
}

// The count is taken from scenario_, not from the parameter, which has been moved from by then.
// This relies on scenario_ being declared before nextKey_, as members are initialised in that
// order.
ScenarioSource::ScenarioSource(Scenario scenario)
    : scenario_(std::move(scenario)), nextKey_(scenario_.tracks.size(), 0) {}

std::optional<Value> ScenarioSource::valueAt(const Track& t, double time) {
    if (t.keys.empty() || time + kTimeSlack < t.keys.front().time) return std::nullopt;
    // The last keyframe reached, found by halves: a long recording's
    // updates late in the run cost no more than early ones.
    const auto after = std::upper_bound(t.keys.begin() + 1, t.keys.end(), time + kTimeSlack,
                                        [](double v, const Keyframe& key) { return v < key.time; });
    // The search starts at the second key, the first being known to be reached, so after is at
    // least begin + 1 and k cannot fall below 0.
    const size_t k = size_t(after - t.keys.begin()) - 1;
    const Keyframe& a = t.keys[k];
    // After its last keyframe a track holds that value, and a stepped one holds each value until
    // the next key.
    if (t.interpolation == Interpolation::Step || k + 1 == t.keys.size()) return a.value;
    const Keyframe& b = t.keys[k + 1];
    // b is later than time plus the slack and a is not, so the divisor is above zero even when
    // keyframes share a time. With 60 at 6 s and 0 at 7 s, time 6.25 gives f = 0.25 and the value
    // 45.
    const double f = (time - a.time) / (b.time - a.time);
    double v;
    if (t.interpolation == Interpolation::Angle) {
        // Brings the turn to at most half a circle either way. From 350 to 10 the difference is
        // -340, which becomes +20, so halfway is 360, wrapped to 0. Exactly half a turn keeps the
        // sign it has.
        double d = std::fmod(b.value.number - a.value.number, 360.0);
        if (d > 180) d -= 360;
        if (d < -180) d += 360;
        v = wrapDegrees(a.value.number + f * d);
    } else {
        v = a.value.number + f * (b.value.number - a.value.number);
    }
    return doubleValue(v);
}

// Each cursor only moves forward, so an input or failure is delivered once. Times that went back
// would not replay what has been passed.
void ScenarioSource::feed(double time, Aircraft& aircraft, std::vector<PanelInput>& inputs) {
    for (size_t i = 0; i < scenario_.tracks.size(); ++i) {
        const Track& t = scenario_.tracks[i];
        // For a stepped track this counts the keys reached. For the other modes it stays at 0
        // while the track runs and jumps to the end when it is done.
        size_t& next = nextKey_[i];
        if (next >= t.keys.size()) continue;
        if (t.interpolation == Interpolation::Step) {
            // Written once when a keyframe's time is reached.
            bool reached = false;
            while (next < t.keys.size() && t.keys[next].time <= time + kTimeSlack) ++next, reached = true;
            // When several keys fall between two updates, just the last is written: with keys at
            // 1.01 and 1.05, the update at 19 / 18 s (about 1.056) writes the second alone.
            if (reached) aircraft.variables().setRaw(t.token, t.keys[next - 1].value);
            continue;
        }
        // Written at every update from the first keyframe to the last, then
        // left alone.
        const auto v = valueAt(t, time);
        // Before the first keyframe the variable keeps whatever value it already has.
        if (!v) continue;
        aircraft.variables().setRaw(t.token, *v);
        // valueAt uses the same slack, so the value just written is the last keyframe's own, and
        // the track can stop there without falling short of it.
        if (t.keys.back().time <= time + kTimeSlack) next = t.keys.size();
    }
    // Takes all the inputs due since the previous update, so clicks closer together than an update
    // arrive in one batch, in time order.
    while (nextInput_ < scenario_.inputs.size() && scenario_.inputs[nextInput_].time <= time + kTimeSlack)
        inputs.push_back(scenario_.inputs[nextInput_++].input);
    // Applied one by one in order, so a failure and a restoration of the same system due in one
    // update leave it in the state of the later one.
    for (; nextFailure_ < scenario_.failures.size() && scenario_.failures[nextFailure_].time <= time + kTimeSlack;
         ++nextFailure_)
        aircraft.variables().setFailed(scenario_.failures[nextFailure_].key, scenario_.failures[nextFailure_].failed);
}

}  // namespace panelhost
