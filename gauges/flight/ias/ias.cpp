// vemo.ias: the airspeed indicator. One needle over a dial in hundreds of
// knots and the Mach number in hundredths in a window inside the dial; the
// mouse areas only carry help texts.
#include "framework/gauge.h"
#include "framework/raw_units.h"
#include "gauges/flight/ias/geometry.h"

using namespace jetpanel;

namespace {

// Declared ahead of its definition because the elements below store its address, while the
// definition itself needs the finished element and mouse lists.
extern GaugeHeader gauge;

constexpr FailureRecord dialFailures[] = {{failure::kElectrical, failure::kReadsZero}, failure::kEnd};
constexpr FailureRecord readoutFailures[] = {{failure::kElectrical, failure::kUnaffected}, failure::kEnd};

// Clamps to the calibrated range: 600 gives 500 and -5 gives 0. NaN fails both comparisons and
// passes through unchanged; the needle then holds its angle.
double airspeedCallback(ModuleVar* var) {
    const double x = var->value.number;
    if (x > ias::kMaxKnots) return ias::kMaxKnots;
    if (x < 0.0) return 0.0;
    return x;
}

// Declared first because machText names it as its callback, and its body writes into machText's
// buffer.
double machTextCallback(double x);

constinit StringElement machText = stringElement(&gauge, {.box = ias::kMachBox,
                                                          .maxLength = ias::kMachMaxLength,
                                                          .text = entry<machTextCallback>,
                                                          .style = {.foreground = 0xFFFFFF},
                                                          .vars = {moduleVar(TOK_MACH), moduleVar(0), moduleVar(0)},
                                                          .failures = readoutFailures});

// The raw Mach variable is 65535 counts per Mach 3.2. Returns the hundredths.
double machTextCallback(double x) {
    // 13107 counts * 3.2 / 65535 = 0.64, shown as 64.
    double m = x * jetpanel::raw::kMachAtCounts / jetpanel::raw::kMachCounts;
    // The cap keeps the text within maxLength, "100" being the longest. Only NaN differs from
    // itself, so it reads 00.
    if (m > 1.0)
        m = 1.0;
    else if (m < 0.0 || m != m)
        m = 0.0;
    const double p = m * 100;
    // Truncated, not rounded, while the returned value keeps its fraction: Mach 0.999 shows 99 and
    // returns 99.9.
    formatUserText(machText.buffer, machText.maxLength, "%02d", truncToInt32(p));
    return p;
}

constexpr auto calibration = nonlinearity(ias::kCalibration);

// Pivot and reference share bitmap row 7, so the needle is drawn pointing along +x. The turn limit
// makes a jump from 0 to 150 knots start with a 3 degree step.
constinit NeedleElement needle = {elementHeader(kNeedle, ias::kNeedleId, ias::kPivot, ias::kNeedlePivot, &gauge,
                                                nullptr, dialFailures, kImageTransparent | kImageMoving),
                                  moduleVar(TOK_AIRSPEED),
                                  entry<airspeedCallback>,
                                  {},
                                  ias::kNeedleReference,
                                  calibration.data(),
                                  calibration.size(),
                                  ias::kMaxDegreesPerTick,
                                  {}};

// The readout first, so the needle passes over it.
constexpr ElementHeader* rootChildren[] = {&machText.header, &needle.header, nullptr};

constinit StaticElement face = faceElement(&gauge, ias::kBackgroundId, rootChildren, dialFailures);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

// The Mach area is nested inside the gauge's, hence two end-parent entries before the list's end.
constinit MouseRect mouse[] = {
    mouseParent(ias::kGaugeHelp),
    mouseParent(ias::kMachHelp, ias::kMachBox),
    mouseEndParent(),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse>;
// 133 is the default width, smaller than the 293 pixel background.
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo.ias", elements, 133);

}  // namespace

JETPANEL_MODULE(gauge)
