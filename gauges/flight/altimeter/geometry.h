// The altimeter (vemo.altimeter): the constants that the records and the
// artwork share: the needle's pivot, the drum strips, their windows and the
// value at which each digit stands centred in its window.
#pragma once

#include "framework/records.h"

namespace altimeter {

using jetpanel::Box;
using jetpanel::Point;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kNeedleId = 0x1100;
inline constexpr Size kBackgroundSize{314, 307};
inline constexpr Size kNeedleSize{138, 28};

inline constexpr Point kPivot{154, 153};      // on the face
inline constexpr Point kNeedlePivot{32, 13};  // inside the needle bitmap
inline constexpr Point kNeedleReference{154, 45};

// The needle turns once per 1000 ft (0.36 degrees a foot); at 0 ft it
// points straight up.
inline constexpr double kDegreesPerFoot = 0.36;
inline constexpr double kNeedleZero = -90.0;  // degrees from the bitmap's +x, clockwise

// A drum: a strip seen through a window mask (the strip's id + 3) whose
// top-left is the element's position. The y value 0..kDrumRange puts the
// strip's first row at the window's top (0) or its last row at the window's
// bottom (kDrumRange), so a value v shows strip row
// v / kDrumRange * (strip height - window height) at the window's top.
struct Drum {
    u32 id;          // the strip; the window is id + 3
    Point position;  // the window's top-left on the face
    Size strip;
    Size window;
};

inline constexpr double kDrumRange = 100.0;
inline constexpr double kDrumUnitsPerDigit = 10.0;

inline constexpr Drum kTenThousands{0x2200, {50, 145}, {27, 315}, {27, 27}};
inline constexpr Drum kThousands{0x2100, {79, 145}, {27, 317}, {27, 27}};
inline constexpr Drum kHundreds{0x2000, {109, 130}, {27, 351}, {23, 61}};

// Pixels of strip per drum unit.
constexpr double drumPitch(const Drum& d) { return double(d.strip.height - d.window.height) / kDrumRange; }
// The strip row (drawing units) at the window's centre for drum value v.
constexpr double drumCentreRow(const Drum& d, double v) { return v * drumPitch(d) + d.window.height / 2.0; }
// The drum value at which digit d stands centred in the window; the strips
// count down from the top, so digit 0 is at the bottom (kDrumRange) and
// values 100 - 10 d run up the strip. Digits beyond 0..9 are the partly cut
// cells above and below (the hundreds strip shows 11 and -1, drawn as 1 and
// 9).
constexpr double drumValueOfDigit(double d) { return kDrumRange - kDrumUnitsPerDigit * d; }

// The strips' cells from the top: the ten-thousands strip has hatching where
// 0 would be (below 10000 ft); the hundreds strip has a partly cut cell above
// and below.
inline constexpr double kHundredsFirstDigit = 11;  // the cut 1 at the top
inline constexpr double kHundredsLastDigit = -1;   // the cut 9 at the bottom

inline constexpr Box kBaroBox{150, 181, 84, 30};
inline constexpr u32 kBaroMaxLength = 4;
inline constexpr Box kKnobBox{19, 249, 50, 55};
inline constexpr Box kKnobLeft{0, 0, 25, 55};  // within the knob's box
inline constexpr Box kKnobRight{26, 0, 25, 55};

inline constexpr u32 kGaugeHelp = 0xA101;
inline constexpr u32 kKnobHelp = 0xA102;

}  // namespace altimeter
