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

constexpr FailureRecord failures[] = {{3, 2}, {0, 0}};

// Straight up at 0 ft, once round per 1000 ft; no clamp.
double GAUGE_CALL altitudeNeedleCallback(ModuleVar* var) {
    return var->value.number * altimeter::kDegreesPerFoot + altimeter::kNeedleZero;
}

// The counter shows 0 below 1 ft.
s32 drumFeet(const ModuleVar* var, double per) {
    double a = var->value.number;
    if (a < 1.0) a = 0.0;
    return truncToInt32(a / per);
}

// Moves in steps of 10 ft.
double GAUGE_CALL hundredsDrumCallback(ModuleVar* var) {
    return 100 - drumFeet(var, 10) % 100;
}

// Stands on its digit and rolls over the last 100 ft before the next one.
double GAUGE_CALL thousandsDrumCallback(ModuleVar* var) {
    const s32 t = drumFeet(var, 1000) % 10, h = drumFeet(var, 100) % 10;
    if (h > 8) return 100 - (10 * t + drumFeet(var, 10) % 10);
    return 100 - 10 * t;
}

double GAUGE_CALL tenThousandsDrumCallback(ModuleVar* var) {
    const s32 t = drumFeet(var, 10000) % 10, h = drumFeet(var, 100) % 100;
    if (h > 98) return 100 - (10 * t + drumFeet(var, 10) % 10);
    return 100 - 10 * t;
}

double GAUGE_CALL drumSteadyCallback(ModuleVar*) { return 1.0; }

double GAUGE_CALL baroTextCallback(double x);

constexpr MovingElement drum(const altimeter::Drum& d, ElementHeader* const* children,
                             ValueCallback y) {
    return MovingElement{elementHeader(kMoving, d.id, d.position, {0, 0}, &gauge, children,
                                       failures, 0x2),
                         moduleVar(0), drumSteadyCallback, 0.0, 0.0, 0,
                         moduleVar(TOK_ALTITUDE), y, 0.0, altimeter::kDrumRange, {}};
}

constexpr NeedleElement makeNeedle() {
    return NeedleElement{elementHeader(kNeedle, altimeter::kNeedleId, altimeter::kPivot,
                                       altimeter::kNeedlePivot, &gauge, nullptr, failures, 0x3),
                         moduleVar(TOK_ALTITUDE), altitudeNeedleCallback, {},
                         altimeter::kNeedleReference, nullptr, 0, 0, {}};
}
constinit NeedleElement needle = makeNeedle();
constexpr ElementHeader* baroChildren[] = {&needle.header, nullptr};

constinit StringElement baroText = {
    .header = elementHeader(kString, kNoBitmap, altimeter::kBaroBox.origin(), {0, 0}, &gauge, baroChildren, failures, 0x6),
    .vars = {moduleVar(TOK_BARO_SETTING), moduleVar(0), moduleVar(0)},
    .callback = baroTextCallback,
    .size = altimeter::kBaroBox.size(),
    .foreground = 0xFFFFFF,
    .background = 0x000000,
    .highlight = 0x00FFFF,
    .fontName = "Courier New",
    .fontWeight = 400,
    .charset = 1,
    .formatFlags = 0x25,
    .maxLength = altimeter::kBaroMaxLength,
};
constexpr ElementHeader* hundredsChildren[] = {&baroText.header, nullptr};

constinit MovingElement hundreds = drum(altimeter::kHundreds, hundredsChildren, hundredsDrumCallback);
constexpr ElementHeader* thousandsChildren[] = {&hundreds.header, nullptr};
constinit MovingElement thousands = drum(altimeter::kThousands, thousandsChildren, thousandsDrumCallback);
constexpr ElementHeader* tenThousandsChildren[] = {&thousands.header, nullptr};
constinit MovingElement tenThousands =
    drum(altimeter::kTenThousands, tenThousandsChildren, tenThousandsDrumCallback);
constexpr ElementHeader* rootChildren[] = {&tenThousands.header, nullptr};

// Whole millibars from the module's own copy of the setting. Four characters
// hold 0..9999; below (or NaN) the readout shows 0, above 9999.
double GAUGE_CALL baroTextCallback(double x) {
    services().lookupVar(&pressure);
    const double mb = pressure.value.number;
    const u32 shown = !(mb >= 0.0) ? 0u : mb >= 10000.0 ? 9999u : truncLow32(mb);
    formatText(baroText.buffer, baroText.maxLength, "%4u", shown);
    return x;
}

constinit StaticElement face = {
    elementHeader(kStatic, altimeter::kBackgroundId, {0, 0}, {0, 0}, &gauge, rootChildren,
                  failures, 0x1),
    nullptr, {}};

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
