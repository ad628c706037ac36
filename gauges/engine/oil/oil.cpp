// Vemo.OILP and Vemo.OILT: a needle over a printed scale. The build picks the
// data set with OIL_DIAL (oil::kPressure or oil::kTemperature).
#include "framework/gauge.h"
#include "gauges/engine/oil/geometry.h"

using namespace jetpanel;

namespace {

constexpr const oil::Dial& kDial = OIL_DIAL;

#if defined(OIL_TEMPERATURE)
double GAUGE_CALL oilTemperatureCallback(ModuleVar* var) {
    return clampValue(var->value.number / kDial.divisor, 0.0, kDial.upperClamp);
}
constexpr ValueCallback kNeedleCallback = &oilTemperatureCallback;
#else
double GAUGE_CALL oilPressureCallback(ModuleVar* var) {
    return clampValue(var->value.number / kDial.divisor, 0.0, kDial.upperClamp);
}
constexpr ValueCallback kNeedleCallback = &oilPressureCallback;
#endif

extern GaugeHeader gauge;

constexpr FailureRecord failures[] = {{1, 2}, {0, 0}};

constexpr NonlinearityPoint calibration[] = {
    {kDial.calibration[0].point, kDial.calibration[0].value, {}},
    {kDial.calibration[1].point, kDial.calibration[1].value, {}},
    {kDial.calibration[2].point, kDial.calibration[2].value, {}},
};

constinit NeedleElement needle = {
    elementHeader(kNeedle, oil::kNeedleId, kDial.pivot, oil::kNeedlePivot, &gauge, nullptr,
                  failures, 0x3),
    moduleVar(kDial.token), kNeedleCallback, {}, oil::kNeedleReference,
    calibration, 3, oil::kMaxDegreesPerTick, {}};

constexpr ElementHeader* rootChildren[] = {&needle.header, nullptr};

constinit StaticElement face = {
    elementHeader(kStatic, oil::kBackgroundId, {0, 0}, {0, 0}, &gauge, rootChildren, failures,
                  0x1),
    nullptr, {}};

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {mouseParent(kDial.helpId), mouseEndParent(), mouseEndList()};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kDial.gaugeName, elements, 90);

}  // namespace

JETPANEL_MODULE(gauge)
