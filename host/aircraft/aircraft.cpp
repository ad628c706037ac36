/*
 * Turns the events the gauges send into changes of the aircraft's variables, autopilot modes and
 * gear, one simulated update at a time. An event passes from send() through the queue to update(),
 * where apply() looks up its row in the table of effects and runs it on the state that the events
 * before it left. That table joins the rows written out here with rows generated from the gauges'
 * tunable fields, and is built once, at its first use. The effects reach the private state through
 * AircraftEffects, the one friend of Aircraft. The gear button only sets a direction; moveGear()
 * then moves the legs, after the events of each update.
 */
#include "host/aircraft/aircraft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "framework/bcd.h"
#include "framework/catalogue.h"
#include "framework/failures.h"
#include "framework/numbers.h"
#include "host/catalogue/gauge_info.h"

namespace panelhost {

using namespace jetpanel;
using namespace tuning;

namespace {
// The order nose, left, right must match kGearTravel, because moveGear() uses one index for both
// arrays.
constexpr std::uint32_t kGearLegs[3] = {TOK_GEAR_NOSE_POSITION, TOK_GEAR_LEFT_POSITION, TOK_GEAR_RIGHT_POSITION};
}  // namespace

// The effects, written against the aircraft's state. Each takes the
// variables as they are after the events before it.
struct AircraftEffects {
    // The lambdas in the table are no friends of Aircraft, so they reach its private members
    // through this struct.
    static VariableStore& vars(Aircraft& a) { return a.variables_; }
    static AutopilotState& ap(Aircraft& a) { return a.autopilot_; }

    static std::int32_t integer(Aircraft& a, std::uint32_t token) { return vars(a).raw(token).integer; }
    static void setInteger(Aircraft& a, std::uint32_t token, std::int32_t v) { vars(a).setRaw(token, integerValue(v)); }

    // A VHF frequency in [low, high] MHz; anything else counts as the band's
    // lowest channel.
    static Vhf band(Aircraft& a, std::uint32_t token, int low, int high) {
        Vhf f;
        // decodeVhf must come first: f is compared with the band only once it holds a decoded
        // value. For COM, 0x0850 decodes to 108.50, which is below 118, and so becomes 118.00.
        if (!decodeVhf(std::uint32_t(integer(a, token)), f) || f.mhz < low || f.mhz > high) f = {low, 0};
        return f;
    }

    // Only the megahertz change and the hundredths are carried along: 136.95 up gives 137, which
    // wraps to 118.95 (0x3695 to 0x1895). One step can pass an end by no more than 1, since band()
    // has already brought the value into the range.
    static void stepWhole(Aircraft& a, std::uint32_t token, int low, int high, int by) {
        Vhf f = band(a, token, low, high);
        f.mhz += by;
        if (f.mhz > high) f.mhz = low;
        if (f.mhz < low) f.mhz = high;
        setInteger(a, token, std::int32_t(encodeVhf(f)));
    }

    // The fraction moves to the next channel (50 kHz) up or down and wraps
    // within the megahertz: .95 up gives .00, the whole megahertz stays.
    static void stepFraction(Aircraft& a, std::uint32_t token, int low, int high, int by) {
        Vhf f = band(a, token, low, high);
        int h = f.hundredths;
        // A value between two channels goes to the nearest channel in the direction of the step,
        // not a full step on. With a step of 5, .52 up gives (10 + 1) * 5 = .55, and .52 down
        // gives .50; only a value already on a channel, such as .50, goes down a whole step to
        // .45.
        if (by > 0)
            h = (h / kChannelStep + 1) * kChannelStep;
        else
            h = h % kChannelStep ? h / kChannelStep * kChannelStep : h - kChannelStep;
        // .95 up gives 100 and so .00; .00 down gives -5 and so .95. No carry goes into the
        // megahertz.
        if (h > 95) h = 0;
        if (h < 0) h = 95;
        f.hundredths = h;
        setInteger(a, token, std::int32_t(encodeVhf(f)));
    }

    // One digit (index 0 = units) of a BCD value steps up and wraps from
    // high to low on its own; a digit that is not decimal counts as high.
    static void stepDigit(Aircraft& a, std::uint32_t token, int count, int index, int low, int high) {
        // Each digit takes four bits. count may be at most 8, the size of d, and index must be
        // below count. The ADF's hundreds are index 2 with digits 1 to 9, so 0x0999 becomes 0x0199
        // while the tens and units stay as they were.
        const std::uint32_t raw = std::uint32_t(integer(a, token));
        int d[8];
        for (int i = 0; i < count; ++i) d[i] = (raw >> (4 * i)) & 0xF;
        d[index] = d[index] >= high ? low : d[index] + 1;
        setInteger(a, token, std::int32_t(bcd::fromGroups(d, count)));
    }

