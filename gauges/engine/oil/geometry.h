// The oil pressure and oil temperature dials: one design, two data sets.
// These constants are shared by the module records and the artwork, so every
// printed mark sits where the needle points for its value.
#pragma once

#include "framework/dial_needle.h"
#include "framework/raw_units.h"
#include "framework/records.h"

namespace oil {

using jetpanel::Point;
using jetpanel::Size;
using jetpanel::u32;

// A coloured band printed on the scale.
struct Arc {
    double from, to;
    u32 rgb;  // 0xRRGGBB
};

struct Dial {
    const char* gaugeName;
    u32 helpId;
    u32 token;
    double divisor;     // raw units per face unit
    double upperClamp;  // face units
    Size background;
    Point pivot;  // needle pivot on the face
    jetpanel::CalibrationPoint calibration[3];
    // Artwork
    const char* unit;    // caption under the top of the scale
    double scaleEnd;     // last value printed on the scale
    double majorStep;    // long tick every
    double minorStep;    // short tick every (0: none)
    double numeralStep;  // numeral every
    Arc arcs[3];
    int arcCount;
    double limitLine;  // a double white limit line at this value (negative: none)
    bool hubDisc;      // dark grey disc at the centre
};

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kNeedleId = 0x2000;
// The needle the round engine dials share.
inline constexpr Size kNeedleSize = jetpanel::dial_needle::kSize;
inline constexpr Point kNeedlePivot = jetpanel::dial_needle::kPivot;  // inside the needle bitmap
inline constexpr Point kNeedleReference = jetpanel::dial_needle::kReference;
inline constexpr int kNeedleBarFirstColumn = jetpanel::dial_needle::kBarFirstColumn;
inline constexpr int kNeedleBarLastColumn = jetpanel::dial_needle::kBarLastColumn;
inline constexpr u32 kMaxDegreesPerTick = 3;

inline constexpr Dial kPressure{"vemo.oilp", 0xA10D,
                                148,         jetpanel::raw::kOilPressurePerPsi,
                                80.0,        {178, 176},
                                {89, 89},    {{{22, 127}, 0.0}, {{75, 14}, 40.0}, {{154, 129}, 80.0}},
                                "PSI",       80.0,
                                10.0,        5.0,
                                10.0,        {{25.0, 38.0, 0xC8A46E}, {38.0, 46.0, 0x9EE6A0}, {46.0, 55.0, 0xC8A46E}},
                                3,           -1.0,
                                false};

inline constexpr Dial kTemperature{"vemo.oilt", 0xA10C,
                                   147,         jetpanel::raw::kOilTemperaturePerCelsius,
                                   150.0,       {180, 179},
                                   {91, 91},    {{{23, 131}, 0.0}, {{83, 15}, 70.0}, {{161, 113}, 140.0}},
                                   "\u00B0C",   150.0,
                                   10.0,        0.0,
                                   50.0,        {{30.0, 128.0, 0x8CC8F0}, {128.0, 140.0, 0xF0D232}, {0, 0, 0}},
                                   2,           150.0,
                                   true};

}  // namespace oil
