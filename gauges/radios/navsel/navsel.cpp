// Vemo.NAVSEL: the navigation source selector, two lit push-buttons. The
// lamps are one icon whose state is TOK_NAV_SOURCE itself (0 VOR lit, 1 TAC
// lit, 2 dark); NAV is an event area; VOR/TAC sends its event and toggles
// panel window 300.
#include "framework/gauge.h"
#include "gauges/radios/navsel/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constexpr FailureRecord lampFailures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

constinit IconElement lamps = {
    .header = elementHeader(kIcon, navsel::kLampsId, {0, 0}, {0, 0}, &gauge, nullptr, lampFailures, kImageTransparent),
    .var = moduleVar(TOK_NAV_SOURCE),
    .callback = nullptr,
    .states = navsel::kLampStates,
};

constexpr ElementHeader* rootChildren[] = {&lamps.header, nullptr};
constinit StaticElement face = faceElement(&gauge, navsel::kBackgroundId, rootChildren, nullptr);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

// The same event and window whatever the lamps show; no state.
s32 vorTacButtonHandler(u32, u32) {
    services().sendEvent(EVT_VOR_TAC_BUTTON, 0);
    services().togglePanelWindow(navsel::kVorTacWindow);
    return 1;
}

constinit MouseRect mouse[] = {
    mouseParent(0xA51F),
    mouseEvent(navsel::kNavBox, kCursorHand, kMousePush, EVT_NAV_BUTTON),
    mouseHandler(navsel::kVorTacBox, kCursorHand, kMousePush, entry<vorTacButtonHandler>),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo.navsel", elements, 90);

}  // namespace

JETPANEL_MODULE(gauge)
