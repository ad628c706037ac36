// Harlex_pk_b: the parking-brake handle, stowed or pulled, over a background
// that is entirely transparent; a help-less mouse list with no click area.
#include "framework/gauge.h"
#include "gauges/systems/parkingbrake/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

// Stowed at 0 (-0 and NaN compare equal here too), pulled for any other value.
double parkingBrakeCallback(ModuleVar* var) {
    const double v = var->value.number;
    return v == 0.0 || v != v ? 0.0 : 1.0;
}

constinit IconElement handle = {elementHeader(kIcon, parkingbrake::kHandleId, {0, 0}, {0, 0}, &gauge, nullptr, nullptr,
                                              kImageTransparent | kImageMoving),
                                moduleVar(TOK_PARKING_BRAKE),
                                entry<parkingBrakeCallback>,
                                {},
                                parkingbrake::kStates,
                                {}};

constexpr ElementHeader* rootChildren[] = {&handle.header, nullptr};

constinit StaticElement face = faceElement(&gauge, parkingbrake::kBackgroundId, rootChildren, nullptr);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {mouseParent(0), mouseEndParent(), mouseEndList()};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("Harlex_pk_b", elements, parkingbrake::kDefaultWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
