// The ADF tuner (vemo.adf): the constants that the records and the artwork
// share: the display window with the readout's box in it and the three
// digit knobs, each drawn on its click box.
#pragma once

#include "framework/catalogue.h"
#include "framework/records.h"
#include "framework/tunable.h"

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

// What the keyboard tunes, hundreds to units: each digit its own selection,
// highlighting its own character. A knob only steps up; the hundreds digit
// goes from 9 back to 1, the others from 9 to 0.
inline constexpr jetpanel::TunableField kFields[] = {
    {19,
     0,
     0,
     "ADF hundreds",
     jetpanel::EVT_ADF_HUNDREDS_STEP,
     0,
     {jetpanel::TOK_ADF_FREQUENCY, 3, 2, 1, 9},
     "ADF hundreds digit"},
    {20, 1, 1, "ADF tens", jetpanel::EVT_ADF_TENS_STEP, 0, {jetpanel::TOK_ADF_FREQUENCY, 3, 1, 0, 9}, "ADF tens digit"},
    {21,
     2,
     2,
     "ADF units",
     jetpanel::EVT_ADF_UNITS_STEP,
     0,
     {jetpanel::TOK_ADF_FREQUENCY, 3, 0, 0, 9},
     "ADF units digit"},
};

}  // namespace adf
