// The horizontal situation indicator (Vemo.HSI and Vemo.HSI1): the constants
// that the records and the artwork share.
//
// Frames: gauge pixels are the background bitmap's; texture pixels are a
// sprite bitmap's (256 x 256). Every sprite pins its texture's centre,
// (128, 128) in texture units, on kTurnCentre and shows through its clip
// bitmap placed at kSpritePosition. A texture pixel is 1 / kTextureScale
// gauge pixels.
#pragma once

#include "framework/raw_units.h"
#include "framework/records.h"

namespace hsi {

using jetpanel::Box;
using jetpanel::Point;
using jetpanel::s32;
using jetpanel::Size;
using jetpanel::u32;

// Bitmaps. A sprite's clip bitmap is at its id + kClipIdOffset.
inline constexpr u32 kBackgroundId = 0x1000;
inline constexpr u32 kCardId = 0x2000;
inline constexpr u32 kToFromId = 0x3000;
inline constexpr u32 kDeviationBarId = 0x4000;
inline constexpr u32 kCourseArrowId = 0x5000;
inline constexpr u32 kHeadingBugId = 0x6000;
inline constexpr u32 kGlideSlopeId = 0x7000;
inline constexpr u32 kClipIdOffset = 3;

inline constexpr Size kBackgroundSize{243, 245};
inline constexpr Size kTextureSize{256, 256};
inline constexpr Size kClipSize{161, 161};
inline constexpr Size kGlideSlopeSize{23, 13};

// Sprites.
inline constexpr Point kSpritePosition{41, 60};  // the clip bitmaps' top-left
inline constexpr Point kTurnCentre{119, 142};    // where every texture's centre is pinned
inline constexpr float kTextureScale = 1.62f;    // texture pixels per gauge pixel
inline constexpr s32 kAnchorDivisor = 2;         // anchor = texture size / 2: its centre

// The clip discs, in clip bitmap pixels: a disc kClipDisc across centred in
// the square for the card, arrow, bar and bug; for the TO/FROM pointer a
// smaller disc covering columns kToFromClipLeft..Right and rows
// kToFromClipTop..Bottom.
inline constexpr double kClipDisc = 149.0;
inline constexpr int kToFromClipLeft = 32, kToFromClipRight = 132;
inline constexpr int kToFromClipTop = 27, kToFromClipBottom = 126;

// The large clip disc is centred on (121.5, 140.5), 2.9 px off the turn
// centre, so whatever turns with a sprite keeps inside this radius (texture
// pixels, 71 gauge pixels) to be clipped alike at every angle.
inline constexpr double kCardInkRadius = 115.0;
// The card's letters and numbers hang from this radius (texture pixels).
inline constexpr double kCardLabelOuter = 91.0;

// Deviation: the dots on the course arrow are kDotSpacing texture pixels
// apart; full-scale deflection (a value of kDeviationFullScale) moves the bar
// kDeviationPixels (two dots); the bar stops at kDeviationLimit.
inline constexpr double kDotSpacing = 24.0;
inline constexpr double kDeviationFullScale = jetpanel::raw::kDeviationFullScale;
inline constexpr double kDeviationPixels = 48.0;
inline constexpr double kDeviationLimit = 50.0;

// TO/FROM: the shift (texture pixels, along the turned texture's y) that
// takes the pointer out of its small clip disc when no station is received.
inline constexpr double kToFromHiddenShift = 137.0;

// Glide slope: the pointer (slider) moves kGlideSlopeTravel pixels down from
// kGlideSlopePosition as the value goes from -kGlideSlopeFullScale to
// +kGlideSlopeFullScale; its tip is on its bitmap's row kGlideSlopeTipRow,
// column 0. The five dots of the scale are at kGlideSlopeDotX, one for each
// quarter of the travel.
inline constexpr Point kGlideSlopePosition{204, 100};
inline constexpr double kGlideSlopeTravel = 62.0;
inline constexpr double kGlideSlopeFullScale = jetpanel::raw::kGlideSlopeFullScale;
inline constexpr int kGlideSlopeTipRow = 6;
inline constexpr double kGlideSlopeDotX = 199.5;
constexpr double glideSlopeDotY(int k) {  // k = 0 (top) .. 4, drawing units
    return kGlideSlopePosition.y + kGlideSlopeTipRow + 0.5 + k * kGlideSlopeTravel / 4;
}

inline constexpr Box kCourseBox{26, 35, 53, 21};
inline constexpr Box kDistanceBox{145, 32, 67, 23};
inline constexpr u32 kCourseMaxLength = 3;
inline constexpr u32 kDistanceMaxLength = 5;

// The knob areas at the lower corners: each is two halves side by side, the
// left half stepping down and the right half up.
inline constexpr Box kCourseKnobLeft{4, 194, 21, 40};
inline constexpr Box kCourseKnobRight{25, 194, 21, 40};
inline constexpr Box kHeadingKnobLeft{175, 194, 21, 40};
inline constexpr Box kHeadingKnobRight{196, 194, 21, 40};

}  // namespace hsi
