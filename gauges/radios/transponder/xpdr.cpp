// vemo.xpdr: the transponder. The readout shows the four-digit code; the
// digit knobs are event areas (the host steps the digits); VFR sets 1200;
// TEST switches a test state on, in which the readout shows 8888 and the
// simulator holds 0001 (0000 if the code was 0000), and off again, which
// puts back the code that was in force.
#include "framework/gauge.h"
#include "framework/radio.h"
#include "gauges/radios/transponder/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constinit ModuleVar code = moduleVar(TOK_TRANSPONDER_CODE);
// 1 while the test state is on. Install clears it (without sending anything);
// the saved code keeps its contents across kill and install.
constinit u32 testFlag = 0;
constinit u32 savedCode = 0;

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

// Each digit is its own range, first to fourth.
constexpr auto highlights = highlightList(xpdr::kFields);

// Four digits fill the field; a value beyond them pins at the largest the
// field holds, so the text never outgrows its four characters.
constexpr u32 kLargest = 0xFFFF;

double codeTextCallback(double x);

constinit StringElement readout = radioReadout(&gauge, xpdr::kReadoutBox, xpdr::kMaxLength, TOK_TRANSPONDER_CODE,
                                               entry<codeTextCallback>, failures, highlights.ranges);

// BCD digits print as hexadecimal, with leading zeros: 0x0007 reads 0007.
double codeTextCallback(double x) {
    radioReadoutText(readout, code, testFlag == 1, {"8888", "", 4, 3, kLargest});
    return x;
}

// TEST: starting saves the code and sends 0001 (0000 for 0000); ending
// sends the saved code back.
s32 testButtonHandler(u32, u32) {
    if (testFlag == 1) {
        testFlag = 0;
        services().sendEvent(EVT_XPDR_SET, savedCode);
        return 0;
    }
    testFlag = 1;
    services().lookupVar(&code);
    savedCode = unsignedValue(code);
    services().sendEvent(EVT_XPDR_SET, savedCode != 0 ? 1 : 0);
    return 0;
}

// VFR: code 1200, except during the test.
s32 vfrButtonHandler(u32, u32) {
    if (testFlag != 1) services().sendEvent(EVT_XPDR_SET, xpdr::kVfrCode);
    return 0;
}

constexpr ElementHeader* rootChildren[] = {&readout.header, nullptr};
constinit StaticElement face = faceElement(&gauge, xpdr::kBackgroundId, rootChildren, failures);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {
    mouseParent(0xA12A),
    mouseEvent(xpdr::kKnobs[0], kCursorHand, kMouseStep, xpdr::kFields[0].up),
    mouseEvent(xpdr::kKnobs[1], kCursorHand, kMouseStep, xpdr::kFields[1].up),
    mouseEvent(xpdr::kKnobs[2], kCursorHand, kMouseStep, xpdr::kFields[2].up),
    mouseEvent(xpdr::kKnobs[3], kCursorHand, kMouseStep, xpdr::kFields[3].up),
    mouseHandler(xpdr::kTestButton, kCursorHand, kMousePush, entry<testButtonHandler>),
    mouseHandler(xpdr::kVfrButton, kCursorHand, kMousePush, entry<vfrButtonHandler>),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundAtInstall<&code, &testFlag>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo Transpondedor", elements, 57);

}  // namespace

JETPANEL_MODULE(gauge)
