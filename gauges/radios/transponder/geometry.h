// The transponder (vemo.xpdr): the constants that the records and the
// artwork share: the display window with the readout's box in it, the four
// digit knobs and the TEST and VFR push-buttons, each drawn on its click box.
#pragma once

#include "framework/catalogue.h"
#include "framework/raw_units.h"
#include "framework/records.h"
#include "framework/tunable.h"

namespace xpdr {

using jetpanel::Box;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{458, 203};

// The readout's box, and the dark red window round it: pixels (127, 24) to
// (334, 90), reaching far enough right to hold the 199-pixel box.
inline constexpr Box kReadoutBox{132, 24, 199, 64};
inline constexpr Box kWindow{127, 24, 208, 67};
inline constexpr u32 kMaxLength = 4;
static_assert(kReadoutBox.x >= kWindow.x && kReadoutBox.y >= kWindow.y &&
                  kReadoutBox.x + kReadoutBox.width <= kWindow.x + kWindow.width &&
                  kReadoutBox.y + kReadoutBox.height <= kWindow.y + kWindow.height,
              "the readout's box lies inside the display window");

// One box per digit knob, first digit to fourth.
inline constexpr Box kKnobs[4] = {{44, 119, 64, 64}, {146, 119, 64, 64}, {245, 119, 64, 64}, {345, 119, 64, 64}};
inline constexpr Box kTestButton{64, 72, 25, 25};
inline constexpr Box kVfrButton{211, 142, 33, 59};

// The knobs' scale: the digits 0 to 7 rising clockwise, 0 at the bottom.
inline constexpr int kDigits = 8;

inline constexpr u32 kVfrCode = jetpanel::raw::kTransponderVfr;

// What the keyboard tunes, first digit to fourth: each digit its own
// selection, highlighting its own character. A knob only steps up, from 7
// back to 0.
inline constexpr jetpanel::TunableField kFields[] = {
    {10,
     0,
     0,
     "XPDR 1st digit",
     jetpanel::EVT_XPDR_THOUSANDS_STEP,
     0,
     {jetpanel::TOK_TRANSPONDER_CODE, 4, 3, 0, kDigits - 1},
     "transponder first digit"},
    {11,
     1,
     1,
     "XPDR 2nd digit",
     jetpanel::EVT_XPDR_HUNDREDS_STEP,
     0,
     {jetpanel::TOK_TRANSPONDER_CODE, 4, 2, 0, kDigits - 1},
     "transponder second digit"},
    {12,
     2,
     2,
     "XPDR 3rd digit",
     jetpanel::EVT_XPDR_TENS_STEP,
     0,
     {jetpanel::TOK_TRANSPONDER_CODE, 4, 1, 0, kDigits - 1},
     "transponder third digit"},
    {13,
     3,
     3,
     "XPDR 4th digit",
     jetpanel::EVT_XPDR_UNITS_STEP,
     0,
     {jetpanel::TOK_TRANSPONDER_CODE, 4, 0, 0, kDigits - 1},
     "transponder fourth digit"},
};

}  // namespace xpdr
