// Vemo.FLAPS and Vemo.BRAKE: one picture-choosing icon over the background,
// no mouse areas. The build picks the data set with INDICATOR
// (flaps_brake::kFlaps or flaps_brake::kBrake); INDICATOR_FLAPS picks the
// flaps callback.
#include "framework/gauge.h"
#include "gauges/systems/flaps_brake/geometry.h"

using namespace jetpanel;
using namespace flaps_brake;

namespace {

constexpr const Indicator& kIndicator = INDICATOR;

extern GaugeHeader gauge;

#if defined(INDICATOR_FLAPS)
// UP at exactly 0 (NaN too), T.OFF from 8188 to 8192, DOWN at exactly
// 16382; every other value is between positions.
double flapsPictureCallback(ModuleVar* var) {
    const double x = var->value.number;
    if (x == kFlapsUp || x != x) return 0;
    if (x >= kFlapsTakeOffLow && x <= kFlapsTakeOffHigh) return 1;
    if (x == kFlapsDown) return 2;
    return barsPicture(kFlaps);
}
constexpr auto kPictureCallback = entry<flapsPictureCallback>;
#else
// IN at exactly 0 (NaN too), between positions below 16300 (negative
// values too), OUT from 16300 on.
double brakePictureCallback(ModuleVar* var) {
    const double x = var->value.number;
    if (x == 0.0 || x != x) return 0;
    if (x < kBrakeOut) return barsPicture(kBrake);
    return 1;
}
constexpr auto kPictureCallback = entry<brakePictureCallback>;
#endif

constexpr FailureRecord pictureFailures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

constinit IconElement picture = {
    elementHeader(kIcon, kFirstPictureId, {0, 0}, {0, 0}, &gauge, nullptr, pictureFailures, kImageTransparent),
    moduleVar(kIndicator.token),
    kPictureCallback,
    {},
    u32(barsPicture(kIndicator) + 1),
    {}};

constexpr ElementHeader* rootChildren[] = {&picture.header, nullptr};

constinit StaticElement face = faceElement(&gauge, kBackgroundId, rootChildren, nullptr);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

using Routines = GaugeRoutines<&gauge, nullptr>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kIndicator.gaugeName, elements, kDefaultWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
