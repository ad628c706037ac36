// vemo.altimeter: a needle turning once per 1000 ft, a three-drum counter
// (ten-thousands, thousands, hundreds) and the barometric setting in whole
// millibars, with a knob that steps it. The elements form a chain, so the
// needle is drawn over everything.
#include "framework/gauge.h"
#include "gauges/flight/altimeter/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constinit ModuleVar pressure = moduleVar(TOK_BARO_SETTING);

constexpr FailureRecord failures[] = {{failure::kStatic, failure::kReadsZero}, failure::kEnd};

// Straight up at 0 ft, once round per 1000 ft; no clamp.
double altitudeNeedleCallback(ModuleVar* var) {
    return var->value.number * altimeter::kDegreesPerFoot + altimeter::kNeedleZero;
}

// The counter shows 0 below 1 ft.
s32 drumFeet(const ModuleVar* var, double per) {
    double a = var->value.number;
    if (a < 1.0) a = 0.0;
    return truncToInt32(a / per);
}

// Moves in steps of 10 ft.
double hundredsDrumCallback(ModuleVar* var) { return 100 - drumFeet(var, 10) % 100; }

// Stands on its digit and rolls over the last 100 ft before the next one.
double thousandsDrumCallback(ModuleVar* var) {
    const s32 t = drumFeet(var, 1000) % 10, h = drumFeet(var, 100) % 10;
    if (h > 8) return 100 - (10 * t + drumFeet(var, 10) % 10);
    return 100 - 10 * t;
}

double tenThousandsDrumCallback(ModuleVar* var) {
    const s32 t = drumFeet(var, 10000) % 10, h = drumFeet(var, 100) % 100;
    if (h > 98) return 100 - (10 * t + drumFeet(var, 10) % 10);
    return 100 - 10 * t;
}

double drumSteadyCallback(ModuleVar*) { return 1.0; }

double baroTextCallback(double x);

constexpr MovingElement drum(const altimeter::Drum& d, ElementHeader* const* children, ValueCallback y) {
    return MovingElement{elementHeader(kMoving, d.id, d.position, {0, 0}, &gauge, children, failures, kImageMoving),
                         moduleVar(0),
                         entry<drumSteadyCallback>,
                         0.0,
                         0.0,
                         0,
                         moduleVar(TOK_ALTITUDE),
                         y,
                         0.0,
                         altimeter::kDrumRange,
                         {}};
}

constexpr NeedleElement makeNeedle() {
    return NeedleElement{elementHeader(kNeedle, altimeter::kNeedleId, altimeter::kPivot, altimeter::kNeedlePivot,
                                       &gauge, nullptr, failures, kImageTransparent | kImageMoving),
                         moduleVar(TOK_ALTITUDE),
                         entry<altitudeNeedleCallback>,
                         {},
                         altimeter::kNeedleReference,
                         nullptr,
                         0,
                         0,
                         {}};
}
constinit NeedleElement needle = makeNeedle();
constexpr ElementHeader* baroChildren[] = {&needle.header, nullptr};

constinit StringElement baroText =
    stringElement(&gauge, {.box = altimeter::kBaroBox,
                           .maxLength = altimeter::kBaroMaxLength,
                           .text = entry<baroTextCallback>,
                           .style = {.foreground = 0xFFFFFF, .highlight = 0x00FFFF, .font = "Courier New"},
                           .vars = {moduleVar(TOK_BARO_SETTING), moduleVar(0), moduleVar(0)},
                           .failures = failures,
                           .children = baroChildren});
constexpr ElementHeader* hundredsChildren[] = {&baroText.header, nullptr};

constinit MovingElement hundreds = drum(altimeter::kHundreds, hundredsChildren, entry<hundredsDrumCallback>);
constexpr ElementHeader* thousandsChildren[] = {&hundreds.header, nullptr};
constinit MovingElement thousands = drum(altimeter::kThousands, thousandsChildren, entry<thousandsDrumCallback>);
constexpr ElementHeader* tenThousandsChildren[] = {&thousands.header, nullptr};
constinit MovingElement tenThousands =
    drum(altimeter::kTenThousands, tenThousandsChildren, entry<tenThousandsDrumCallback>);
constexpr ElementHeader* rootChildren[] = {&tenThousands.header, nullptr};

// Whole millibars from the module's own copy of the setting. Four characters
// hold 0..9999; below (or NaN) the readout shows 0, above 9999.
double baroTextCallback(double x) {
    services().lookupVar(&pressure);
    const double mb = pressure.value.number;
    const u32 shown = !(mb >= 0.0) ? 0u : mb >= 10000.0 ? 9999u : truncLow32(mb);
    formatText(baroText.buffer, baroText.maxLength, "%4u", shown);
    return x;
}

constinit StaticElement face = faceElement(&gauge, altimeter::kBackgroundId, rootChildren, failures);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {
    mouseParent(altimeter::kGaugeHelp),
    mouseParent(altimeter::kKnobHelp, altimeter::kKnobBox),
    mouseEvent(altimeter::kKnobLeft, kCursorDown, kMouseStep, EVT_BARO_DEC),
    mouseEvent(altimeter::kKnobRight, kCursorUp, kMouseStep, EVT_BARO_INC),
    mouseEndParent(),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundAtInstall<&pressure>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo Altimeter", elements, 57);

}  // namespace

JETPANEL_MODULE(gauge)
