// The flaps indicator (Vemo.FLAPS) and the brake indicator (Vemo.BRAKE): one
// design, stacked indicator windows, one 110-pixel band each from the top.
// Every picture is a full-size image of the gauge; picture k shows the word
// of window k (the others dark), the last one the white in-transit bar in
// every window, as the background does.
#pragma once

#include "framework/catalogue.h"
#include "framework/raw_units.h"
#include "framework/records.h"

namespace flaps_brake {

using jetpanel::Box;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr int kMaxWindows = 3;

struct Indicator {
    const char* gaugeName;
    u32 token;
    int windows;                     // one per position; pictures = windows + 1
    const char* words[kMaxWindows];  // top to bottom
    Size background;
};

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kFirstPictureId = 0x2000;
inline constexpr u32 kDefaultWidthMm = 52;

inline constexpr int kWidth = 175;
inline constexpr int kBand = 110;

inline constexpr Indicator kFlaps{
    "vemo.flaps", jetpanel::TOK_FLAPS_POSITION, 3, {"UP", "T.OFF", "DOWN"}, {kWidth, 3 * kBand}};
inline constexpr Indicator kBrake{"vemo.brake", jetpanel::TOK_AIRBRAKE_POSITION, 2, {"IN", "OUT"}, {kWidth, 2 * kBand}};

// Picture numbers: a position's window shows its word; kBars (the last
// picture) puts the white bar in every window.
constexpr int barsPicture(const Indicator& i) { return i.windows; }
constexpr u32 pictureId(int k) { return jetpanel::companion(kFirstPictureId, u32(k)); }

// Positions (value of the variable).
inline constexpr double kFlapsUp = jetpanel::raw::kFlapsUp;
inline constexpr double kFlapsTakeOffLow = jetpanel::raw::kFlapsTakeOffLow;
inline constexpr double kFlapsTakeOffHigh = jetpanel::raw::kFlapsTakeOffHigh;
inline constexpr double kFlapsDown = jetpanel::raw::kFlapsDown;
inline constexpr double kBrakeOut = jetpanel::raw::kAirbrakeShowsOut;

// Within each band (band-relative pixels): the housing, the window and the
// white bar across the window's middle.
inline constexpr Box kHousing{3, 3, kWidth - 6, kBand - 6};
inline constexpr Box kWindow{30, 28, 115, 54};
inline constexpr Box kBar{47, 51, 81, 8};
inline constexpr u32 kWindowRgb = 0x1D3A44;  // RGB (29, 58, 68): dark blue-grey

constexpr Box windowOf(int k) { return {kWindow.x, k * kBand + kWindow.y, kWindow.width, kWindow.height}; }
constexpr Box barOf(int k) { return {kBar.x, k * kBand + kBar.y, kBar.width, kBar.height}; }

}  // namespace flaps_brake
