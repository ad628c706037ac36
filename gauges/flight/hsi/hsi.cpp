// Vemo.HSI and Vemo.HSI1: the horizontal situation indicator. One source,
// two builds: HSI_SECOND_RECEIVER shows the second navigation receiver and
// leaves out the glide-slope pointer.
//
// The card, course arrow, deviation bar, TO/FROM pointer and heading bug are
// a chain of sprites over the bezel, each the only child of the one before,
// all turning about the same centre.
#include <bit>
#include <cstdint>

#include "framework/gauge.h"
#include "gauges/flight/hsi/geometry.h"

using namespace jetpanel;

namespace {

struct Receiver {
    const char* gaugeName;
    u32 course, toFrom, deviation;
    u32 courseDown, courseUp;
};

#if defined(HSI_SECOND_RECEIVER)
constexpr Receiver kReceiver{"vemo.hsi1",        TOK_NAV2_COURSE, TOK_NAV2_TO_FROM,
                             TOK_NAV2_DEVIATION, EVT_COURSE2_DEC, EVT_COURSE2_INC};
constexpr bool kGlideSlope = false;
#else
constexpr Receiver kReceiver{"vemo.hsi",         TOK_NAV1_COURSE, TOK_NAV1_TO_FROM,
                             TOK_NAV1_DEVIATION, EVT_COURSE1_DEC, EVT_COURSE1_INC};
constexpr bool kGlideSlope = true;
#endif

extern GaugeHeader gauge;

constinit ModuleVar heading = moduleVar(TOK_HEADING);
constinit ModuleVar course = moduleVar(kReceiver.course);

// The angle in (0, 360]: 0 and every multiple of 360 give 360. The exact
// remainder gives the same result as subtracting 360 repeatedly, and ends
// for every input; a value that is not finite gives 360 (no turn).
constexpr double wrapAngle(double a) {
    if (a != a || a - a != 0) return 360.0;
    if (a > 360.0) a = remainderOf(a, 360.0);
    if (a <= 0.0) a = remainderOf(a, 360.0) + 360.0;
    return a;
}
static_assert(wrapAngle(0) == 360 && wrapAngle(720) == 360 && wrapAngle(721) == 1 && wrapAngle(-10) == 350 &&
              wrapAngle(-360) == 360 && wrapAngle(360) == 360);

// With scale -1 the card turns by the heading; one wrap step each way only.
double cardAngleCallback(ModuleVar* var) {
    double h = var->value.number;
    if (h > 360.0) h -= 360.0;
    if (h <= 0.0) h += 360.0;
    return 360.0 - h;
}

double relativeAngleCallback(ModuleVar* var) { return wrapAngle(heading.value.number - var->value.number); }

// Two dots (kDeviationPixels) at full scale; a NaN stops at the left end.
double deviationCallback(ModuleVar* var) {
    double d = var->value.number * hsi::kDeviationPixels / hsi::kDeviationFullScale;
    if (d >= hsi::kDeviationLimit) d = hsi::kDeviationLimit;
    if (!(d > -hsi::kDeviationLimit)) d = -hsi::kDeviationLimit;
    return d;
}

constexpr s32 kNoStation = 0, kFrom = 2;

double toFromAngleCallback(ModuleVar* var) {
    double a = wrapAngle(heading.value.number - course.value.number);
    if (var->value.integer == kFrom)
        a -= 180.0;
    else if (var->value.integer == kNoStation)
        a += 90.0;
    return wrapAngle(a);
}

double toFromOffsetCallback(ModuleVar* var) { return var->value.integer == kNoStation ? hsi::kToFromHiddenShift : 0.0; }

double glideSlopeCallback(ModuleVar* var) {
    return (var->value.number + hsi::kGlideSlopeFullScale) * hsi::kGlideSlopeTravel / (2 * hsi::kGlideSlopeFullScale);
}

double passThroughCallback(ModuleVar* var) { return var->value.number; }

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kUnaffected}, failure::kEnd};

constexpr SpriteAxis still() { return {moduleVar(0), nullptr, 0.0}; }
constexpr SpriteAxis driven(u32 token, ValueCallback callback, double scale) {
    return {moduleVar(token), callback, scale};
}

constexpr SpriteElement sprite(u32 bitmap, ElementHeader* const* children, SpriteAxis x, SpriteAxis y,
                               SpriteAxis rotation) {
    return SpriteElement{elementHeader(kSprite, bitmap, hsi::kSpritePosition, hsi::kTurnCentre, &gauge, children,
                                       failures, kImageTransparent | kImageMoving),
                         x,
                         y,
                         rotation,
                         {hsi::kTextureScale, hsi::kTextureScale},
                         {hsi::kAnchorDivisor, hsi::kAnchorDivisor},
                         {}};
}

constinit SpriteElement headingBug =
    sprite(hsi::kHeadingBugId, nullptr, still(), still(), driven(TOK_HEADING_BUG, entry<relativeAngleCallback>, 1.0));
