// norv: the automatic trim control. Two fixed words whose text callbacks
// colour them by the mode (the "AUT" callback also drives the trim while the
// mode is on), a toggle area above and a reset strip below.
//
// autoTrimMode and trimValue live as long as the library is loaded: neither
// install nor initialise resets them.
#include "framework/gauge.h"
#include "gauges/systems/autotrim/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constinit s32 autoTrimMode = 0;  // 0 off, 1 on
constinit s32 trimValue = 0;     // the last trim the module computed

// Refreshed only, never bound.
constinit ModuleVar trimPosition = moduleVar(TOK_TRIM_POSITION);
constinit ModuleVar trimInput = moduleVar(TOK_AUTO_TRIM_INPUT);

u32 wordColour() { return autoTrimMode == 1 ? autotrim::kLit : autotrim::kUnlit; }

double autTextCallback(double x);
double trmTextCallback(double x);

// The tick count as third variable ties the callbacks to simulation time;
// no code reads it.
constexpr Readout word(Box box, StringCallback text) {
    return {.box = box,
            .maxLength = autotrim::kMaxLength,
            .text = text,
            .style = {.foreground = autotrim::kLit,
                      .background = autotrim::kTextBackground,
                      .highlight = autotrim::kHighlight,
                      .font = "Courier New Bold"},
            .vars = {moduleVar(0), moduleVar(0), moduleVar(TOK_TICK_COUNT)},
            .imageFlags = kImageMoving};
}

constinit StringElement autText = stringElement(&gauge, word(autotrim::kAutBox, entry<autTextCallback>));
constinit StringElement trmText = stringElement(&gauge, word(autotrim::kTrmBox, entry<trmTextCallback>));

// While the mode is on, each call adds a hundredth of the input to the trim,
// truncated toward zero (saturating, so a huge input cannot wrap), holds it
// within the trim's range and sends it. An input of 0 or NaN sends nothing.
double autTextCallback(double x) {
    services().lookupVar(&trimInput);
    const double i = trimInput.value.number;
    if (autoTrimMode != 0 && i == i && i != 0.0) {
        s32 t = truncToInt32(trimValue + i / autotrim::kInputDivisor);
        if (t > autotrim::kTrimLimit)
            t = autotrim::kTrimLimit;
        else if (t < -autotrim::kTrimLimit)
            t = -autotrim::kTrimLimit;
        trimValue = t;
        services().sendEvent(EVT_TRIM_SET, u32(trimValue));
    }
    autText.foreground = wordColour();
    formatUserText(autText.buffer, autText.maxLength, "%s", autotrim::kAutText);
    return x;
}

double trmTextCallback(double x) {
    trmText.foreground = wordColour();
    formatUserText(trmText.buffer, trmText.maxLength, "%s", autotrim::kTrmText);
    return x;
}

// Switching on re-sends the trim position, truncated toward zero
// (saturating), so the trim stays where it is; switching off sends nothing.
// A NaN position sends nothing either: the event with 0 would centre the trim.
s32 autoTrimToggle(u32, u32) {
    services().lookupVar(&trimPosition);
    if (++autoTrimMode == 2) autoTrimMode = 0;
    const double p = trimPosition.value.number;
    if (autoTrimMode == 1 && p == p) services().sendEvent(EVT_TRIM_SET, u32(truncToInt32(p)));
    return 0;
}

// In either mode.
s32 trimReset(u32, u32) {
    services().sendEvent(EVT_TRIM_SET, 0);
    trimValue = 0;
    return 0;
}

constexpr ElementHeader* rootChildren[] = {&autText.header, &trmText.header, nullptr};

constinit StaticElement face = faceElement(&gauge, autotrim::kBackgroundId, rootChildren, nullptr, 0);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

// Rows between the two areas answer no click.
constinit MouseRect mouse[] = {
    mouseParent(0),
    mouseParent(0, autotrim::kWholeFace),
    mouseHandler(autotrim::kToggleArea, kCursorHand, kMousePush, entry<autoTrimToggle>),
    mouseHandler(autotrim::kResetArea, kCursorDown, kMousePush, entry<trimReset>),
    mouseEndParent(),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("norv", elements, autotrim::kDefaultWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
