// The autopilot's SBY and GO AROUND push-buttons (vemo.apSBY,
// vemo.apgoaround): one design, two sizes. Each picture is the whole click
// area.
#pragma once

#include "framework/records.h"

namespace pushbutton {

using jetpanel::Box;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
// Pictures no element shows: 0x2000 and 0x2006 repeat the background, 0x2003
// is the button unlit.
inline constexpr u32 kSpareId = 0x2000;

inline constexpr Size kStandbySize{39, 39};
inline constexpr Size kGoAroundSize{56, 39};

constexpr Box wholeOf(Size s) { return {0, 0, s.width, s.height}; }

}  // namespace pushbutton
