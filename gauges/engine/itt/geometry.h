// The ITT gauge (vemo.ITT): the constants that the records and the artwork
// share, so that every printed mark sits where the needle points.
#pragma once

#include "framework/dial_needle.h"
#include "framework/raw_units.h"
#include "framework/records.h"
#include "framework/two_segment.h"

namespace itt {

using jetpanel::Box;
using jetpanel::CalibrationPoint;
using jetpanel::Point;
using jetpanel::Size;
using jetpanel::TwoSegment;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kNeedleId = 0x2000;
inline constexpr Size kBackgroundSize{189, 190};
inline constexpr Point kPivot{95, 95};  // on the face
inline constexpr u32 kMaxDegreesPerTick = 3;
inline constexpr u32 kWidthMm = 90;
inline constexpr u32 kHelpId = 0xA10A;

// Degrees Celsius at the points; below 100 and above 1000 the needle goes on
// at the end segments' rates.
inline constexpr CalibrationPoint kCalibration[] = {{{165, 58}, 100}, {{95, 170}, 550}, {{22, 61}, 1000}};

// Raw turbine temperature to degrees Celsius, for the needle and the readout.
inline constexpr TwoSegment kMap = jetpanel::raw::kTurbineCelsius;

// The temperature readout in the top of the dial: whole degrees.
inline constexpr Box kReadoutBox{60, 49, 69, 36};
inline constexpr u32 kReadoutMaxLength = 3;
inline constexpr u32 kReadoutGreen = 0x00FF00;

// The scale as printed (degrees Celsius): numerals in hundreds, 1 .. 10.
inline constexpr double kScaleStart = 100.0, kScaleEnd = 1000.0;
inline constexpr double kNumeralStep = 100.0;
inline constexpr double kMajorStep = 100.0;
inline constexpr double kMinorStep = 50.0;
inline constexpr double kArcFrom = 250.0, kArcTo = 830.0;    // pale blue
inline constexpr double kMarkFrom = 830.0, kMarkTo = 850.0;  // yellow

}  // namespace itt
