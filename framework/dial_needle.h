// The white needle that the round engine dials share (oil pressure and
// temperature, N1, N2, ITT): one bitmap design, drawn pointing along +x.
#pragma once

#include "framework/records.h"

namespace jetpanel::dial_needle {

inline constexpr Size kSize{81, 12};
inline constexpr Point kPivot{1, 6};  // inside the bitmap
inline constexpr Point kReference{81, 6};
inline constexpr int kBarFirstColumn = 28;  // the visible bar, on the pivot's row
inline constexpr int kBarLastColumn = 79;

}  // namespace jetpanel::dial_needle
