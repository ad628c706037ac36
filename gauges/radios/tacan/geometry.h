// The TACAN tuner (vemo.tacan): the constants that the records and the
// artwork share, and the channel arithmetic: the 200 frequencies from 108.00
// to 117.95 MHz as channels 0 to 199, one per 50 kHz.
#pragma once

#include "framework/records.h"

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

inline constexpr int kChannels = 200;

// Frequency (VHF BCD, units of 10 kHz after the leading 1) to channel: the
// digits A B C D of the low 16 bits; A = 1 counts from 110.00 MHz (channel
// 40), any other A as 108 and 109 MHz; a D of 5 is the odd channel. The
// result lies in -160 .. 371; 0 .. 199 for the frequencies of the band.
constexpr int channelOf(u32 frequency) {
    const int a = (frequency >> 12) & 0xF, b = (frequency >> 8) & 0xF, c = (frequency >> 4) & 0xF, d = frequency & 0xF;
    return (a == 1 ? 40 : -160) + 20 * b + 2 * c + (d == 5 ? 1 : 0);
}

// Channel 0 .. 199 to frequency: 108.00 MHz + m x 50 kHz.
constexpr u32 frequencyOf(int m) {
    u32 v = 0x800 + 0x100 * u32(m / 20) + 0x10 * u32(m % 20 / 2) + (m % 2 ? 5 : 0);
    if (v > 0x9FF) v += 0x600;  // carries 0xA00 into 0x1000
    return v;
}

// Exact inverses over the band.
constexpr bool conversionsAgree() {
    for (int m = 0; m < kChannels; ++m)
        if (channelOf(frequencyOf(m)) != m) return false;
    return true;
}
static_assert(conversionsAgree());
static_assert(frequencyOf(0) == 0x0800 && frequencyOf(39) == 0x0995 && frequencyOf(40) == 0x1000 &&
              frequencyOf(105) == 0x1325 && frequencyOf(199) == 0x1795);

}  // namespace tacan
