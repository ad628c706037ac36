// The N1 and N2 tachometers (Vemo.N1, Vemo.N2): one design, two data sets.
// These constants are shared by the module records and the artwork, so every
// printed mark sits where the needle points for its value.
#pragma once

#include <cstddef>

#include "framework/dial_needle.h"
#include "framework/raw_units.h"
#include "framework/records.h"
#include "framework/two_segment.h"

namespace tachometer {

using jetpanel::Box;
using jetpanel::CalibrationPoint;
using jetpanel::Point;
using jetpanel::Size;
using jetpanel::TwoSegment;
using jetpanel::u32;

template <std::size_t N>
struct Dial {
    const char* gaugeName;
    u32 helpId;
    u32 token;
    Size background;
    Point pivot;  // needle pivot on the face
    CalibrationPoint calibration[N];
    TwoSegment needleMap;   // raw -> percent for the needle
    TwoSegment readoutMap;  // raw -> percent for the readout
    const char* title;      // caption under the centre
};

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kNeedleId = 0x2000;
inline constexpr u32 kMaxDegreesPerTick = 3;
inline constexpr u32 kWidthMm = 90;

// The percent readout in the top of the dial: tenths, three characters.
inline constexpr Box kReadoutBox{60, 49, 69, 36};
inline constexpr u32 kReadoutMaxLength = 3;
inline constexpr u32 kReadoutGreen = 0x00FF00;

// The scale as printed (percent).
inline constexpr double kScaleEnd = 110.0;
inline constexpr double kNumeralStep = 10.0;  // numerals in tens: 0 .. 11
inline constexpr double kMajorStep = 10.0;
inline constexpr double kMinorStep = 5.0;
inline constexpr double kArcFrom = 30.0, kArcTo = 100.0;  // pale blue
inline constexpr double kAmberMark = 102.0;               // just past 100 %

inline constexpr TwoSegment kN1Map = jetpanel::raw::kN1Percent;

inline constexpr Dial<3> kN1{.gaugeName = "vemo.n1",
                             .helpId = 0xA10B,
                             .token = 136,
                             .background = {190, 189},
                             .pivot = {90, 90},
                             .calibration = {{{178, 67}, 0}, {{122, 183}, 55}, {{30, 70}, 110}},
                             .needleMap = kN1Map,
                             .readoutMap = kN1Map,
                             .title = "N1"};

// The N2 readout's knee value and rise are the needle's swapped: both agree
// at 0 and 98 %, and the readout is 2 points low at the knee.
inline constexpr Dial<4> kN2{.gaugeName = "vemo.n2",
                             .helpId = 0xA109,
                             .token = 135,
                             .background = {189, 188},
                             .pivot = {95, 95},
                             .calibration = {{{164, 61}, 0}, {{116, 168}, 48}, {{33, 145}, 80}, {{22, 62}, 110}},
                             .needleMap = jetpanel::raw::kN2Percent,
                             .readoutMap = {9133, 48, 50, 8199},
                             .title = "N2"};

}  // namespace tachometer
