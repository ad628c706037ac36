// vemo.apSBY and vemo.apgoaround: the autopilot's standby and go-around
// push-buttons, one design. The build picks the button with
// PUSHBUTTON_GO_AROUND. One fixed picture, one click area; a click sends the
// button's two events, in order, both with the value 0.
#include "framework/gauge.h"
#include "gauges/autopilot/pushbutton/geometry.h"

using namespace jetpanel;

namespace {

struct Button {
    const char* gaugeName;
    u32 defaultWidth;
    Size size;
    u32 first, second;
};

#if defined(PUSHBUTTON_GO_AROUND)
constexpr Button kButton{"vemo.apgoaround", 56, pushbutton::kGoAroundSize, EVT_GO_AROUND_FIRST, EVT_GO_AROUND_SECOND};
#else
constexpr Button kButton{"vemo.appat", 39, pushbutton::kStandbySize, EVT_AP_SBY_FIRST, EVT_AP_SBY_SECOND};
#endif

// sbyButtonHandler or goAroundButtonHandler: both events, always together,
// in this order; no state, no variable.
s32 buttonHandler(u32, u32) {
    services().sendEvent(kButton.first, 0);
    services().sendEvent(kButton.second, 0);
    return 1;
}

extern GaugeHeader gauge;

constinit StaticElement face = faceElement(&gauge, pushbutton::kBackgroundId, nullptr, nullptr);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {
    mouseParent(0xA51F),
    mouseHandler(pushbutton::wholeOf(kButton.size), kCursorHand, kMousePush, entry<buttonHandler>),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kButton.gaugeName, elements, kButton.defaultWidth);

}  // namespace

JETPANEL_MODULE(gauge)
