// The fuel flow gauge (vemo.ff): the constants that the records and the
// artwork share: the needle's pivot and calibration, the four drums and their
// windows, the test button and its click box.
#pragma once

#include "framework/records.h"

namespace fuelflow {

using jetpanel::Box;
using jetpanel::CalibrationPoint;
using jetpanel::Point;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{261, 192};
inline constexpr u32 kWidthMm = 57;
inline constexpr u32 kHelpId = 0xA10E;

// The needle: a white bar along row kNeedleBarRow, one row above the pivot's.
inline constexpr u32 kNeedleId = 0x1100;
inline constexpr Size kNeedleSize{69, 5};
inline constexpr Point kNeedlePivot{0, 3};  // inside the bitmap
inline constexpr int kNeedleBarRow = 2;
inline constexpr int kNeedleBarFirstColumn = 36;
inline constexpr int kNeedleBarLastColumn = 68;
inline constexpr Point kPivot{93, 95};  // on the face
inline constexpr Point kNeedleReference{24, 126};
inline constexpr u32 kMaxDegreesPerTick = 6;

// Pounds per hour. The scale is printed to kScaleEnd; the last point lies
// beyond it, on the last segment's shorter arc.
inline constexpr CalibrationPoint kCalibration[] = {
    {{24, 126}, 0}, {{77, 20}, 1000}, {{167, 96}, 2000}, {{151, 141}, 2900}};
inline constexpr double kMaxFlow = 2900.0;   // the needle goes no further
inline constexpr double kTestFlow = 1100.0;  // where the test display puts it
inline constexpr double kScaleEnd = 2200.0;
inline constexpr double kTickStep = 100.0;
inline constexpr double kNumeralStep = 500.0;
inline constexpr double kNumeralUnit = 100.0;  // numerals in hundreds: 0, 5, ... 20

// The pressed test button, drawn over the face's released one.
inline constexpr u32 kPressedButtonId = 0x1200;
inline constexpr Box kButtonBox{200, 71, 60, 53};
inline constexpr double kButtonRadius = 19.0;  // its round centre

// The click area reaches past the gauge's right and bottom edges.
inline constexpr Box kTestBox{210, 75, 220, 250};

// The test display counts up by kTestStep once the tick count has passed the
// count at the previous step by more than kTestStepTicks.
inline constexpr u32 kTestStep = 10;
inline constexpr double kTestStepTicks = 18.0;

// The four drums, thousands to units: strips of eleven 20-pixel cells (a
// hatched cell, then 9 down to 0) behind 20-pixel windows (the strip's id +
// 3). The y value is the strip row at the window's top, so digit d shows at
// (10 - d) * 20.
struct Drum {
    u32 id;
    Point position;  // the window's top-left on the face
    u32 place;       // 1000, 100, 10, 1
};

inline constexpr Drum kDrums[] = {
    {0x2300, {61, 126}, 1000}, {0x2200, {82, 126}, 100}, {0x2100, {103, 126}, 10}, {0x2000, {124, 126}, 1}};
inline constexpr Size kStripSize{18, 220};
inline constexpr Size kWindowSize{18, 20};
inline constexpr int kCellHeight = 20;
inline constexpr double kDrumMax = 200.0;  // the y range is 0 .. kDrumMax

constexpr double drumOffsetOfDigit(s32 digit) { return double((10 - digit) * kCellHeight); }

}  // namespace fuelflow
