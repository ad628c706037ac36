// From FlightGear's properties to the panel's tokens and back: the one table
// of what drives each token, with every unit conversion (docs/flightgear.md shows
// the same table, rendered from this one by mappingTable()).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/catalogue.h"
#include "host/flightgear/protocol.h"

namespace panelhost::flightgear {

// The FlightGear properties the panel reads.
enum class Property {
    ElapsedSec,
    Heading,
    HeadingBug,
    Airspeed,
    Mach,
    Altitude,
    Baro,
    Nav1Mhz,
    Nav1Course,
    Nav1Deflection,
    Nav1GlideSlope,
    Nav1To,
    Nav1From,
    Nav1InRange,
    Nav2Mhz,
    Nav2Course,
    Nav2Deflection,
    Nav2To,
    Nav2From,
    Nav2InRange,
    DmeNm,
    DmeInRange,
    Com1Mhz,
    AdfKhz,
    Squawk,
    N1Percent,
    N2Percent,
    Rpm,
    EgtF,
    OilPsi,
    OilTempF,
    FuelPph,
    FuelGph,
    FuelLbs,
    Flaps,
    Speedbrake,
    GearNose,
    GearLeft,
    GearRight,
    ParkingBrake,
    Elevator,
    ElevatorTrim,
    Volts,
    Count
};
constexpr int kPropertyCount = static_cast<int>(Property::Count);

struct PropertyInfo {
    Property id;
    const char* path;         // FlightGear's spelling
    const char* alternative;  // another property that stands in for it, or null
    const char* unit;
    double fallback;  // the value while the feed has no column for it
    bool optional;    // read when there, never missed (another property drives the same tokens)
};
const PropertyInfo& propertyInfo(Property p);

// The conversions, one by one (tested as a table).
namespace convert {
double mach(double mach);       // Mach number -> Mach times 65535 / 3.2
double millibars(double inHg);  // inHg -> millibars
double inHg(double millibars);
std::uint32_t vhfBcd(double mhz);  // 123.50 -> 0x2350; below 100 MHz 0x0000, 200 and above 0x9999
double vhfMhz(std::uint32_t bcd);
std::uint32_t tacanBcd(double mhz);  // vhfBcd within 108.00 .. 117.95 MHz
std::uint32_t adfBcd(double khz);    // 362 -> 0x0362; within 0 .. 999
double adfKhz(std::uint32_t bcd);
std::uint32_t squawkBcd(double code);  // 4521 -> 0x4521; within 0 .. 9999
double squawk(std::uint32_t bcd);
double deviation(double deflection);  // FlightGear's -10 .. 10 needle (right +) -> 127 .. -127 (the bar's left +)
double glideSlope(double norm);       // -1 .. 1, up positive -> 120 .. -120 (the pointer's top is -120)
std::int32_t toFrom(double to, double from, double inRange);  // 0 none, 1 TO, 2 FROM
double distance(double nm, double inRange);                   // out of range: -1 (no station)
double celsius(double fahrenheit);
double oilTemperature(double fahrenheit);  // 1/163.84 degree Celsius
double oilPressure(double psi);            // 1/300 psi
double n1FromRpm(double rpm);              // percent
double n2FromRpm(double rpm);              // percent
double n1Raw(double percent);              // the N1 gauge's raw units
double n2Raw(double percent);
double ittRaw(double celsius);                            // the ITT gauge's raw units
double hydraulic(double n2Percent);                       // raw units (1/4.096 psi) of an engine-driven pump
double fuelFlow(double gph);                              // US gallons per hour of avgas -> pounds per hour
double flaps(double norm, double previous, bool moving);  // 0 UP, 8190 T.OFF, 16382 DOWN, other values in transit
double gear(double norm);                                 // 0 up, 16383 down and locked, other values in transit
double speedbrake(double norm);                           // 0 in, 16383 out
double trim(double norm);                                 // -1 .. 1 -> -16383 .. 16383
double trimNorm(double position);
}  // namespace convert

class ReceivedProperties;

// What a rule's conversion reads: the properties as the last packet left
// them (at their fallbacks where no column carries them).
struct Reading {
    const ReceivedProperties& feed;
    const double* previous;  // each property's value before the packet
    bool moving;             // a packet came before this one

