/*
 * Turns what FlightGear reports into the panel's token values, and the panel's own changes back
 * into lines for FlightGear. ReceivedProperties binds the columns of the protocol's output to the
 * rows of kProperties once, then apply() undoes each column's scaling, stores the values and runs
 * the token rules over them through a Reading. InputLines goes the other way: it ties the input
 * chunks to the input rules at construction, then line() compares two token maps and writes one
 * value per chunk. It also consults the same ReceivedProperties for current values, so its result
 * depends on the packets applied before. Both rule tables use the convert functions for units, and
 * mappingTable() prints these tables as documentation.
 */
#include "host/flightgear/mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "framework/bcd.h"
#include "framework/numbers.h"
#include "framework/raw_units.h"
#include "framework/two_segment.h"
#include "framework/vhf.h"

namespace panelhost::flightgear {

using P = Property;
namespace bcd = jetpanel::bcd;
namespace raw = jetpanel::raw;

namespace {

// In enum order.
const PropertyInfo kProperties[] = {
    {P::ElapsedSec, "/sim/time/elapsed-sec", nullptr, "s", 0, false},
    {P::Heading, "/instrumentation/heading-indicator/indicated-heading-deg", "/orientation/heading-magnetic-deg", "deg",
     0, false},
    {P::HeadingBug, "/autopilot/settings/heading-bug-deg", nullptr, "deg", 0, false},
    {P::Airspeed, "/instrumentation/airspeed-indicator/indicated-speed-kt", "/velocities/airspeed-kt", "kt", 0, false},
    {P::Mach, "/velocities/mach", "/instrumentation/airspeed-indicator/indicated-mach", "Mach", 0, false},
    {P::Altitude, "/instrumentation/altimeter/indicated-altitude-ft", "/position/altitude-ft", "ft", 0, false},
    {P::Baro, "/instrumentation/altimeter/setting-inhg", nullptr, "inHg", 29.92, false},
    {P::Nav1Mhz, "/instrumentation/nav[0]/frequencies/selected-mhz", nullptr, "MHz", 108.0, false},
    {P::Nav1Course, "/instrumentation/nav[0]/radials/selected-deg", nullptr, "deg", 0, false},
    {P::Nav1Deflection, "/instrumentation/nav[0]/heading-needle-deflection", nullptr, "-10..10", 0, false},
    {P::Nav1GlideSlope, "/instrumentation/nav[0]/gs-needle-deflection-norm", nullptr, "-1..1", 0, false},
    {P::Nav1To, "/instrumentation/nav[0]/to-flag", nullptr, "bool", 0, false},
    {P::Nav1From, "/instrumentation/nav[0]/from-flag", nullptr, "bool", 0, false},
    {P::Nav1InRange, "/instrumentation/nav[0]/in-range", nullptr, "bool", 1, false},
    {P::Nav2Mhz, "/instrumentation/nav[1]/frequencies/selected-mhz", nullptr, "MHz", 108.0, false},
    {P::Nav2Course, "/instrumentation/nav[1]/radials/selected-deg", nullptr, "deg", 0, false},
    {P::Nav2Deflection, "/instrumentation/nav[1]/heading-needle-deflection", nullptr, "-10..10", 0, false},
    {P::Nav2To, "/instrumentation/nav[1]/to-flag", nullptr, "bool", 0, false},
    {P::Nav2From, "/instrumentation/nav[1]/from-flag", nullptr, "bool", 0, false},
    {P::Nav2InRange, "/instrumentation/nav[1]/in-range", nullptr, "bool", 1, false},
    {P::DmeNm, "/instrumentation/dme/indicated-distance-nm", nullptr, "NM", 0, false},
    {P::DmeInRange, "/instrumentation/dme/in-range", nullptr, "bool", 1, false},
    {P::Com1Mhz, "/instrumentation/comm[0]/frequencies/selected-mhz", nullptr, "MHz", 118.0, false},
    {P::AdfKhz, "/instrumentation/adf[0]/frequencies/selected-khz", nullptr, "kHz", 0, false},
    {P::Squawk, "/instrumentation/transponder/id-code", nullptr, "code", 1200, false},
    {P::N1Percent, "/engines/engine[0]/n1", nullptr, "%", 0, true},
    {P::N2Percent, "/engines/engine[0]/n2", nullptr, "%", 0, true},
    {P::Rpm, "/engines/engine[0]/rpm", nullptr, "rpm", 0, false},
    {P::EgtF, "/engines/engine[0]/egt-degf", nullptr, "degF", 32, false},
    {P::OilPsi, "/engines/engine[0]/oil-pressure-psi", nullptr, "psi", 0, false},
    {P::OilTempF, "/engines/engine[0]/oil-temperature-degf", nullptr, "degF", 32, false},
    {P::FuelPph, "/engines/engine[0]/fuel-flow_pph", nullptr, "lb/h", 0, true},
    {P::FuelGph, "/engines/engine[0]/fuel-flow-gph", nullptr, "US gal/h", 0, false},
    {P::FuelLbs, "/consumables/fuel/total-fuel-lbs", nullptr, "lb", 0, false},
    {P::Flaps, "/surface-positions/flap-pos-norm", nullptr, "0..1", 0, false},
    {P::Speedbrake, "/surface-positions/speedbrake-pos-norm", nullptr, "0..1", 0, false},
    {P::GearNose, "/gear/gear[0]/position-norm", nullptr, "0..1", 1, false},
    {P::GearLeft, "/gear/gear[1]/position-norm", nullptr, "0..1", 1, false},
    {P::GearRight, "/gear/gear[2]/position-norm", nullptr, "0..1", 1, false},
    {P::ParkingBrake, "/controls/gear/brake-parking", nullptr, "0..1", 0, false},
    {P::Elevator, "/controls/flight/elevator", nullptr, "-1..1", 0, false},
    {P::ElevatorTrim, "/controls/flight/elevator-trim", nullptr, "-1..1", 0, false},
    {P::Volts, "/systems/electrical/volts", nullptr, "V", 0, true},
};
// This catches a missing or extra row, not two rows in the wrong order. propertyInfo() and the
// loops that index by id need row and enum value to agree, so a new property goes at the same
// place in both.
static_assert(std::size(kProperties) == kPropertyCount);

// The engine of a piston single drives the jet's engine gauges: 2700 rpm
// (the rated speed) is 100 %; N2 leads N1 at low speed as a jet's core
// does, 60 % at a 700 rpm idle.
constexpr double kRatedRpm = 2700;
constexpr double kIdleRpm = 700;
constexpr double kIdleN2 = 60;
// Counts per Mach, 65535 / 3.2 by the text in the token rules: Mach 0.8 becomes 16383.75 counts.
constexpr double kMachRaw = raw::kMachCounts / raw::kMachAtCounts;
constexpr double kPumpPsi = 3000;  // an engine-driven pump's pressure, reached at 50 % N2
constexpr double kAvgasLbPerGal = 6.0;

// Rounds to the nearest whole number within lo .. hi. NaN gives lo, and infinities land on the
// nearer end. The clamp is done on the double, before the cast, because casting a double that is
// out of the integer's range is undefined.
long long nearest(double v, long long lo, long long hi) {
    if (!(v == v)) return lo;
    return static_cast<long long>(std::clamp(std::round(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

// Indexes by the enum's value without a range check, so p must be a real property, not
// kPropertyCount or a converted -1.
const PropertyInfo& propertyInfo(Property p) { return kProperties[static_cast<int>(p)]; }

namespace convert {
double mach(double m) { return m * kMachRaw; }
// Rounded to the baro step, so the result is not exactly reversible: 29.92 inHg is 1013.21 mb and
// becomes 1013, which inHg() turns into 29.914. InputLines::line() allows for this difference.
double millibars(double inHg) {
    return std::round(inHg * raw::kMillibarsPerInHg / raw::kBaroStepMillibars) * raw::kBaroStepMillibars;
}
double inHg(double mb) { return mb / raw::kMillibarsPerInHg; }
// Works in units of 10 kHz and drops the leading 1 of the hundreds: 108.50 becomes 10850, less
// 10000 is 850, encoded as 0x0850. The clamp to 100.00 .. 199.99 keeps the difference within the
// four digits.
std::uint32_t vhfBcd(double mhz) { return bcd::encode(nearest(mhz * 100, 10000, 19999) - 10000, 4); }
// The reverse of vhfBcd, putting the leading 1 back: 0x2150 decodes to 2150, then 12150 / 100 =
// 121.50.
double vhfMhz(std::uint32_t v) { return (10000 + static_cast<double>(bcd::decodeClamped(v, 4))) / 100; }
// The same digits as vhfBcd but held within the TACAN pairing range, so a frequency above it is
// sent as its top end: with 117.95 as the top, 121.50 gives 0x1795.
std::uint32_t tacanBcd(double mhz) { return bcd::encode(nearest(mhz * 100, tacan::kLow, tacan::kHigh) - 10000, 4); }
std::uint32_t adfBcd(double khz) { return bcd::encode(nearest(khz, 0, 999), 3); }
double adfKhz(std::uint32_t v) { return static_cast<double>(bcd::decodeClamped(v, 3)); }
// The code is a decimal number whose digits are read as they stand, so 4521 becomes 0x4521 and 21
// becomes 0x0021. Values outside 0 .. 9999 go to the nearer end.
std::uint32_t squawkBcd(double code) { return bcd::encode(nearest(code, 0, 9999), 4); }
double squawk(std::uint32_t v) { return static_cast<double>(bcd::decodeClamped(v, 4)); }
// The sign turns over because the two needles count in opposite directions: a deflection of +4
// gives -50.8. Anything beyond +-10 stays at full scale.
double deviation(double d) { return -std::clamp(d, -10.0, 10.0) * (raw::kDeviationFullScale / 10); }
double glideSlope(double norm) { return -std::clamp(norm, -1.0, 1.0) * raw::kGlideSlopeFullScale; }
// Out of range wins over both flags, and TO wins if both flags are set. A feed without the
// in-range column reads its fallback of 1, so the flags still count there.
std::int32_t toFrom(double to, double from, double inRange) {
    if (inRange == 0) return 0;
    if (to != 0) return 1;
    if (from != 0) return 2;
    return 0;
}
// -1 is kept for "no station". Raising negative distances to 0 stops a small negative reading from
// being mistaken for it.
double distance(double nm, double inRange) { return inRange == 0 ? -1.0 : std::max(nm, 0.0); }
// 32 degF is the fallback of both temperature properties, so a value that never arrives reads as 0
// degC.
double celsius(double f) { return (f - 32) * 5 / 9; }
double oilTemperature(double f) { return celsius(f) * raw::kOilTemperaturePerCelsius; }
double oilPressure(double psi) { return psi * raw::kOilPressurePerPsi; }
// Negative rpm (a propeller turning backwards) counts as 0. There is no upper limit: 2970 rpm
// gives 110 %.
double n1FromRpm(double rpm) { return std::max(rpm, 0.0) / kRatedRpm * 100; }
// Two straight lines that meet at idle, where both give 60 %, so the needle does not jump there.
// 350 rpm gives 30 %; 1700 rpm gives 60 + 1000 / 2000 x 40 = 80 %.
double n2FromRpm(double rpm) {
    rpm = std::max(rpm, 0.0);
    if (rpm <= kIdleRpm) return rpm / kIdleRpm * kIdleN2;
    return kIdleN2 + (rpm - kIdleRpm) / (kRatedRpm - kIdleRpm) * (100 - kIdleN2);
}
// Through the needles' own maps, so the needle shows the value FlightGear has.
double n1Raw(double percent) { return jetpanel::twoSegmentInverse(percent, raw::kN1Percent); }
double n2Raw(double percent) { return jetpanel::twoSegmentInverse(percent, raw::kN2Percent); }
// A temperature below 0 degC is raised to 0 before the gauge's map is inverted, so a cold engine
// rests at the map's value for 0.
double ittRaw(double c) { return jetpanel::twoSegmentInverse(std::max(c, 0.0), raw::kTurbineCelsius); }
// Proportional up to 50 % N2 and flat above it: 25 % gives 1500 psi, 80 % the full 3000, each then
// scaled to raw units.
double hydraulic(double n2) { return kPumpPsi * std::clamp(n2 / 50, 0.0, 1.0) * raw::kHydraulicPerPsi; }
double fuelFlow(double gph) { return gph * kAvgasLbPerGal; }
// The ends are tested first, so reaching one names UP or DOWN at once, even in motion. Between
// them, flaps that moved no more than 0.0005 since the packet before are at rest and show T.OFF,
// whatever the exact position. With moving false, previous is not a real position and the flaps
// also count as at rest.
double flaps(double norm, double previous, bool moving) {
    if (norm <= 0.005) return raw::kFlapsUp;
    if (norm >= 0.995) return raw::kFlapsDown;
    if (!moving || std::fabs(norm - previous) <= 0.0005) return raw::kFlapsTakeOff;
    // In motion the position is scaled, 0.4 giving 6553. A value that falls inside the T.OFF band
    // is replaced by the count just below it, or the indicator would name T.OFF while the flaps
    // pass through.
    double v = std::round(norm * raw::kFlapsDown);
    // travelling: never a position the indicator names
    return v >= raw::kFlapsTakeOffLow && v <= raw::kFlapsTakeOffHigh ? raw::kFlapsTakeOffLow - 1 : v;
}
// The exact end counts are kept for a leg that has really arrived. A norm of 0.00001 would round
// to 0 and 0.99999 to 16383, so the clamp makes them 1 and 16382 and the leg still reads as in
// transit.
double gear(double norm) {
    if (norm <= 0) return raw::kGearUp;
    if (norm >= 1) return raw::kGearDownLocked;
    return std::clamp(std::round(norm * raw::kGearDownLocked), raw::kGearUp + 1, raw::kGearDownLocked - 1);
}
double speedbrake(double norm) { return std::round(std::clamp(norm, 0.0, 1.0) * raw::kAirbrakeOut); }
// Whole counts, to the nearest: the variable keeps whole numbers, and a
// value sent to FlightGear comes back to the count it left.
double trim(double norm) { return std::round(std::clamp(norm, -1.0, 1.0) * raw::kTrimFull); }
// Not rounded, so trim() finds the same count again: 1638 goes out as about 0.09998, and that
// times 16383 rounds to 1638.
double trimNorm(double position) { return position / raw::kTrimFull; }
}  // namespace convert

namespace {

// The engine's speeds in percent: FlightGear's own where the feed has it,
// else from the propeller's rpm.
double n1Percent(const Reading& in) { return in.has(P::N1Percent) ? in(P::N1Percent) : convert::n1FromRpm(in(P::Rpm)); }
// Used by both the N2 gauge and the hydraulic pressure, so the two agree on the engine's speed
// whichever property it comes from.
double n2Percent(const Reading& in) { return in.has(P::N2Percent) ? in(P::N2Percent) : convert::n2FromRpm(in(P::Rpm)); }

// "(25 % = 4238, +13323 per 73 %)": a needle's map above its knee, for the table.
std::string kneeText(const jetpanel::TwoSegment& m, const char* unit) {
    char b[96];
    std::snprintf(b, sizeof b, "(%g %s = %g, +%g per %g %s)", m.atKnee, unit, m.knee, m.span, m.rise, unit);
    return b;
}

// A BCD token's value as its 32 bits.
std::uint32_t bcdOf(double v) { return jetpanel::truncLow32(v); }

}  // namespace

// Each rule lists the token, the properties that drive it, whether those are alternatives, the
// properties it merely reads as well, the text for the table and the conversion. One driving
// property in the feed is enough for the rule to run; those read as well do not start it and may
// be at their fallback. The text is not tied to the lambda, so a changed conversion needs its text
// changed too.
const std::vector<TokenRule>& tokenRules() {
    using namespace jetpanel;
    using R = const Reading&;
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference. The order here is the order of the tokens in apply()'s result and of the rows in
    // the table.
    static const std::vector<TokenRule> rules = {
        {TOK_HEADING, {P::Heading}, false, {}, "degrees", [](R in) { return in(P::Heading); }},
        {TOK_HEADING_BUG, {P::HeadingBug}, false, {}, "degrees", [](R in) { return in(P::HeadingBug); }},
        {TOK_AIRSPEED, {P::Airspeed}, false, {}, "knots", [](R in) { return in(P::Airspeed); }},
        {TOK_MACH, {P::Mach}, false, {}, "x 65535 / 3.2", [](R in) { return convert::mach(in(P::Mach)); }},
        {TOK_ALTITUDE, {P::Altitude}, false, {}, "feet", [](R in) { return in(P::Altitude); }},
        {TOK_BARO_SETTING,
         {P::Baro},
         false,
         {},
         "x 33.8639: millibars, to the nearest whole millibar",
         [](R in) { return convert::millibars(in(P::Baro)); }},
        {TOK_NAV1_FREQUENCY,
         {P::Nav1Mhz},
         false,
         {},
         "nearest 10 kHz, four BCD digits after the 1 (0x0850 = 108.50)",
         [](R in) { return double(convert::vhfBcd(in(P::Nav1Mhz))); }},
        {TOK_NAV1_COURSE, {P::Nav1Course}, false, {}, "degrees", [](R in) { return in(P::Nav1Course); }},
        {TOK_NAV1_DEVIATION,
         {P::Nav1Deflection},
         false,
         {},
         "x -12.7: FlightGear's needle right (+) puts the bar right; 127 is full scale (two dots)",
         [](R in) { return convert::deviation(in(P::Nav1Deflection)); }},
        {TOK_NAV1_GLIDE_SLOPE,
         {P::Nav1GlideSlope},
         false,
         {},
         "x -120: -120 puts the pointer at the top",
         [](R in) { return convert::glideSlope(in(P::Nav1GlideSlope)); }},
        {TOK_NAV1_TO_FROM,
         {P::Nav1To, P::Nav1From},
         false,
         {P::Nav1InRange},
         "TO 1, FROM 2, neither or out of range 0",
         [](R in) { return double(convert::toFrom(in(P::Nav1To), in(P::Nav1From), in(P::Nav1InRange))); }},
        {TOK_NAV2_COURSE, {P::Nav2Course}, false, {}, "degrees", [](R in) { return in(P::Nav2Course); }},
        {TOK_NAV2_DEVIATION,
         {P::Nav2Deflection},
         false,
         {},
         "x -12.7",
         [](R in) { return convert::deviation(in(P::Nav2Deflection)); }},
        {TOK_NAV2_TO_FROM,
         {P::Nav2To, P::Nav2From},
         false,
         {P::Nav2InRange},
         "TO 1, FROM 2, neither or out of range 0",
         [](R in) { return double(convert::toFrom(in(P::Nav2To), in(P::Nav2From), in(P::Nav2InRange))); }},
        {TOK_TACAN_FREQUENCY,
         {P::Nav2Mhz},
         false,
         {},
         "VHF BCD within 108.00 .. 117.95 (channels 000 .. 199)",
         [](R in) { return double(convert::tacanBcd(in(P::Nav2Mhz))); }},
        {TOK_NAV_DISTANCE,
         {P::DmeNm},
         false,
         {P::DmeInRange},
         "NM; out of range -1 (no station: the window is blank)",
         [](R in) { return convert::distance(in(P::DmeNm), in(P::DmeInRange)); }},
        {TOK_COM_FREQUENCY,
         {P::Com1Mhz},
         false,
         {},
         "nearest 10 kHz, VHF BCD (0x2150 = 121.50)",
         [](R in) { return double(convert::vhfBcd(in(P::Com1Mhz))); }},
        {TOK_ADF_FREQUENCY,
         {P::AdfKhz},
         false,
         {},
         "nearest kHz within 0 .. 999, three BCD digits (0x0362)",
         [](R in) { return double(convert::adfBcd(in(P::AdfKhz))); }},
        {TOK_TRANSPONDER_CODE,
         {P::Squawk},
         false,
         {},
         "four BCD digits (4521 -> 0x4521)",
         [](R in) { return double(convert::squawkBcd(in(P::Squawk))); }},
        {TOK_N1_SPEED,
         {P::N1Percent, P::Rpm},
         true,
         {},
         "rpm / 2700 x 100 %; percent into the N1 gauge's raw units " + kneeText(raw::kN1Percent, "%"),
         [](R in) { return convert::n1Raw(n1Percent(in)); }},
        {TOK_N2_SPEED,
         {P::N2Percent, P::Rpm},
         true,
         {},
         "60 % at 700 rpm (idle), 100 % at 2700, linear between and below; into raw units " +
             kneeText(raw::kN2Percent, "%"),
         [](R in) { return convert::n2Raw(n2Percent(in)); }},
        {TOK_TURBINE_TEMPERATURE,
         {P::EgtF},
         false,
         {},
         "degC (not below 0) into raw units " + kneeText(raw::kTurbineCelsius, "degC"),
         [](R in) { return convert::ittRaw(convert::celsius(in(P::EgtF))); }},
        {TOK_OIL_TEMPERATURE,
         {P::OilTempF},
         false,
         {},
         "degC x 163.84",
         [](R in) { return convert::oilTemperature(in(P::OilTempF)); }},
        {TOK_OIL_PRESSURE, {P::OilPsi}, false, {}, "x 300", [](R in) { return convert::oilPressure(in(P::OilPsi)); }},
        {TOK_HYDRAULIC_PRESSURE,
         {P::N2Percent, P::Rpm},
         true,
         {},
         "3000 psi from 50 % N2, proportional below; x 4.096",
         [](R in) { return convert::hydraulic(n2Percent(in)); }},
        {TOK_FUEL_FLOW,
         {P::FuelPph, P::FuelGph},
         true,
         {},
         "pounds per hour; gallons of avgas x 6.0",
         [](R in) { return in.has(P::FuelPph) ? in(P::FuelPph) : convert::fuelFlow(in(P::FuelGph)); }},
        {TOK_FUEL_QUANTITY, {P::FuelLbs}, false, {}, "pounds", [](R in) { return in(P::FuelLbs); }},
        {TOK_FLAPS_POSITION,
         {P::Flaps},
         false,
         {},
         "0 UP (up to 0.005), 16382 DOWN (from 0.995), 8190 T.OFF at rest between; while moving x 16382 (bars)",
         [](R in) { return convert::flaps(in(P::Flaps), in.before(P::Flaps), in.moving); }},
        {TOK_AIRBRAKE_POSITION,
         {P::Speedbrake},
         false,
         {},
         "x 16383 (16300 and above: OUT)",
         [](R in) { return convert::speedbrake(in(P::Speedbrake)); }},
        {TOK_GEAR_NOSE_POSITION,
         {P::GearNose},
         false,
         {},
         "0 up, 16383 down, x 16383 between (1 .. 16382)",
         [](R in) { return convert::gear(in(P::GearNose)); }},
        {TOK_GEAR_LEFT_POSITION,
         {P::GearLeft},
         false,
         {},
         "as the nose gear",
         [](R in) { return convert::gear(in(P::GearLeft)); }},
        {TOK_GEAR_RIGHT_POSITION,
         {P::GearRight},
         false,
         {},
         "as the nose gear",
         [](R in) { return convert::gear(in(P::GearRight)); }},
        {TOK_PARKING_BRAKE,
         {P::ParkingBrake},
         false,
         {},
         "as it is: 0 released, other set",
         [](R in) { return in(P::ParkingBrake); }},
        {TOK_TRIM_POSITION,
         {P::ElevatorTrim},
         false,
         {},
         "x 16383, to the nearest whole count",
         [](R in) { return convert::trim(in(P::ElevatorTrim)); }},
        {TOK_AUTO_TRIM_INPUT,
         {P::Elevator},
         false,
         {},
         "x 16383, to the nearest whole count: the automatic trim follows the held elevator",
         [](R in) { return convert::trim(in(P::Elevator)); }},
    };
    return rules;
}

// The paths here must match the first path of a kProperties row for feedProperty() to find the
// current value. The gear row is special: it stands for an event, has TOK_NONE for its token and
// no conversion function, so code that walks the rules must test the token before calling
// property.
const std::vector<InputRule>& inputRules() {
    using namespace jetpanel;
    // The conversions run from the token's value to FlightGear's unit, the reverse of those in
    // tokenRules(). A BCD token arrives as a double and is brought back to its 32 bits before its
    // digits are read.
    auto vhf = [](double v) { return convert::vhfMhz(bcdOf(v)); };
    auto same = [](double v) { return v; };
    static const std::vector<InputRule> rules = {
        {TOK_COM_FREQUENCY, "/instrumentation/comm[0]/frequencies/selected-mhz", "BCD -> MHz", vhf},
        {TOK_NAV1_FREQUENCY, "/instrumentation/nav[0]/frequencies/selected-mhz", "BCD -> MHz", vhf},
        {TOK_TACAN_FREQUENCY, "/instrumentation/nav[1]/frequencies/selected-mhz", "BCD -> MHz", vhf},
        {TOK_ADF_FREQUENCY, "/instrumentation/adf[0]/frequencies/selected-khz", "BCD -> kHz",
         [](double v) { return convert::adfKhz(bcdOf(v)); }},
        {TOK_TRANSPONDER_CODE, "/instrumentation/transponder/id-code", "BCD -> code",
         [](double v) { return convert::squawk(bcdOf(v)); }},
        {TOK_NAV1_COURSE, "/instrumentation/nav[0]/radials/selected-deg", "degrees", same},
        {TOK_NAV2_COURSE, "/instrumentation/nav[1]/radials/selected-deg", "degrees", same},
        {TOK_HEADING_BUG, "/autopilot/settings/heading-bug-deg", "degrees", same},
        {TOK_BARO_SETTING, "/instrumentation/altimeter/setting-inhg", "millibars / 33.8639",
         [](double v) { return convert::inHg(v); }},
        {TOK_TRIM_POSITION, "/controls/flight/elevator-trim", "/ 16383", [](double v) { return convert::trimNorm(v); }},
        {TOK_NONE, "/controls/gear/gear-down", "toggled by EVT_GEAR_BUTTON", nullptr},
    };
    return rules;
}

double Reading::operator()(Property p) const { return feed.value(p); }
bool Reading::has(Property p) const { return feed.has(p); }

namespace {

// Each path is put in backquotes for the Markdown table, with an alternative path after "or". The
// joiner goes between properties, not between a property and its alternative.
std::string pathsOf(const std::vector<Property>& ps, const char* joiner) {
    std::string s;
    for (Property p : ps) {
        const PropertyInfo& info = propertyInfo(p);
        if (!s.empty()) s += joiner;
        s += std::string("`") + info.path + "`";
        if (info.alternative) s += std::string(" or `") + info.alternative + "`";
    }
    return s;
}

// The property an input rule's path names, when the feed reads it too.
int feedProperty(const char* path) {
    // Both sides are normalised, so spellings that normalise alike match. Alternative paths are
    // not looked at, and a path without a row, such as the gear handle's, gives -1. A result of 0
    // or more says the property is known, not that the feed has it: callers ask has() as well.
    std::string n = normalisePath(path);
    for (const PropertyInfo& info : kProperties)
        if (normalisePath(info.path) == n) return static_cast<int>(info.id);
    return -1;
}

}  // namespace

// Two Markdown tables, one for each direction, made from the rules that do the work, so a new rule
// appears without an edit here.
std::string mappingTable() {
    std::ostringstream out;
    out << "| token | FlightGear property | conversion |\n|---|---|---|\n";
    for (const TokenRule& r : tokenRules()) {
        // Alternatives are joined with ", else " because the first one present is used; properties
        // that work together get a plain comma.
        std::string from = pathsOf(r.drivenBy, r.either ? ", else " : ", ");
        if (!r.alsoReads.empty()) from += ", " + pathsOf(r.alsoReads, ", ");
        out << "| `" << jetpanel::tokenName(r.token, "?") << "` | " << from << " | " << r.conversion << " |\n";
    }
    out << "\n| panel change | FlightGear property set | conversion |\n|---|---|---|\n";
    for (const InputRule& r : inputRules())
        out << "| "
            << (r.token == jetpanel::TOK_NONE ? std::string("`EVT_GEAR_BUTTON`")
                                              : std::string("`") + jetpanel::tokenName(r.token, "?") + "`")
            << " | `" << r.path << "` | " << r.conversion << " |\n";
    return out.str();
}

// Every property starts at its fallback, so a rule can read one the feed lacks. columns_ gets one
// entry for each chunk, -1 for a column nobody reads, which keeps its index equal to that of the
// chunk and of the packet's value.
ReceivedProperties::ReceivedProperties(const Direction& output) {
    for (const PropertyInfo& info : kProperties) values_[static_cast<int>(info.id)] = info.fallback;
    std::copy(std::begin(values_), std::end(values_), std::begin(previous_));
    for (const Chunk& c : output.chunks) {
        int found = -1;
        // A string or a chunk without a node still gets its -1 below; leaving it out would shift
        // every later column.
        if (!c.node.empty() && c.type != ChunkType::String) {
            std::string n = normalisePath(c.node);
            for (const PropertyInfo& info : kProperties) {
                // Either path binds the property, and neither has precedence: if the feed carries
                // both, the one in the earlier column is used.
                if (n == normalisePath(info.path) || (info.alternative && n == normalisePath(info.alternative))) {
                    found = static_cast<int>(info.id);
                    break;
                }
            }
        }
        if (found >= 0 && bound_[found]) found = -1;  // the first column of a property counts
        if (found >= 0) bound_[found] = true;
        columns_.push_back(found);
    }
    chunks_ = output.chunks;
}

// The properties that will stay at their fallback, each with that value, such as
// "/instrumentation/altimeter/setting-inhg (29.92)". Optional rows are left out, since a feed is
// not expected to have them.
std::vector<std::string> ReceivedProperties::missingProperties() const {
    std::vector<std::string> out;
    for (const PropertyInfo& info : kProperties) {
        if (info.optional || bound_[static_cast<int>(info.id)]) continue;
        char v[32];
        std::snprintf(v, sizeof v, "%g", info.fallback);
        out.push_back(std::string(info.path) + " (" + v + ")");
    }
    return out;
}

// The exact opposite of the test in apply(): a token is listed here when apply() will not return
// it. The two conditions must change together.
std::vector<std::string> ReceivedProperties::undrivenTokens() const {
    std::vector<std::string> out;
    for (const TokenRule& r : tokenRules())
        if (std::none_of(r.drivenBy.begin(), r.drivenBy.end(), [&](Property p) { return has(p); }))
            out.push_back(jetpanel::tokenName(r.token, "?"));
    return out;
}

// Returns every token the feed can drive, changed or not, so a caller that wants changes has to
// compare. The order of steps matters: the old values are saved first, then overwritten, then the
// rules see both.
std::vector<std::pair<std::uint32_t, double>> ReceivedProperties::apply(const Packet& p) {
    std::copy(std::begin(values_), std::end(values_), std::begin(previous_));
    // Stops at the shorter of the two, so a packet with fewer values leaves the remaining
    // properties as they were.
    for (size_t i = 0; i < columns_.size() && i < p.values.size(); ++i) {
        if (columns_[i] < 0) continue;
        const Chunk& c = chunks_[i];
        // With offset 10 and factor 2, a received 30 gives back 10.
        values_[columns_[i]] = (p.values[i] - c.offset) / c.factor;  // FlightGear wrote offset + factor x value
    }
    // True from the second packet on; it says that previous_ holds a real packet, not that
    // anything moved. At the first packet previous_ holds fallbacks, and flaps standing at 0.5
    // would seem to have travelled there from 0.
    bool moving = !first_;
    first_ = false;

    const Reading in{*this, previous_, moving};
    std::vector<std::pair<std::uint32_t, double>> out;
    for (const TokenRule& r : tokenRules())
        if (std::any_of(r.drivenBy.begin(), r.drivenBy.end(), [&](Property q) { return has(q); }))
            out.emplace_back(r.token, r.value(in));
    return out;
}

// All checks of the input direction are made here, so a protocol that cannot work fails at the
// start with file and line instead of sending wrong values later. line() relies on them.
InputLines::InputLines(const Protocol& protocol, const ReceivedProperties& feed) : input_(protocol.input), feed_(feed) {
    if (!input_.present) throw HostError(protocol.file + ": no <input> to send the panel's changes with");
    for (const Chunk& c : input_.chunks) {
        int found = -1;
        std::string n = normalisePath(c.node);
        const auto& rules = inputRules();
        for (size_t i = 0; i < rules.size(); ++i)
            if (!c.node.empty() && n == normalisePath(rules[i].path)) found = static_cast<int>(i);
        std::string where = protocol.file + ":" + std::to_string(c.line) + ": ";
        // line() sends 1 for a press of the gear button and 0 otherwise. That works as a toggle in
        // a relative bool; in an absolute chunk each line would set the gear itself.
        if (found >= 0 && rules[found].token == jetpanel::TOK_NONE && !(c.relative && c.type == ChunkType::Bool))
            throw HostError(where + c.node + " must be a relative bool: the gear button toggles it");
        // A line carries a value for every chunk, changed or not. An absolute chunk therefore has
        // to repeat the property's present value, which has to come from the feed.
        if (!c.relative && c.type != ChunkType::String) {
            int fp = found >= 0 ? feedProperty(rules[found].path) : feedProperty(c.node.c_str());
            if (fp < 0 || !feed.has(static_cast<Property>(fp)))
                throw HostError(where + "<chunk> " + c.node +
                                " is not relative and the feed does not report it: every line would overwrite it");
        }
        // One entry for each chunk, -1 where no rule applies, so that line() can use the chunk's
        // index for both.
        rules_.push_back(found);
    }
}

// The tokens whose changes this protocol can carry. The gear has no token, so its chunk is passed
// over.
std::vector<std::uint32_t> InputLines::tokens() const {
    std::vector<std::uint32_t> out;
    for (int r : rules_)
        if (r >= 0 && inputRules()[r].token != jetpanel::TOK_NONE) out.push_back(inputRules()[r].token);
    return out;
}

// Gives one line that brings FlightGear from before to after, or an empty string when there is
// nothing to send. Since the line also holds the absolute chunks, its content depends on the
// feed's latest values as well as on the two maps.
std::string InputLines::line(const std::map<std::uint32_t, double>& before,
                             const std::map<std::uint32_t, double>& after, bool gearToggle,
                             const std::set<std::uint32_t>& settled) const {
    std::vector<double> values;
    bool changed = false;
    for (size_t i = 0; i < input_.chunks.size(); ++i) {
        const Chunk& c = input_.chunks[i];
        int r = rules_[i];
        double current = 0;
        if (!c.relative) {
            int fp = r >= 0 ? feedProperty(inputRules()[r].path) : feedProperty(c.node.c_str());
            // The 0 can be reached by string chunks alone, as the constructor refuses any other
            // absolute chunk whose property the feed lacks.
            current = fp >= 0 ? feed_.value(static_cast<Property>(fp)) : 0;
        }
        double change = 0;
        if (r >= 0) {
            const InputRule& rule = inputRules()[r];
            if (rule.token == jetpanel::TOK_NONE) {
                change = gearToggle ? 1 : 0;
            } else {
                // A token must be in both maps to count as changed. One that has just appeared or
                // gone has nothing to compare with and sends nothing.
                auto b = before.find(rule.token), a = after.find(rule.token);
                if (b != before.end() && a != after.end() && a->second != b->second) {
                    const int fp = feedProperty(rule.path);
                    // A settled token starts from the feed's exact value instead of the panel's
                    // rounded one. With 29.92 inHg in FlightGear the panel holds 1013; turning to
                    // 1014 (29.9434) sends +0.0234 and lands on 1014. Counted from 1013 (29.9139)
                    // it would send +0.0295 and end at 29.9495, a little off.
                    const bool fromFeed = settled.count(rule.token) && fp >= 0 && feed_.has(static_cast<Property>(fp));
                    const double from = fromFeed ? feed_.value(static_cast<Property>(fp)) : rule.property(b->second);
                    // A plain difference, for angles too: a course from 359 to 1 sends -358, which
                    // added to 359 gives 1.
                    change = rule.property(a->second) - from;
                }
            }
        }
        if (change != 0) changed = true;
        // A relative chunk that did not change carries 0 and an absolute one its present value, so
        // the line leaves other properties alone.
        values.push_back(c.relative ? change : current + change);
    }
    // Values for unchanged chunks do not count as a reason to send; at least one change must be
    // other than 0.
    return changed ? formatLine(input_, values) : std::string();
}

}  // namespace panelhost::flightgear
