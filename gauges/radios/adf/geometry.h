// The ADF tuner (vemo.adf): the constants that the records and the artwork
// share: the display window with the readout's box in it and the three
// digit knobs, each drawn on its click box.
#pragma once

#include "framework/records.h"

namespace adf {

using jetpanel::Box;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{458, 197};

// The dark red display window, pixels (113, 17) to (346, 83), and the
// readout's box inside it.
inline constexpr Box kWindow{113, 17, 234, 67};
inline constexpr Box kReadoutBox{140, 25, 180, 58};
inline constexpr u32 kMaxLength = 3;  // hundreds, tens, units of kilohertz
static_assert(kReadoutBox.x >= kWindow.x && kReadoutBox.y >= kWindow.y &&
                  kReadoutBox.x + kReadoutBox.width <= kWindow.x + kWindow.width &&
                  kReadoutBox.y + kReadoutBox.height <= kWindow.y + kWindow.height,
              "the readout's box lies inside the display window");

// One undivided box per digit knob, hundreds to units.
inline constexpr Box kKnobs[3] = {{94, 93, 84, 98}, {186, 93, 84, 98}, {280, 93, 84, 98}};

// The knobs' scale: the digits 0 to 9 rising clockwise, 8 at the top.
inline constexpr int kTopDigit = 8;

}  // namespace adf
