// The raw unit of each simulation variable whose value is not in a plain
// unit, and its named positions: what one count of the variable means. The
// gauges read these to turn a variable into their faces, and the host's
// FlightGear mapping reads the same constants to turn FlightGear's
// properties into the variables and back, so the two never disagree.
#pragma once

#include "framework/two_segment.h"

namespace jetpanel::raw {

// TOK_MACH: 65535 counts are Mach 3.2.
inline constexpr double kMachCounts = 65535;
inline constexpr double kMachAtCounts = 3.2;

// TOK_BARO_SETTING: whole millibars. The knob steps one millibar and the
// window shows whole millibars, so a setting from outside is taken to the
// nearest one.
inline constexpr double kBaroStepMillibars = 1.0;
inline constexpr double kMillibarsPerInHg = 33.8638866667;

// TOK_TRANSPONDER_CODE: four BCD digits 0 to 7. 1200 is the VFR code, which
// the transponder's VFR button sets and a cold cockpit holds.
inline constexpr unsigned kTransponderVfr = 0x1200;

// TOK_OIL_PRESSURE: 300 counts per psi. TOK_OIL_TEMPERATURE: 163.84 counts
// per degree Celsius. TOK_HYDRAULIC_PRESSURE: 4.096 counts per psi.
inline constexpr double kOilPressurePerPsi = 300.0;
inline constexpr double kOilTemperaturePerCelsius = 163.84;
inline constexpr double kHydraulicPerPsi = 4.096;

// TOK_N1_SPEED and TOK_N2_SPEED in percent, TOK_TURBINE_TEMPERATURE in
// degrees Celsius: two straight segments from the raw counts (the needles'
// maps; the N2 readout has a map of its own, in its gauge).
inline constexpr TwoSegment kN1Percent{4238, 25, 73, 13323};
inline constexpr TwoSegment kN2Percent{9133, 50, 48, 8199};
inline constexpr TwoSegment kTurbineCelsius{8924, 250, 605, 10835};

// TOK_FLAPS_POSITION: UP, T.OFF (a band of five counts around 8190) and
// DOWN; every other value is between positions.
inline constexpr double kFlapsUp = 0.0;
inline constexpr double kFlapsTakeOff = 8190.0;
inline constexpr double kFlapsTakeOffLow = 8188.0, kFlapsTakeOffHigh = 8192.0;
inline constexpr double kFlapsDown = 16382.0;

// TOK_AIRBRAKE_POSITION: 0 in, 16383 fully out; the indicator shows OUT
// from 16300.
inline constexpr double kAirbrakeIn = 0.0;
inline constexpr double kAirbrakeOut = 16383.0;
inline constexpr double kAirbrakeShowsOut = 16300.0;

// TOK_GEAR_*_POSITION: 0 up, 16383 down and locked, between in transit.
inline constexpr double kGearUp = 0.0;
inline constexpr double kGearDownLocked = 16383.0;

// TOK_TRIM_POSITION and TOK_AUTO_TRIM_INPUT: whole counts, -16383 .. 16383
// for full travel either way.
inline constexpr int kTrimFull = 16383;

// TOK_NAV1_DEVIATION, TOK_NAV2_DEVIATION: 127 is full scale (two dots), the
// bar's left positive. TOK_NAV1_GLIDE_SLOPE: 120 is full scale, the
// pointer's top negative.
inline constexpr double kDeviationFullScale = 127.0;
inline constexpr double kGlideSlopeFullScale = 120.0;

}  // namespace jetpanel::raw
