// vemo.volt and vemo.hp1: a face at (9, 0) and one needle. The build picks
// the data set with DIAL (dial::kVolts or dial::kHydraulic); DIAL_VOLTS adds
// the voltmeter's N1 variable, bound at initialise.
#include "framework/gauge.h"
#include "gauges/systems/dial/geometry.h"

using namespace jetpanel;

namespace {

constexpr const dial::Dial& kDial = DIAL;

extern GaugeHeader gauge;

#if defined(DIAL_VOLTS)
// Bound at initialise; refreshed only here.
constinit ModuleVar n1 = moduleVar(TOK_N1_SPEED);

// One of three voltages: just above 0 with N2 stopped (NaN included), 17 V
// with N2 turning, 24 V once N1 is above 1600 as well.
double voltsCallback(ModuleVar* var) {
    const double n2 = var->value.number;
    services().lookupVar(&n1);
    if (n2 > 0) return n1.value.number > dial::kN1Charging ? dial::kVoltsCharging : dial::kVoltsLow;
    return dial::kVoltsStopped;
}
constexpr auto kNeedleCallback = entry<voltsCallback>;
using Hooks = BoundAtInitialize<&n1>;
#else
// The raw pressure held within 0 to 4500 psi; NaN passes unchanged.
double hydraulicPressureCallback(ModuleVar* var) {
    const double x = var->value.number;
    if (x > dial::kHydraulicMax) return dial::kHydraulicMax;
    if (x < 0.0) return 0.0;
    return x;
}
constexpr auto kNeedleCallback = entry<hydraulicPressureCallback>;
using Hooks = NoHooks;
#endif

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kReadsZero}, failure::kEnd};

constexpr auto calibration = nonlinearity(kDial.calibration);

constinit NeedleElement needle = {elementHeader(kNeedle, dial::kNeedleId, dial::kPivot, kDial.needle.pivot, &gauge,
                                                nullptr, failures, kImageTransparent | kImageMoving),
                                  moduleVar(kDial.token),
                                  kNeedleCallback,
                                  {},
                                  kDial.reference,
                                  calibration.data(),
                                  calibration.size(),
                                  dial::kMaxDegreesPerTick,
                                  {}};

constexpr ElementHeader* rootChildren[] = {&needle.header, nullptr};

constinit StaticElement face =
    faceElement(&gauge, dial::kBackgroundId, rootChildren, failures, kImageTransparent, dial::kRootPosition);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {mouseParent(kDial.helpId), mouseEndParent(), mouseEndList()};

using Routines = GaugeRoutines<&gauge, mouse, Hooks>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kDial.gaugeName, elements, dial::kDefaultWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
