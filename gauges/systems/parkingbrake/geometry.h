// The parking-brake indicator (Harlex_pk_b): the handle, stowed or pulled,
// over a background that is entirely transparent. Columns and rows are
// pixels of the 71 x 64 bitmaps, inclusive.
#pragma once

#include "framework/records.h"

namespace parkingbrake {

using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x100;
inline constexpr u32 kHandleId = 0x1000;  // state 0: stowed; state 1 at kHandleId + 3: pulled
inline constexpr u32 kPulledId = kHandleId + 3;
inline constexpr Size kSize{71, 64};
inline constexpr u32 kDefaultWidthMm = 71;
inline constexpr int kStates = 2;

struct Span {
    int first, last;
    constexpr int length() const { return last - first + 1; }
    constexpr double centre() const { return (first + last + 1) / 2.0; }
};

// The drawn part of both pictures lies within these rows.
inline constexpr Span kDrawnRows{1, 57};

// The ribbed housing the handle comes out of, the same in both pictures.
inline constexpr Span kHousingColumns{55, 69};
inline constexpr Span kHousingRows{1, 57};

// The striped grip, upright: against the housing when stowed, at the left
// edge when pulled, on a shaft that runs into the housing.
inline constexpr Span kGripRows{5, 53};
inline constexpr Span kStowedGrip{34, 52};
inline constexpr Span kPulledGrip{1, 17};
inline constexpr Span kShaftRows{23, 35};  // 13 pixels thick
static_assert(kShaftRows.length() == 13);

}  // namespace parkingbrake
