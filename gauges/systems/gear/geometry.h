// The landing-gear position indicator (galdo): three lamps over a black
// plate, each an icon whose state picks its picture: green (down and
// locked), nothing (up: the empty frame of the plate shows), red (in transit).
#pragma once

#include "framework/catalogue.h"
#include "framework/raw_units.h"
#include "framework/records.h"

namespace gear {

using jetpanel::Box;
using jetpanel::Point;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr Size kBackgroundSize{110, 70};
inline constexpr Size kLampSize{37, 23};
inline constexpr Size kDarkSize{2, 2};  // pure black: nothing is drawn
inline constexpr u32 kDefaultWidthMm = 100;
inline constexpr u32 kHelpId = 0xA416;

// Icon states, and each state's picture at the lamp's id + 3 x state.
inline constexpr int kGreen = 0, kDark = 1, kRed = 2;
inline constexpr int kStates = 3;
constexpr u32 stateId(u32 lampId, int state) { return jetpanel::companion(lampId, u32(state)); }

// Gear positions.
inline constexpr double kGearUp = jetpanel::raw::kGearUp;
inline constexpr double kGearDownLocked = jetpanel::raw::kGearDownLocked;

struct Lamp {
    u32 id;
    Point position;
    u32 token;
    const char* word;  // above "GEAR"
};

inline constexpr Lamp kLamps[] = {
    {0x2000, {35, 10}, jetpanel::TOK_GEAR_NOSE_POSITION, "NOSE"},
    {0x3000, {13, 35}, jetpanel::TOK_GEAR_LEFT_POSITION, "LEFT"},
    {0x4000, {59, 35}, jetpanel::TOK_GEAR_RIGHT_POSITION, "RIGHT"},
};
inline constexpr int kLampCount = int(sizeof kLamps / sizeof kLamps[0]);

constexpr Box lampBox(const Lamp& l) { return {l.position.x, l.position.y, kLampSize.width, kLampSize.height}; }

// The whole face clicks.
inline constexpr Box kFaceBox{0, 0, kBackgroundSize.width, kBackgroundSize.height};

}  // namespace gear
