// The TACAN tuner (vemo.tacan): the constants that the records and the
// artwork share, and the channel arithmetic: the 200 frequencies from 108.00
// to 117.95 MHz as channels 0 to 199, one per 50 kHz.
#pragma once

#include "framework/records.h"
#include "framework/vhf.h"

namespace tacan {

using jetpanel::Box;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{458, 173};

// The small display window under the caption CHANNEL, pixels (110, 25) to
// (200, 83), and the readout's box inside it.
inline constexpr Box kWindow{110, 25, 91, 59};
inline constexpr Box kReadoutBox{111, 25, 90, 57};
inline constexpr u32 kMaxLength = 3;
static_assert(kReadoutBox.x >= kWindow.x && kReadoutBox.y >= kWindow.y &&
                  kReadoutBox.x + kReadoutBox.width <= kWindow.x + kWindow.width &&
                  kReadoutBox.y + kReadoutBox.height <= kWindow.y + kWindow.height,
              "the readout's box lies inside the display window");

// The knob halves: the left knob steps the tens (0 to 19), the right knob the
// units; each left half steps down, each right half up.
inline constexpr Box kTensDown{39, 100, 35, 70};
inline constexpr Box kTensUp{74, 100, 35, 70};
inline constexpr Box kUnitsDown{187, 100, 35, 70};
inline constexpr Box kUnitsUp{223, 100, 35, 70};

// The knobs are drawn where their halves meet, at the height of the face's
// knob row.
struct Centre {
    double x, y;
};
inline constexpr double kKnobRow = 122.5;
inline constexpr Centre kTensKnob{kTensUp.x, kKnobRow};
inline constexpr Centre kUnitsKnob{(kUnitsDown.x + kUnitsDown.width + kUnitsUp.x) / 2.0, kKnobRow};

// The channels and their frequencies (kChannels, channelOf, frequencyOf):
// framework/vhf.h.

}  // namespace tacan
