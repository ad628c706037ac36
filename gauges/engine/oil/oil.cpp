// Vemo.OILP and Vemo.OILT: a needle over a printed scale. The build picks the
// data set with OIL_DIAL (oil::kPressure or oil::kTemperature).
#include "framework/gauge.h"
#include "gauges/engine/oil/geometry.h"

using namespace jetpanel;

namespace {

constexpr const oil::Dial& kDial = OIL_DIAL;

// oilPressureCallback and oilTemperatureCallback: one body, the dial's own
// divisor and clamp; the raw value in face units, held within the scale.
double needleCallback(ModuleVar* var) { return clampValue(var->value.number / kDial.divisor, 0.0, kDial.upperClamp); }

extern GaugeHeader gauge;

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kReadsZero}, failure::kEnd};

constexpr auto calibration = nonlinearity(kDial.calibration);

constinit NeedleElement needle = {elementHeader(kNeedle, oil::kNeedleId, kDial.pivot, oil::kNeedlePivot, &gauge,
                                                nullptr, failures, kImageTransparent | kImageMoving),
                                  moduleVar(kDial.token),
                                  entry<needleCallback>,
                                  {},
                                  oil::kNeedleReference,
                                  calibration.data(),
                                  calibration.size(),
                                  oil::kMaxDegreesPerTick,
                                  {}};

constexpr ElementHeader* rootChildren[] = {&needle.header, nullptr};

constinit StaticElement face = faceElement(&gauge, oil::kBackgroundId, rootChildren, failures);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {mouseParent(kDial.helpId), mouseEndParent(), mouseEndList()};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kDial.gaugeName, elements, 90);

}  // namespace

JETPANEL_MODULE(gauge)