    double operator()(Property p) const;
    bool has(Property p) const;
    double before(Property p) const { return previous[static_cast<int>(p)]; }
};

// One token of the panel and what drives it.
struct TokenRule {
    jetpanel::Token token;
    std::vector<Property> drivenBy;      // the token is written while one of these has a column
    bool either;                         // drivenBy are alternatives, the first with a column wins
    std::vector<Property> alsoReads;     // further inputs, at their defaults without a column
    std::string conversion;              // what value does, for the table
    double (*value)(const Reading& in);  // the token's value
};
const std::vector<TokenRule>& tokenRules();

// A property the panel's events set in FlightGear, and the token whose new
// value it takes.
struct InputRule {
    jetpanel::Token token;  // TOK_NONE: the gear lever, toggled by EVT_GEAR_BUTTON
    const char* path;
    const char* conversion;
    double (*property)(double tokenValue);  // the property's value for the token's; null for the gear lever
};
const std::vector<InputRule>& inputRules();

// Both tables as the markdown of docs/flightgear.md.
std::string mappingTable();

// The properties FlightGear sends: the output direction of a protocol bound
// to the properties above, column by column, and the state of every
// property as the last accepted packet left it.
class ReceivedProperties {
public:
    explicit ReceivedProperties(const Direction& output);

    // The properties the panel reads that no column carries, once, as
    // "/path (default)"; and the tokens no column drives.
    std::vector<std::string> missingProperties() const;
    std::vector<std::string> undrivenTokens() const;
    bool hasTime() const { return bound_[static_cast<int>(Property::ElapsedSec)]; }

    // Takes one parsed packet: the tokens it drives, with their values.
    std::vector<std::pair<std::uint32_t, double>> apply(const Packet& p);

    bool has(Property p) const { return bound_[static_cast<int>(p)]; }
    double value(Property p) const { return values_[static_cast<int>(p)]; }

private:
    std::vector<Chunk> chunks_;
    std::vector<int> columns_;  // property index per column, -1 for a column the panel does not read
    bool bound_[kPropertyCount] = {};
    double values_[kPropertyCount] = {};
    double previous_[kPropertyCount] = {};
    bool first_ = true;
};

// Lines for FlightGear's input direction: what a panel event changed, as
// the changes of FlightGear's properties. Every chunk must be relative (a
// line then changes only what it names) or carry a property the feed
// reports, whose current value it repeats.
class InputLines {
public:
    // Throws HostError "FILE:LINE: why" for a chunk that would overwrite a
    // property nobody knows the value of.
    InputLines(const Protocol& protocol, const ReceivedProperties& feed);

    // The line that moves FlightGear from the tokens' values before an
    // event to their values after it; empty when nothing the input carries
    // changed. gearToggle: the event was the gear button. settled: tokens
    // whose FlightGear property is as the feed last reported it (nothing
    // sent is on its way); a relative change of theirs is taken from that
    // value, so FlightGear lands on the panel's value exactly even where the
    // token rounds its property (a frequency between channels).
    std::string line(const std::map<std::uint32_t, double>& before, const std::map<std::uint32_t, double>& after,
                     bool gearToggle, const std::set<std::uint32_t>& settled = {}) const;

    // The tokens whose changes go to FlightGear.
    std::vector<std::uint32_t> tokens() const;

private:
    const Direction& input_;
    const ReceivedProperties& feed_;
    std::vector<int> rules_;  // input rule index per chunk, -1 for a chunk the panel does not set
};

}  // namespace panelhost::flightgear
