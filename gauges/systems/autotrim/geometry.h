// The automatic trim control (norv): two fixed words over a black square,
// drawn by the host, and two click areas with a dead band between them.
#pragma once

#include "framework/raw_units.h"
#include "framework/records.h"

namespace autotrim {

using jetpanel::Box;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{50, 50};
inline constexpr u32 kDefaultWidthMm = 100;

// The words: boxes, texts, colours (0x00BBGGRR).
inline constexpr Box kAutBox{2, 0, 47, 25};
inline constexpr Box kTrmBox{0, 25, 47, 25};
inline constexpr const char* kAutText = "AUT";
inline constexpr const char* kTrmText = "TRM";
inline constexpr u32 kMaxLength = 3;
inline constexpr u32 kLit = 0xFFFFFF;    // automatic trim on
inline constexpr u32 kUnlit = 0x808080;  // off
inline constexpr u32 kTextBackground = 0x000000;
inline constexpr u32 kHighlight = 0x5C5C5C;

// The upper area toggles the automatic trim; the bottom strip resets the
// trim; the rows between answer no click.
inline constexpr Box kWholeFace{0, 0, kBackgroundSize.width, kBackgroundSize.height};
inline constexpr Box kToggleArea{0, 0, 50, 34};
inline constexpr Box kResetArea{0, 38, 50, 12};

// The trim's range, and the share of the input added per step.
inline constexpr int kTrimLimit = jetpanel::raw::kTrimFull;
inline constexpr double kInputDivisor = 100.0;

}  // namespace autotrim
