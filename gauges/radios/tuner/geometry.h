// The NAV1 and COM tuners (vemo.nav1, vemo.com): one face, one readout box
// and one set of knob boxes for both radios. The constants here are shared by
// the records and the artwork, so the readout sits in its window and every
// knob is drawn where its click halves are.
#pragma once

#include "framework/catalogue.h"
#include "framework/records.h"
#include "framework/tunable.h"

namespace tuner {

using jetpanel::Box;
using jetpanel::Point;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{458, 197};

// The dark red display window, pixels (105, 18) to (356, 83), and the
// readout's box inside it.
inline constexpr Box kWindow{105, 18, 252, 66};
inline constexpr Box kReadoutBox{110, 25, 239, 58};
inline constexpr u32 kMaxLength = 5;  // "1", two more whole-megahertz digits, two of fraction
static_assert(kReadoutBox.x >= kWindow.x && kReadoutBox.y >= kWindow.y &&
                  kReadoutBox.x + kReadoutBox.width <= kWindow.x + kWindow.width &&
                  kReadoutBox.y + kReadoutBox.height <= kWindow.y + kWindow.height,
              "the readout's box lies inside the display window");

// The readout's characters: 0 to 2 whole megahertz, 3 and 4 the fraction.
inline constexpr s32 kWholeFirst = 0, kWholeLast = 2;
inline constexpr s32 kFractionFirst = 3, kFractionLast = 4;

// The knob halves: left steps down, right steps up. The fraction halves
// share columns 281 to 286.
inline constexpr Box kWholeDown{128, 90, 50, 102};
inline constexpr Box kWholeUp{179, 90, 50, 102};
inline constexpr Box kFractionDown{230, 90, 57, 102};
inline constexpr Box kFractionUp{281, 90, 57, 102};

// Each knob is drawn centred where its two halves meet.
struct Centre {
    double x, y;
};
constexpr Centre between(Box down, Box up) { return {(down.x + up.x + up.width) / 2.0, down.y + down.height / 2.0}; }
inline constexpr Centre kWholeKnob = between(kWholeDown, kWholeUp);
inline constexpr Centre kFractionKnob = between(kFractionDown, kFractionUp);
// The channel-spacing knob (.00 / .05) has no click area.
inline constexpr Centre kSpacingKnob{377.5, kWholeKnob.y};

// The whole-megahertz knob's scale: 108 at the bottom, rising clockwise.
inline constexpr int kWholeScaleFirst = 108, kWholeScaleLast = 115;

// What the keyboard tunes on each radio: the whole megahertz, then the
// fraction, each stepped down and up by its knob's halves.
inline constexpr jetpanel::TunableField kNavFields[] = {
    {6, kWholeFirst, kWholeLast, "NAV1 MHz", jetpanel::EVT_NAV1_WHOLE_INC, jetpanel::EVT_NAV1_WHOLE_DEC, {}},
    {7,
     kFractionFirst,
     kFractionLast,
     "NAV1 kHz",
     jetpanel::EVT_NAV1_FRACTION_INC,
     jetpanel::EVT_NAV1_FRACTION_DEC,
     {}},
};
inline constexpr jetpanel::TunableField kComFields[] = {
    {4, kWholeFirst, kWholeLast, "COM MHz", jetpanel::EVT_COM_WHOLE_INC, jetpanel::EVT_COM_WHOLE_DEC, {}},
    {5, kFractionFirst, kFractionLast, "COM kHz", jetpanel::EVT_COM_FRACTION_INC, jetpanel::EVT_COM_FRACTION_DEC, {}},
};

}  // namespace tuner
