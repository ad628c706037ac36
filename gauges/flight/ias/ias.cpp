// vemo.ias: the airspeed indicator. One needle over a dial in hundreds of
// knots and the Mach number in hundredths in a window inside the dial; the
// mouse areas only carry help texts.
#include "framework/gauge.h"
#include "gauges/flight/ias/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constexpr FailureRecord dialFailures[] = {{1, 2}, {0, 0}};
constexpr FailureRecord readoutFailures[] = {{1, 0}, {0, 0}};

double GAUGE_CALL airspeedCallback(ModuleVar* var) {
    const double x = var->value.number;
    if (x > ias::kMaxKnots) return ias::kMaxKnots;
    if (x < 0.0) return 0.0;
    return x;
}

double GAUGE_CALL machTextCallback(double x);

constinit StringElement machText = {
    .header = elementHeader(kString, kNoBitmap, ias::kMachBox.origin(), {0, 0}, &gauge, nullptr, readoutFailures, 0x6),
    .vars = {moduleVar(TOK_MACH), moduleVar(0), moduleVar(0)},
    .callback = machTextCallback,
    .size = ias::kMachBox.size(),
    .foreground = 0xFFFFFF,
    .background = 0x000000,
    .highlight = 0x5C5C5C,
    .fontName = "Arial",
    .fontWeight = 400,
    .charset = 1,
    .formatFlags = 0x25,
    .maxLength = ias::kMachMaxLength,
};

// The raw Mach variable is 65535 / 3.2 per Mach. Returns the hundredths.
double GAUGE_CALL machTextCallback(double x) {
    double m = x * 3.2 / 65535;
    if (m > 1.0)
        m = 1.0;
    else if (m < 0.0 || m != m)
        m = 0.0;
    const double p = m * 100;
    formatText(machText.buffer, machText.maxLength, "%02d", truncToInt32(p));
    return p;
}

constexpr NonlinearityPoint calibration[] = {
#define POINT(k) {ias::kCalibration[k].point, ias::kCalibration[k].value, {}}
    POINT(0), POINT(1), POINT(2), POINT(3), POINT(4), POINT(5), POINT(6),
#undef POINT
};
static_assert(sizeof calibration / sizeof calibration[0] == ias::kCalibrationCount);

constinit NeedleElement needle = {
    elementHeader(kNeedle, ias::kNeedleId, ias::kPivot, ias::kNeedlePivot, &gauge, nullptr,
                  dialFailures, 0x3),
    moduleVar(TOK_AIRSPEED), airspeedCallback, {}, ias::kNeedleReference,
    calibration, ias::kCalibrationCount, ias::kMaxDegreesPerTick, {}};

// The readout first, so the needle passes over it.
constexpr ElementHeader* rootChildren[] = {&machText.header, &needle.header, nullptr};

constinit StaticElement face = {
    elementHeader(kStatic, ias::kBackgroundId, {0, 0}, {0, 0}, &gauge, rootChildren,
                  dialFailures, 0x1),
    nullptr, {}};

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {
    mouseParent(ias::kGaugeHelp),
    mouseParent(ias::kMachHelp, ias::kMachBox),
    mouseEndParent(),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo.ias", elements, 133);

}  // namespace

JETPANEL_MODULE(gauge)
