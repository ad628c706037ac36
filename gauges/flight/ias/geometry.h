// The airspeed indicator (vemo.ias): the constants that the records and the
// artwork share, so that every printed mark sits where the needle points.
#pragma once

#include "framework/records.h"

namespace ias {

using jetpanel::Box;
using jetpanel::Point;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kNeedleId = 0x2000;
inline constexpr Size kBackgroundSize{293, 293};
inline constexpr Size kNeedleSize{134, 14};

inline constexpr Point kPivot{145, 145};    // on the face
inline constexpr Point kNeedlePivot{6, 7};  // inside the needle bitmap
inline constexpr Point kNeedleReference{134, 7};
inline constexpr u32 kMaxDegreesPerTick = 3;

// Straight up for 0, clockwise round the dial.
inline constexpr jetpanel::CalibrationPoint kCalibration[] = {
    {{145, 23}, 0},   {{249, 88}, 100}, {{251, 199}, 150}, {{181, 259}, 200},
    {{56, 222}, 300}, {{28, 128}, 400}, {{65, 55}, 500},
};
inline constexpr int kCalibrationCount = int(sizeof kCalibration / sizeof kCalibration[0]);

// The needle never shows more than kMaxKnots; the face is printed on to
// kScaleEnd along the last segment's rate.
inline constexpr double kMaxKnots = 500.0;
inline constexpr double kScaleEnd = 600.0;

// Face marks (knots): fine ticks up to kFineEnd, wider ones beyond; the red
// maximum operating speed line.
inline constexpr double kScaleStart = 50.0;
inline constexpr double kFineEnd = 200.0;
inline constexpr double kLimitKnots = 450.0;

inline constexpr Box kMachBox{115, 76, 65, 30};
inline constexpr u32 kMachMaxLength = 3;

inline constexpr u32 kGaugeHelp = 0xA409;
inline constexpr u32 kMachHelp = 0xA1E1;

}  // namespace ias
