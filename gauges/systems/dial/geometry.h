// The voltmeter (vemo.volt) and the hydraulic pressure gauge (vemo.hp1): one
// design, two data sets. These constants are shared by the module records
// and the artwork, so every printed mark sits where the needle points.
//
// Frames. The root stands at kRootPosition, not at the origin, while the
// needle, its pivot and the calibration points are in the gauge's own frame
// (the canvas the host draws, the background bitmap's size). The host draws
// the background with its top-left at the root's position, so a point p of
// the gauge is pixel p - kRootPosition of the background bitmap: the artwork
// centres the dial on kPivot - kRootPosition, and the needle turns about the
// dial's centre as drawn.
#pragma once

#include "framework/catalogue.h"
#include "framework/raw_units.h"
#include "framework/records.h"

namespace dial {

using jetpanel::CalibrationPoint;
using jetpanel::Point;
using jetpanel::Size;
using jetpanel::u32;

// A band printed along the scale, in scale values.
struct Arc {
    double from, to;
};

struct Needle {
    Size size;
    Point pivot;                 // inside the needle bitmap, on its middle row
    int firstColumn, tipColumn;  // the drawn part along the pivot row
};

struct Dial {
    const char* gaugeName;
    u32 helpId;
    u32 token;
    Needle needle;
    Point reference;
    CalibrationPoint calibration[4];  // gauge frame
};

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kNeedleId = 0x2000;
inline constexpr Size kBackgroundSize{302, 302};
inline constexpr Point kRootPosition{9, 0};
inline constexpr Point kPivot{150, 150};  // gauge frame: the dial's centre
inline constexpr u32 kMaxDegreesPerTick = 6;
inline constexpr u32 kDefaultWidthMm = 57;

// The dial's centre in background bitmap pixels.
inline constexpr Point kFaceCentre{kPivot.x - kRootPosition.x, kPivot.y - kRootPosition.y};

// ---- voltmeter ----

inline constexpr Dial kVolts{
    "Vemo Voltimeter",          0xA518,     jetpanel::TOK_N2_SPEED,
    {{68, 23}, {2, 11}, 0, 66}, {180, 210}, {{{201, 256}, 0}, {{36, 178}, 15}, {{78, 61}, 25}, {{202, 48}, 35}}};

// What the needle shows: with the engine stopped just above 0, with N2
// turning 17 V, and 24 V once N1 is above kN1Charging.
inline constexpr double kVoltsStopped = 0.01;
inline constexpr double kVoltsLow = 17.0;
inline constexpr double kVoltsCharging = 24.0;
inline constexpr double kN1Charging = 1600.0;

// Printed: numerals, the red bands, the scale's end.
inline constexpr double kVoltNumerals[] = {0, 15, 20, 25, 30, 35};
inline constexpr Arc kVoltRedArcs[] = {{0, 15}, {30, 35}};
inline constexpr double kVoltScaleEnd = 35.0;

// ---- hydraulic pressure ----

// The needle works in the simulation's raw units: 4.096 per psi.
inline constexpr double kRawPerPsi = jetpanel::raw::kHydraulicPerPsi;
inline constexpr double kHydraulicMax = 18432.0;  // 4500 psi

inline constexpr Dial kHydraulic{"Vemo Hidraulic Pressure",
                                 0xA41B,
                                 jetpanel::TOK_HYDRAULIC_PRESSURE,
                                 {{92, 9}, {0, 4}, 38, 91},
                                 {86, 183},
                                 {{{47, 196}, 0}, {{125, 47}, 8192}, {{254, 156}, 16384}, {{233, 202}, 18432}}};

inline constexpr double kHydraulicScaleEndPsi = 4500.0;

}  // namespace dial