    // A heading or course: one degree, kept in (0, 360]; a value that is not
    // finite counts as 360.
    static void stepDegrees(Aircraft& a, std::uint32_t token, int by) {
        double v = vars(a).number(token);
        // This has to come before fmod, which gives NaN for an infinite value, and a NaN would
        // then stay in the variable at every later step.
        if (!std::isfinite(v)) v = 360;
        v = std::fmod(v + by, 360.0);
        // fmod keeps the sign of its first argument, so stepping down can give zero or less: 1 - 1
        // = 0 becomes 360, and 0 - 1 = -1 becomes 359. Fractions survive: 720.5 up gives 1.5.
        if (v <= 0) v += 360;
        vars(a).set(token, v);
    }

    // Whole millibars, stopping at the ends of the window's range; a value
    // outside it is first brought in, NaN counts as standard pressure.
    static void stepBaro(Aircraft& a, int by) {
        double v = vars(a).number(TOK_BARO_SETTING);
        // Only NaN differs from itself. It is replaced before the clamp, whose comparisons could
        // not place it in the range.
        if (v != v) v = kBaroStandard;
        v = clampValue(v, kBaroLow, kBaroHigh);
        // Rounding against the direction of the step lands a fraction on the next whole millibar:
        // 1013.25 gives 1013 + 1 = 1014 going up and 1014 - 1 = 1013 going down. The clamp after
        // it holds the ends, so 1050 up gives 1051 and is stored as 1050.
        v = by > 0 ? std::floor(v) + 1 : std::ceil(v) - 1;
        vars(a).set(TOK_BARO_SETTING, clampValue(v, kBaroLow, kBaroHigh));
    }

    // Sets only the direction. The positions change in moveGear(), which runs later in the same
    // update, so a press shows its first movement at once. Reversing keeps each leg where it is.
    static void gearButton(Aircraft& a) {
        // In transit: the gear reverses. At rest: all up goes down, anything
        // else goes up.
        if (a.gearMotion_ != 0) {
            a.gearMotion_ = -a.gearMotion_;
            return;
        }
        // The exact comparison with 0 works because moveGear() clamps a leg that arrives to
        // exactly 0.
        bool allUp = true;
        for (std::uint32_t t : kGearLegs)
            if (vars(a).number(t) != 0) allUp = false;
        a.gearMotion_ = allUp ? +1 : -1;
    }

    // Going dark stores the source in tacanChosen_, and the next press brings it back. Any value
    // other than 1 and 2 is kept as 0, so what comes back is a valid source.
    static void navButton(Aircraft& a) {
        const std::int32_t s = integer(a, TOK_NAV_SOURCE);
        if (s == 2) {
            setInteger(a, TOK_NAV_SOURCE, a.tacanChosen_);
        } else {
            a.tacanChosen_ = s == 1 ? 1 : 0;
            setInteger(a, TOK_NAV_SOURCE, 2);
        }
    }

    // While dark, only the kept choice flips and the variable stays 2; the flip shows when
    // navButton() next leaves the dark state.
    static void vorTacButton(Aircraft& a) {
        const std::int32_t s = integer(a, TOK_NAV_SOURCE);
        if (s == 2)
            a.tacanChosen_ = 1 - a.tacanChosen_;
        else
            setInteger(a, TOK_NAV_SOURCE, s == 1 ? 0 : 1);
    }

    // The event's value is unsigned, so negative trim arrives wrapped: 0xFFFFFB50 reads as -1200.
    // The cast must come before the clamp, or every negative value would end at the upper limit.
    static void trimSet(Aircraft& a, std::uint32_t value) {
        const std::int32_t v = std::clamp(std::int32_t(value), -kTrimLimit, kTrimLimit);
        vars(a).set(TOK_TRIM_POSITION, v);
    }

    // A refused value leaves the old frequency in place, unlike the stepping effects, which fall
    // back to the lowest channel. An accepted value is stored as it came, already encoded.
    static void tacanSet(Aircraft& a, std::uint32_t value) {
        Vhf f;
        if (!decodeVhf(value, f) || f.mhz < kNavLowMhz || f.mhz > kNavHighMhz) {
            char why[96];
            std::snprintf(why, sizeof why, "value 0x%X is not a frequency from 108.00 to 117.95 MHz; ignored", value);
            a.logOnce(EVT_TACAN_FREQUENCY_SET, why);
            return;
        }
        setInteger(a, TOK_TACAN_FREQUENCY, std::int32_t(value));
    }

