// The navigation source selector (Vemo.NAVSEL): the constants that the
// records and the artwork share: the two push-buttons, drawn inside their
// click boxes, and the lamp pictures of the icon's three states.
#pragma once

#include "framework/records.h"

namespace navsel {

using jetpanel::Box;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kLampsId = 0x2000;  // states at + 3 k
inline constexpr u32 kLampStates = 3;    // VOR lit, TAC lit, dark
inline constexpr Size kBackgroundSize{200, 82};

// Click boxes; the strip between them belongs to neither.
inline constexpr Box kNavBox{0, 0, 84, 80};
inline constexpr Box kVorTacBox{110, 0, 84, 80};

// The buttons' caps, inside their boxes.
inline constexpr Box kNavCap{5, 2, 78, 77};
inline constexpr Box kVorTacCap{114, 2, 78, 77};

// On the caps: the NAV caption over its round lamp; VOR over TAC.
inline constexpr Box kNavCaption{15, 11, 58, 19};
inline constexpr Box kVorCaption{124, 11, 58, 22};
inline constexpr Box kTacCaption{124, 46, 58, 22};
struct Lamp {
    double x, y, radius;
};
inline constexpr Lamp kNavLamp{44.0, 55.5, 12.0};

inline constexpr u32 kVorTacWindow = 300;

}  // namespace navsel