constexpr ElementHeader* toFromChildren[] = {&headingBug.header, nullptr};

constinit SpriteElement toFrom =
    sprite(hsi::kToFromId, toFromChildren, still(), driven(kReceiver.toFrom, entry<toFromOffsetCallback>, 1.0),
           driven(kReceiver.toFrom, entry<toFromAngleCallback>, 1.0));
constexpr ElementHeader* barChildren[] = {&toFrom.header, nullptr};

constinit SpriteElement deviationBar =
    sprite(hsi::kDeviationBarId, barChildren, driven(kReceiver.deviation, entry<deviationCallback>, -1.0), still(),
           driven(kReceiver.course, entry<relativeAngleCallback>, 1.0));
constexpr ElementHeader* arrowChildren[] = {&deviationBar.header, nullptr};

constinit SpriteElement courseArrow = sprite(hsi::kCourseArrowId, arrowChildren, still(), still(),
                                             driven(kReceiver.course, entry<relativeAngleCallback>, 1.0));
constexpr ElementHeader* cardChildren[] = {&courseArrow.header, nullptr};

constinit SpriteElement card =
    sprite(hsi::kCardId, cardChildren, still(), still(), driven(TOK_HEADING, entry<cardAngleCallback>, -1.0));

double courseTextCallback(double x);
double distanceTextCallback(double x);

constexpr StringElement readout(Box box, u32 token, ValueCallback callback, StringCallback text, u32 colour,
                                u32 maxLength) {
    return stringElement(&gauge, {.box = box,
                                  .maxLength = maxLength,
                                  .text = text,
                                  .style = {.foreground = colour},
                                  .vars = {moduleVar(token), moduleVar(0), moduleVar(0)},
                                  .varCallbacks = {callback, nullptr, nullptr},
                                  .failures = failures});
}

constinit StringElement courseText = readout(hsi::kCourseBox, kReceiver.course, entry<passThroughCallback>,
                                             entry<courseTextCallback>, 0xFFFFFF, hsi::kCourseMaxLength);
constinit StringElement distanceText = readout(hsi::kDistanceBox, TOK_NAV_DISTANCE, nullptr,
                                               entry<distanceTextCallback>, 0x00FFFF, hsi::kDistanceMaxLength);

// Three characters hold -99..999; beyond, the readout stays at the end it
// passed.
double courseTextCallback(double x) {
    const s32 degrees = truncToInt32(x);
    formatUserText(courseText.buffer, courseText.maxLength, "%03d",
                   degrees > 999   ? 999
                   : degrees < -99 ? -99
                                   : degrees);
    return x;
}

// Tenths of a nautical mile without the point; -1.0 (no station) blanks the
// readout. Five characters hold -9999..99999.
double distanceTextCallback(double x) {
    if (std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(-1.0)) {
        formatUserText(distanceText.buffer, distanceText.maxLength, "%s", "     ");
        return x;
    }
    const s32 tenths = truncToInt32(x * 10);
    formatUserText(distanceText.buffer, distanceText.maxLength, "%04d",
                   tenths > 99999   ? 99999
                   : tenths < -9999 ? -9999
                                    : tenths);
    return x;
}

constinit SliderElement glideSlope = {elementHeader(kSlider, hsi::kGlideSlopeId, hsi::kGlideSlopePosition, {0, 0},
                                                    &gauge, nullptr, nullptr, kImageTransparent | kImageMoving),
                                      moduleVar(0),
                                      nullptr,
                                      0.0,
                                      0,
                                      moduleVar(TOK_NAV1_GLIDE_SLOPE),
                                      entry<glideSlopeCallback>,
                                      1.0,
                                      {}};

constexpr ElementHeader* rootChildren[] = {&card.header, &courseText.header, &distanceText.header,
                                           kGlideSlope ? &glideSlope.header : nullptr, nullptr};

constinit StaticElement bezel = faceElement(&gauge, hsi::kBackgroundId, rootChildren, failures);

constexpr ElementHeader* elements[] = {&bezel.header, nullptr};

// Each knob half sends one event; the handlers keep no state.
template <u32 Event>
s32 step(u32, u32) {
    services().sendEvent(Event, 1);
    return 1;
}

// Every knob half shows the hand and acts on a press.
constexpr MouseRect knob(Box b, MouseHandler handler) { return mouseHandler(b, kCursorHand, kMousePush, handler); }

constinit MouseRect mouse[] = {
    mouseParent(0xA42A),
    knob(hsi::kCourseKnobLeft, entry<step<kReceiver.courseDown>>),
    knob(hsi::kCourseKnobRight, entry<step<kReceiver.courseUp>>),
    knob(hsi::kHeadingKnobLeft, entry<step<EVT_HEADING_BUG_DEC>>),
    knob(hsi::kHeadingKnobRight, entry<step<EVT_HEADING_BUG_INC>>),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundVariables<&heading, &course>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kReceiver.gaugeName, elements, 176);

}  // namespace

JETPANEL_MODULE(gauge)
