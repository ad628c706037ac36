// The artwork of the horizontal situation indicator (Vemo.HSI and Vemo.HSI1):
// the square bezel with its round display, and the sprites that turn on it.
//
// Sprite textures are drawn about their centre, (128, 128), with "up" along
// -y; lengths along a sprite are radii in texture pixels from that centre.
// Everything that turns stays inside kCardInkRadius, so the clip disc cuts
// none of it at any angle.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

#include "art/artset.h"
#include "art/toolkit.h"
#include "gauges/flight/hsi/geometry.h"

namespace hsi {

namespace {

// Colours.
constexpr art::Rgb kWhite{242, 242, 238};
constexpr art::Rgb kCaption{206, 206, 200};
constexpr art::Rgb kYellow{248, 208, 36};
constexpr art::Rgb kOrange{255, 128, 16};
constexpr art::Rgb kCardFace{26, 26, 29};
constexpr art::Rgb kDisplay{12, 12, 14};     // the display behind the card
constexpr art::Rgb kOutline{16, 16, 18};     // the dark edge that keeps pointers apart
constexpr art::Rgb kPlate{38, 38, 41};       // the bezel's flat face
constexpr art::Rgb kPanelMatte{34, 34, 36};  // what the bezel's edge meets

// Texture frame.
constexpr double kTexCentre = kTextureSize.width / kAnchorDivisor;

// Compass card (radii, texture pixels).
constexpr double kCardRadius = kCardInkRadius;
constexpr double kTickOuter = kCardRadius - 3.0;
constexpr double kLongTickInner = kTickOuter - 17.0;
constexpr double kShortTickInner = kTickOuter - 9.0;
constexpr double kLongTickWidth = 3.6;
constexpr double kShortTickWidth = 2.8;
constexpr double kLabelOuter = kCardLabelOuter;  // the top of each letter and number
static_assert(kLabelOuter < kLongTickInner - 3.0, "the labels stay clear of the ticks");
constexpr art::Font kLetterFont{31.0};
constexpr art::Font kNumberFont{27.0};

// Course arrow, along its axis: positive toward the head.
constexpr double kArrowTip = 103.0;
constexpr double kArrowHeadBase = 77.0;
constexpr double kArrowHeadHalf = 13.5;
constexpr double kCrossBarOuter = 71.5;
constexpr double kCrossBarInner = 68.0;
constexpr double kCrossBarHalf = 12.0;
constexpr double kShaftHalf = 3.6;
constexpr double kGapHalf = 62.0;  // the head's and the tail's inner ends
constexpr double kArrowTail = 99.0;
constexpr double kDotRadius = 4.6;
constexpr double kCentreRingRadius = 6.5;
constexpr double kCentreRingWidth = 2.2;
constexpr int kDotsEachSide = 2;

// Deviation bar: the gap between head and tail, less a hair at each end.
constexpr double kBarHalfLength = kGapHalf - 2.0;
constexpr double kBarHalfWidth = kShaftHalf;

// TO/FROM pointer, above the centre. Its tip stays clear of the small clip
// disc once shifted by kToFromHiddenShift (see kToFromTip's check below).
constexpr double kToFromTip = 40.0;
constexpr double kToFromBase = 25.0;
constexpr double kToFromHalf = 7.5;
constexpr double kToFromOutline = 1.2;
constexpr double kToFromClearance = 1.0;  // gauge pixels between it and the disc

// Heading bug at the rim: a base strip and two blocks with the notch between.
constexpr double kBugHalf = 15.0;
constexpr double kBugNotchHalf = 5.6;
constexpr double kBugInner = 100.0;
constexpr double kBugBlockInner = kBugInner + 3.5;
constexpr double kBugOutline = 1.2;

// Background (gauge pixels). The turn centre is a pixel corner.
constexpr double kCx = kTurnCentre.x, kCy = kTurnCentre.y;
constexpr double kBezelCorner = 12.0;
constexpr double kBevel = 5.0;
constexpr double kDisplayRadius = 89.0;
constexpr double kDisplayChamfer = 1.6;
constexpr double kCardEdgeOnScreen = kCardInkRadius / kTextureScale;
constexpr double kLubberApex = kCardEdgeOnScreen + 1.5;
constexpr double kLubberBase = kDisplayRadius - 6.0;
constexpr double kLubberHalf = 5.0;
constexpr double kIndexInner = kCardEdgeOnScreen + 3.0;
constexpr double kIndexOuter = kDisplayRadius - 5.0;
constexpr double kIndexShortOuter = kIndexInner + 4.5;  // beside the glide-slope dots
constexpr double kIndexWidth = 2.2;
constexpr double kGlideDotRadius = 2.6;
constexpr double kScrewInset = 11.5;
constexpr double kScrewRadius = 4.4;
constexpr double kWindowFrame = 2.0;  // the recess around each readout
constexpr double kCaptionGap = 5.5;   // readout's bottom edge to the caption's centre
constexpr art::Font kCaptionFont{8.5};

// The signs over the knobs (gauge pixels from each knob area's centre; up
// positive): a small course arrow, and a heading bug.
constexpr double kSignTip = 15.0, kSignHeadBase = 7.0, kSignHeadHalf = 6.0;
constexpr double kSignShaftInner = -8.0, kSignShaftHalf = 1.6;  // the shaft runs on to here
constexpr double kSignBarOuter = 6.5, kSignBarInner = 4.5, kSignBarHalf = 6.0;
constexpr double kSignTailOuter = -15.0, kSignTailInner = -9.0;
constexpr double kSignBugHalf = 8.0, kSignBugNotchHalf = 2.2;
constexpr double kSignBugTop = 5.0, kSignBugNotchBottom = -1.5, kSignBugBottom = -4.0;

// Glide-slope pointer (its bitmap's pixels): a head from the tip to
// kPointerHeadEnd, then a stem to the right edge.
constexpr double kPointerHeadEnd = 14.0;
constexpr double kPointerStemHalf = 2.2;
constexpr double kPointerTipHalf = 1.0;  // a short flat edge on column 0

constexpr double kOutlineWidth = 1.0;

using art::axisBar;
using art::cutOut;
using art::disc;
using art::fill;
using art::kPi;
using art::linearFill;
using art::polygon;
using art::radialText;
using art::radians;
using art::roundedRect;
using art::turnAbout;
using art::Xy;

// Whatever turns keeps inside the ink radius, outline included.
static_assert(kTickOuter < kCardInkRadius && kArrowTip + kOutlineWidth < kCardInkRadius &&
              kArrowTail + kOutlineWidth < kCardInkRadius);

// Once shifted, the TO/FROM tip is farther from the turn centre (gauge
// pixels) than its clip disc reaches, in any direction.
constexpr double kToFromClipCx = kSpritePosition.x + (kToFromClipLeft + kToFromClipRight + 1) / 2.0;
constexpr double kToFromClipCy = kSpritePosition.y + (kToFromClipTop + kToFromClipBottom + 1) / 2.0;
constexpr double kToFromClipRadius = (kToFromClipRight + 1 - kToFromClipLeft) / 2.0;
constexpr double kToFromHiddenReach = (kToFromHiddenShift - kToFromTip) / kTextureScale;
constexpr double kToFromClipDx = kToFromClipCx - kCx, kToFromClipDy = kToFromClipCy - kCy;
static_assert(kToFromHiddenReach > kToFromClipRadius + kToFromClearance &&
                  (kToFromHiddenReach - kToFromClipRadius - kToFromClearance) *
                          (kToFromHiddenReach - kToFromClipRadius - kToFromClearance) >
                      kToFromClipDx * kToFromClipDx + kToFromClipDy * kToFromClipDy,
              "the hidden TO/FROM pointer must clear its clip disc at every angle");

// ---------------------------------------------------------------------------
// Background

// The square case: a dark edge, a bevel lit from the upper left, the face.
void drawCase(cairo_t* cr) {
    const double W = kBackgroundSize.width, H = kBackgroundSize.height;
    roundedRect(cr, 0, 0, W, H, kBezelCorner);
    fill(cr, {20, 20, 21});
    roundedRect(cr, 1, 1, W - 2, H - 2, kBezelCorner - 1);
    linearFill(cr, 0, 0, W, H, {{0.0, {120, 120, 126}}, {0.45, {58, 58, 62}}, {1.0, {24, 24, 26}}});
    roundedRect(cr, kBevel, kBevel, W - 2 * kBevel, H - 2 * kBevel, kBezelCorner - kBevel + 2);
    linearFill(cr, 0, 0, 0, H, {{0.0, {44, 44, 47}}, {1.0, kPlate}});

    const double screws[][3] = {{kScrewInset, kScrewInset, 40}, {W - kScrewInset, kScrewInset, 115}};
    for (auto& s : screws) art::screw(cr, s[0], s[1], kScrewRadius, s[2]);
}

// A recessed window around a readout box, leaving the box itself to the host.
void drawWindow(cairo_t* cr, const Box& b) {
    const double f = kWindowFrame;
    cairo_rectangle(cr, b.x - f, b.y - f, b.width + 2 * f, b.height + 2 * f);
    linearFill(cr, b.x - f, b.y - f, b.x + b.width + f, b.y + b.height + f,
               {{0.0, {14, 14, 15}}, {0.5, {30, 30, 32}}, {1.0, {96, 96, 100}}});
    cairo_rectangle(cr, b.x, b.y, b.width, b.height);
    fill(cr, kDisplay);
}

void drawDisplay(cairo_t* cr) {
    // The chamfer into the case, in shadow at the upper left.
    disc(cr, kCx, kCy, kDisplayRadius + kDisplayChamfer);
    const double d = kDisplayRadius * std::numbers::sqrt2 / 2;
    linearFill(cr, kCx - d, kCy - d, kCx + d, kCy + d,
               {{0.0, {14, 14, 15}}, {0.55, {34, 34, 36}}, {1.0, {110, 110, 114}}});
    disc(cr, kCx, kCy, kDisplayRadius);
    fill(cr, kDisplay);

    // Lubber triangle at the top, its apex on the vertical through the turn centre.
    polygon(cr,
            {{kCx, kCy - kLubberApex}, {kCx - kLubberHalf, kCy - kLubberBase}, {kCx + kLubberHalf, kCy - kLubberBase}});
    fill(cr, kWhite);

    // Index marks every 45 degrees; the one on the right stops short of the
    // glide-slope dots.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, kIndexWidth);
    art::setColour(cr, kWhite);
    for (int k = 1; k < 8; ++k) {
        const double a = radians(k * 45.0 - 90.0);
        const double outer = k == 2 ? kIndexShortOuter : kIndexOuter;
        cairo_move_to(cr, kCx + kIndexInner * std::cos(a), kCy + kIndexInner * std::sin(a));
        cairo_line_to(cr, kCx + outer * std::cos(a), kCy + outer * std::sin(a));
        cairo_stroke(cr);
    }

    for (int k = 0; k <= 4; ++k) disc(cr, kGlideSlopeDotX, glideSlopeDotY(k), kGlideDotRadius);
    fill(cr, kYellow);
}

// The course-arrow sign over the course knob and the heading-bug sign over
// the heading knob.
void drawKnobSigns(cairo_t* cr) {
    const double ax = (kCourseKnobLeft.x + kCourseKnobRight.x + kCourseKnobRight.width) / 2.0;
    const double ay = kCourseKnobLeft.y + kCourseKnobLeft.height / 2.0;
    polygon(cr,
            {{ax, ay - kSignTip}, {ax - kSignHeadHalf, ay - kSignHeadBase}, {ax + kSignHeadHalf, ay - kSignHeadBase}});
    axisBar(cr, ax, ay, kSignShaftInner, kSignHeadBase + 1.0, kSignShaftHalf);
    axisBar(cr, ax, ay, kSignBarInner, kSignBarOuter, kSignBarHalf);
    axisBar(cr, ax, ay, kSignTailOuter, kSignTailInner, kSignShaftHalf);
    fill(cr, kYellow);

    const double bx = (kHeadingKnobLeft.x + kHeadingKnobRight.x + kHeadingKnobRight.width) / 2.0;
    const double by = kHeadingKnobLeft.y + kHeadingKnobLeft.height / 2.0;
    const double half = kSignBugHalf, notch = kSignBugNotchHalf;
    const double top = by - kSignBugTop, base = by - kSignBugNotchBottom, bottom = by - kSignBugBottom;
    polygon(cr, {{bx - half, top},
                 {bx - notch, top},
                 {bx - notch, base},
                 {bx + notch, base},
                 {bx + notch, top},
                 {bx + half, top},
                 {bx + half, bottom},
                 {bx - half, bottom}});
    fill(cr, kYellow);
}

void drawCaptions(cairo_t* cr) {
    for (auto [box, text] : {std::pair{kCourseBox, "COURSE"}, std::pair{kDistanceBox, "DIST"}})
        art::caption(cr, box.x + box.width / 2.0, box.y + box.height + kWindowFrame + kCaptionGap, text, kCaptionFont,
                     kCaption);
}

art::Piece background() {
    art::Canvas canvas(kBackgroundSize.width, kBackgroundSize.height);
    cairo_t* cr = canvas.cr();
    drawCase(cr);
    drawWindow(cr, kCourseBox);
    drawWindow(cr, kDistanceBox);
    drawDisplay(cr);
    drawKnobSigns(cr);
    drawCaptions(cr);
    return {kBackgroundId, kBackgroundSize, cutOut(canvas, kPanelMatte)};
}

// ---------------------------------------------------------------------------
// Sprites

art::Piece card() {
    art::Canvas canvas(kTextureSize.width, kTextureSize.height);
    cairo_t* cr = canvas.cr();
    const double c = kTexCentre;
    disc(cr, c, c, kCardRadius);
    fill(cr, kCardFace);

    for (int deg = 0; deg < 360; deg += 5) {
        const bool isLong = deg % 10 == 0;
        turnAbout(cr, c, c, deg);
        axisBar(cr, 0, 0, isLong ? kLongTickInner : kShortTickInner, kTickOuter,
                (isLong ? kLongTickWidth : kShortTickWidth) / 2);
        fill(cr, kWhite);
        cairo_restore(cr);
    }

    const char* letters[] = {"N", "E", "S", "W"};
    for (int deg = 0; deg < 360; deg += 30) {
        if (deg % 90 == 0)
            radialText(cr, c, c, deg, kLabelOuter, letters[deg / 90], kLetterFont, kWhite);
        else
            radialText(cr, c, c, deg, kLabelOuter, std::to_string(deg / 10), kNumberFont, kWhite);
    }
    return {kCardId, kTextureSize, cutOut(canvas, kDisplay)};
}

art::Piece courseArrow() {
    art::Canvas canvas(kTextureSize.width, kTextureSize.height);
    cairo_t* cr = canvas.cr();
    const double c = kTexCentre;

    // Deviation dots, and a ring at the centre.
    for (int k = -kDotsEachSide; k <= kDotsEachSide; ++k)
        if (k != 0) disc(cr, c + k * kDotSpacing, c, kDotRadius);
    art::fillOutlined(cr, kWhite, kOutline, kOutlineWidth);
    cairo_new_path(cr);
    cairo_arc(cr, c, c, kCentreRingRadius, 0, 2 * kPi);
    cairo_set_line_width(cr, kCentreRingWidth);
    art::setColour(cr, kWhite);
    cairo_stroke(cr);

    polygon(cr, {{c, c - kArrowTip},
                 {c + kArrowHeadHalf, c - kArrowHeadBase},
                 {c + kShaftHalf, c - kArrowHeadBase},
                 {c + kShaftHalf, c - kCrossBarOuter},
                 {c + kCrossBarHalf, c - kCrossBarOuter},
                 {c + kCrossBarHalf, c - kCrossBarInner},
                 {c + kShaftHalf, c - kCrossBarInner},
                 {c + kShaftHalf, c - kGapHalf},
                 {c - kShaftHalf, c - kGapHalf},
                 {c - kShaftHalf, c - kCrossBarInner},
                 {c - kCrossBarHalf, c - kCrossBarInner},
                 {c - kCrossBarHalf, c - kCrossBarOuter},
                 {c - kShaftHalf, c - kCrossBarOuter},
                 {c - kShaftHalf, c - kArrowHeadBase},
                 {c - kArrowHeadHalf, c - kArrowHeadBase}});
    axisBar(cr, c, c, -kGapHalf, -kArrowTail, kShaftHalf);
    art::fillOutlined(cr, kYellow, kOutline, kOutlineWidth);
    return {kCourseArrowId, kTextureSize, cutOut(canvas, kCardFace)};
}

art::Piece deviationBar() {
    art::Canvas canvas(kTextureSize.width, kTextureSize.height);
    cairo_t* cr = canvas.cr();
    axisBar(cr, kTexCentre, kTexCentre, -kBarHalfLength, kBarHalfLength, kBarHalfWidth);
    art::fillOutlined(cr, kYellow, kOutline, kOutlineWidth);
    return {kDeviationBarId, kTextureSize, cutOut(canvas, kCardFace)};
}

art::Piece toFrom() {
    art::Canvas canvas(kTextureSize.width, kTextureSize.height);
    cairo_t* cr = canvas.cr();
    const double c = kTexCentre;
    polygon(cr, {{c, c - kToFromTip}, {c + kToFromHalf, c - kToFromBase}, {c - kToFromHalf, c - kToFromBase}});
    art::fillOutlined(cr, kWhite, kOutline, kToFromOutline);
    return {kToFromId, kTextureSize, cutOut(canvas, kCardFace)};
}

art::Piece headingBug() {
    art::Canvas canvas(kTextureSize.width, kTextureSize.height);
    cairo_t* cr = canvas.cr();
    const double c = kTexCentre;
    // The outer corners, outline included, stay inside the ink radius.
    const double half = kBugHalf + kBugOutline;
    const double outer = std::sqrt(kCardInkRadius * kCardInkRadius - half * half) - kBugOutline - 0.5;
    polygon(cr, {{c - kBugHalf, c - outer},
                 {c - kBugNotchHalf, c - outer},
                 {c - kBugNotchHalf, c - kBugBlockInner},
                 {c + kBugNotchHalf, c - kBugBlockInner},
                 {c + kBugNotchHalf, c - outer},
                 {c + kBugHalf, c - outer},
                 {c + kBugHalf, c - kBugInner},
                 {c - kBugHalf, c - kBugInner}});
    art::fillOutlined(cr, kOrange, kOutline, kBugOutline);
    return {kHeadingBugId, kTextureSize, cutOut(canvas, kCardFace)};
}

// The pointer's tip is a short flat edge on column 0, so row
// kGlideSlopeTipRow's first pixel is fully inked.
art::Piece glideSlopePointer() {
    art::Canvas canvas(kGlideSlopeSize.width, kGlideSlopeSize.height);
    cairo_t* cr = canvas.cr();
    const double tip = kGlideSlopeTipRow + 0.5;
    const double W = kGlideSlopeSize.width, H = kGlideSlopeSize.height;
    const double headEnd = kPointerHeadEnd, stemHalf = kPointerStemHalf;
    polygon(cr, {{0, tip - kPointerTipHalf},
                 {0, tip + kPointerTipHalf},
                 {headEnd, H - 0.5},
                 {headEnd, tip + stemHalf},
                 {W - 0.5, tip + stemHalf},
                 {W - 0.5, tip - stemHalf},
                 {headEnd, tip - stemHalf},
                 {headEnd, 0.5}});
    fill(cr, kOrange);
    return {kGlideSlopeId, kGlideSlopeSize, cutOut(canvas, kPlate)};
}

// A clip bitmap: the mask colour inside the ellipse inscribed in columns
// left..right and rows top..bottom, pure black elsewhere.
art::Piece clip(u32 id, double left, double top, double right, double bottom) {
    art::Canvas canvas(kClipSize.width, kClipSize.height, 1);
    canvas.reserve(art::Reserve::Mask, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, (left + right + 1) / 2, (top + bottom + 1) / 2);
        cairo_scale(cr, (right + 1 - left) / 2, (bottom + 1 - top) / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
    });
    return {id, kClipSize, art::palettise(canvas, art::kTransparentColour, art::Alpha::CutOut)};
}

}  // namespace

void draw(std::vector<art::Piece>& out) {
    out.push_back(background());
    out.push_back(card());
    out.push_back(courseArrow());
    out.push_back(deviationBar());
    out.push_back(toFrom());
    out.push_back(headingBug());
    out.push_back(glideSlopePointer());

    const double discFirst = (kClipSize.width - kClipDisc) / 2;
    const double discLast = discFirst + kClipDisc - 1;
    for (u32 id : {kCardId, kCourseArrowId, kDeviationBarId, kHeadingBugId})
        out.push_back(clip(id + kClipIdOffset, discFirst, discFirst, discLast, discLast));
    out.push_back(
        clip(kToFromId + kClipIdOffset, kToFromClipLeft, kToFromClipTop, kToFromClipRight, kToFromClipBottom));
}

JETPANEL_ART_SET("hsi", draw);

}  // namespace hsi
