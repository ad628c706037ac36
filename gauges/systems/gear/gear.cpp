// galdo: three gear lamps, one callback for all three, and the whole face a
// push area that makes the host send EVT_GEAR_BUTTON.
#include "framework/gauge.h"
#include "gauges/systems/gear/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

// Dark when the gear is up (0, or NaN), green when down and locked (exactly
// 16383), red for every other value: the gear is in transit.
double gearLampCallback(ModuleVar* var) {
    const double x = var->value.number;
    if (x == gear::kGearUp || x != x) return gear::kDark;
    if (x == gear::kGearDownLocked) return gear::kGreen;
    return gear::kRed;
}

constexpr FailureRecord lampFailures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

constexpr IconElement lampElement(const gear::Lamp& l) {
    return {elementHeader(kIcon, l.id, l.position, {0, 0}, &gauge, nullptr, lampFailures,
                          kImageTransparent | kImageMoving | kImageText),
            moduleVar(l.token),
            entry<gearLampCallback>,
            {},
            gear::kStates,
            {}};
}

constinit IconElement noseLamp = lampElement(gear::kLamps[0]);
constinit IconElement leftLamp = lampElement(gear::kLamps[1]);
constinit IconElement rightLamp = lampElement(gear::kLamps[2]);

constexpr ElementHeader* rootChildren[] = {&noseLamp.header, &leftLamp.header, &rightLamp.header, nullptr};

constinit StaticElement face = faceElement(&gauge, gear::kBackgroundId, rootChildren, nullptr);

constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {
    mouseParent(0),
    mouseParent(gear::kHelpId, gear::kFaceBox),
    mouseEvent(gear::kFaceBox, kCursorHand, kMousePush, EVT_GEAR_BUTTON),
    mouseEndParent(),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("galdo", elements, gear::kDefaultWidthMm);

}  // namespace

JETPANEL_MODULE(gauge)