    // The digits are compared with 7 only after bcd::digits has filled d. 0x12345 fails there for
    // having five digits; 0x1280 passes it and is refused for its 8.
    static void transponderSet(Aircraft& a, std::uint32_t value) {
        int d[4];
        if (!bcd::digits(value, 4, d) || *std::max_element(d, d + 4) > 7) {
            char why[96];
            std::snprintf(why, sizeof why, "value 0x%X is not a code of four digits 0 to 7; ignored", value);
            a.logOnce(EVT_XPDR_SET, why);
            return;
        }
        setInteger(a, TOK_TRANSPONDER_CODE, std::int32_t(value));
    }
};

namespace {

using E = AircraftEffects;

// The effects written here; the digit wheels' come from their gauges'
// tunable fields (digitWheelEffects).
// clang-format off
const std::vector<EventEffect> kWrittenEffects = {
    {EVT_GEAR_BUTTON, "at rest: all legs up lowers the gear, otherwise it goes up; in transit it reverses",
     [](Aircraft& a, std::uint32_t) { E::gearButton(a); }},
    {EVT_COM_WHOLE_DEC, "COM MHz - 1, 118 wraps to 136",
     [](Aircraft& a, std::uint32_t) { E::stepWhole(a, TOK_COM_FREQUENCY, kComLowMhz, kComHighMhz, -1); }},
    {EVT_COM_WHOLE_INC, "COM MHz + 1, 136 wraps to 118",
     [](Aircraft& a, std::uint32_t) { E::stepWhole(a, TOK_COM_FREQUENCY, kComLowMhz, kComHighMhz, +1); }},
    {EVT_COM_FRACTION_DEC, "COM - 50 kHz, .00 wraps to .95, MHz kept",
     [](Aircraft& a, std::uint32_t) { E::stepFraction(a, TOK_COM_FREQUENCY, kComLowMhz, kComHighMhz, -1); }},
    {EVT_COM_FRACTION_INC, "COM + 50 kHz, .95 wraps to .00, MHz kept",
     [](Aircraft& a, std::uint32_t) { E::stepFraction(a, TOK_COM_FREQUENCY, kComLowMhz, kComHighMhz, +1); }},
    {EVT_NAV1_WHOLE_DEC, "NAV1 MHz - 1, 108 wraps to 117",
     [](Aircraft& a, std::uint32_t) { E::stepWhole(a, TOK_NAV1_FREQUENCY, kNavLowMhz, kNavHighMhz, -1); }},
    {EVT_NAV1_WHOLE_INC, "NAV1 MHz + 1, 117 wraps to 108",
     [](Aircraft& a, std::uint32_t) { E::stepWhole(a, TOK_NAV1_FREQUENCY, kNavLowMhz, kNavHighMhz, +1); }},
    {EVT_NAV1_FRACTION_DEC, "NAV1 - 50 kHz, .00 wraps to .95, MHz kept",
     [](Aircraft& a, std::uint32_t) { E::stepFraction(a, TOK_NAV1_FREQUENCY, kNavLowMhz, kNavHighMhz, -1); }},
    {EVT_NAV1_FRACTION_INC, "NAV1 + 50 kHz, .95 wraps to .00, MHz kept",
     [](Aircraft& a, std::uint32_t) { E::stepFraction(a, TOK_NAV1_FREQUENCY, kNavLowMhz, kNavHighMhz, +1); }},
    {EVT_COURSE1_DEC, "NAV1 course - 1 degree, 1 wraps to 360",
     [](Aircraft& a, std::uint32_t) { E::stepDegrees(a, TOK_NAV1_COURSE, -1); }},
    {EVT_COURSE1_INC, "NAV1 course + 1 degree, 360 wraps to 1",
     [](Aircraft& a, std::uint32_t) { E::stepDegrees(a, TOK_NAV1_COURSE, +1); }},
    {EVT_COURSE2_DEC, "NAV2 course - 1 degree, 1 wraps to 360",
     [](Aircraft& a, std::uint32_t) { E::stepDegrees(a, TOK_NAV2_COURSE, -1); }},
    {EVT_COURSE2_INC, "NAV2 course + 1 degree, 360 wraps to 1",
     [](Aircraft& a, std::uint32_t) { E::stepDegrees(a, TOK_NAV2_COURSE, +1); }},
    {EVT_TRIM_SET, "trim position = the value as a signed number, kept within -16383..16383",
     [](Aircraft& a, std::uint32_t v) { E::trimSet(a, v); }},
    {EVT_TACAN_FREQUENCY_SET, "TACAN frequency = the value (VHF BCD, 108.00 to 117.95 MHz; others ignored and logged)",
     [](Aircraft& a, std::uint32_t v) { E::tacanSet(a, v); }},
    {EVT_XPDR_SET, "transponder code = the value (four BCD digits 0 to 7; others ignored and logged)",
     [](Aircraft& a, std::uint32_t v) { E::transponderSet(a, v); }},
    {EVT_GO_AROUND_FIRST, "autopilot disengaged",
     [](Aircraft& a, std::uint32_t) { E::ap(a).engaged = false; }},
    {EVT_GO_AROUND_SECOND, "flight director in go-around mode",
     [](Aircraft& a, std::uint32_t) { E::ap(a).goAround = true; }},
    {EVT_VOR_TAC_BUTTON, "navigation source VOR (0) <-> TAC (1); while dark (2) the choice kept for NAV flips",
     [](Aircraft& a, std::uint32_t) { E::vorTacButton(a); }},
    {EVT_AP_SBY_FIRST, "autopilot engaged <-> standby",
     [](Aircraft& a, std::uint32_t) { E::ap(a).engaged = !E::ap(a).engaged; }},
    {EVT_AP_SBY_SECOND, "go-around mode cleared",
     [](Aircraft& a, std::uint32_t) { E::ap(a).goAround = false; }},
    {EVT_HEADING_BUG_INC, "heading bug + 1 degree, 360 wraps to 1",
     [](Aircraft& a, std::uint32_t) { E::stepDegrees(a, TOK_HEADING_BUG, +1); }},
    {EVT_HEADING_BUG_DEC, "heading bug - 1 degree, 1 wraps to 360",
     [](Aircraft& a, std::uint32_t) { E::stepDegrees(a, TOK_HEADING_BUG, -1); }},
    {EVT_BARO_INC, "barometric setting + 1 mb (whole millibars), stops at 1050",
     [](Aircraft& a, std::uint32_t) { E::stepBaro(a, +1); }},
    {EVT_BARO_DEC, "barometric setting - 1 mb (whole millibars), stops at 946",
     [](Aircraft& a, std::uint32_t) { E::stepBaro(a, -1); }},
    {EVT_NAV_BUTTON, "navigation source dark (2) <-> the kept VOR or TAC choice",
     [](Aircraft& a, std::uint32_t) { E::navButton(a); }},
};
// clang-format on

}  // namespace

const std::vector<SystemInfo>& systems() {
    static const std::vector<SystemInfo> table = {
        {failure::kElectrical, "electrical",
         "the DC bus, which the battery switches: the airspeed indicator and its Mach window, the engine gauges, "
         "the HSI's COURSE and DIST readouts, the systems indicators and every radio"},
        {failure::kStatic, "static", "the static pressure source the altimeter reads"},
    };
    return table;
}

// Accepts the name or the key written in decimal. The pointer stays valid for the rest of the run,
// as it points into the static table of systems().
const SystemInfo* findSystem(const std::string& nameOrKey) {
    for (const SystemInfo& s : systems())
        if (nameOrKey == s.name || nameOrKey == std::to_string(s.key)) return &s;
    return nullptr;
}

bool isSwitch(std::uint32_t token) { return token == jetpanel::TOK_PARKING_BRAKE; }

namespace {

// A digit wheel steps its digit up, from high back to low.
std::vector<EventEffect> digitWheelEffects() {
    // EventEffect keeps only a const char*, so the texts must outlive the table and must not move.
    // A deque leaves its elements in place on push_back; a growing vector would move them and
    // leave earlier pointers dangling.
    static std::deque<std::string> texts;
    std::vector<EventEffect> out;
    for (const TunableRef& t : tunableFields()) {
        const TunableField& f = *t.field;
        // A field with a down event, or without a wheel token, gets no row from here.
        if (f.down || !f.wheel.token) continue;
        texts.push_back(std::string(f.digitName ? f.digitName : f.name) + " + 1, " + std::to_string(f.wheel.high) +
                        " wraps to " + std::to_string(f.wheel.low));
        // The lambda holds its own copy of the wheel, so it does not depend on the field it was
        // read from.
        const DigitWheel w = f.wheel;
        out.emplace_back(f.up, texts.back().c_str(), [w](Aircraft& a, std::uint32_t) {
            E::stepDigit(a, w.token, w.count, w.index, w.low, w.high);
        });
    }
    return out;
}

}  // namespace

// The rows written by hand come first, then those of the digit wheels. An event should have one
// row only, because apply() stops at the first match.
const std::vector<EventEffect>& eventEffects() {
    static const std::vector<EventEffect> all = [] {
        std::vector<EventEffect> v = kWrittenEffects;
        for (EventEffect& e : digitWheelEffects()) v.push_back(std::move(e));
        return v;
    }();
    return all;
}

void setColdStart(VariableStore& variables) {
    // The radio variables hold BCD words, passed here as plain numbers: 118.00 MHz is 0x1800.
    variables.set(TOK_COM_FREQUENCY, encodeVhf({kComLowMhz, 0}));
    variables.set(TOK_NAV1_FREQUENCY, encodeVhf({kNavLowMhz, 0}));
    // The ADF's lowest channel: each digit wheel at its own lowest digit.
    int adf[3] = {0, 0, 0};
    // Each wheel fills the digit at its own index, 0 being the units, and a digit without a wheel
    // stays 0. With the lowest digits 1, 0, 0 from the hundreds down, the result is 0x0100.
    for (const TunableRef& t : tunableFields())
        if (t.field->wheel.token == TOK_ADF_FREQUENCY) adf[t.field->wheel.index] = t.field->wheel.low;
    variables.set(TOK_ADF_FREQUENCY, bcd::fromGroups(adf, 3));
    variables.set(TOK_TRANSPONDER_CODE, raw::kTransponderVfr);
    variables.set(TOK_BARO_SETTING, kBaroStandard);
}

Aircraft::Aircraft(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

// The effects switch is read here and not in update(): an event sent while effects are off is
// never applied, even if they are switched on before the next update, and one already queued still
// is.
void Aircraft::send(std::uint32_t event, std::uint32_t value) {
    sent_.push_back({event, value});
    if (effects_) queue_.push_back({event, value});
}

// The whole line is the key, not the event alone, so the same refused value is reported once but
// another value of the same event gets its own line. The line is remembered even when there is no
// log function to receive it.
void Aircraft::logOnce(std::uint32_t event, const std::string& why) {
    char head[64];
    std::snprintf(head, sizeof head, "event 0x%X (%s): ", event, eventName(event, "not in the catalogue"));
    const std::string line = head + why;
    if (logged_.insert(line).second && log_) log_(line);
}

void Aircraft::apply(std::uint32_t event, std::uint32_t value) {
    for (const EventEffect& e : eventEffects())
        if (e.event == event) {
            e.apply(*this, value);
            return;
        }
    logOnce(event, "has no effect here; ignored");
}

// Each leg moves by a constant part of its travel per update: the nose needs 4.0 * 18 = 72
// updates, the left leg 90 and the right leg 99. The motion ends in the update where no leg is
// left between its ends.
void Aircraft::moveGear() {
    if (gearMotion_ == 0) return;
    bool moving = false;
    for (int i = 0; i < 3; ++i) {
        double p = variables_.number(kGearLegs[i]);
        // A position that is not finite counts as the end the leg is leaving, so it makes the
        // whole journey.
        if (!std::isfinite(p)) p = gearMotion_ > 0 ? 0 : kGearDown;
        const double rate = kGearDown / (kGearTravel[i] * kUpdatesPerSecond);
        // The clamp makes a leg arrive at exactly 0 or kGearDown whatever the rounding of the
        // steps, which the test for transit below and gearButton() both rely on.
        p = std::clamp(p + gearMotion_ * rate, 0.0, double(kGearDown));
        // In transit a leg never reads exactly up or down.
        if (p > 0 && p < kGearDown) moving = true;
        variables_.set(kGearLegs[i], p);
    }
    if (!moving) gearMotion_ = 0;
}

// sentMark_ is the length of sent_ at the previous update. What lies before it has been seen for a
// full frame and is dropped, with sentBase_ raised by the same count so that the event numbers go
// on. An event sent before update 1 is therefore still listed after it and goes at the start of
// update 2.
void Aircraft::update() {
    sent_.erase(sent_.begin(), sent_.begin() + std::ptrdiff_t(sentMark_));
    sentBase_ += sentMark_;
    sentMark_ = sent_.size();
    // The exchange empties the queue before the first effect runs, so an event sent while effects
    // are being applied would wait for the next update and not disturb this loop.
    for (const Sent& e : std::exchange(queue_, {})) apply(e.event, e.value);
    moveGear();
    variables_.set(TOK_TICK_COUNT, variables_.number(TOK_TICK_COUNT) + 1);
    ++updates_;
}

}  // namespace panelhost
