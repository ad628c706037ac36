// vemo.adf: the ADF tuner. The readout shows the frequency as three digits of
// kilohertz with leading zeros; each digit has its own knob, an event area,
// so the host does all the tuning.
#include "framework/gauge.h"
#include "framework/radio.h"
#include "gauges/radios/adf/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constinit ModuleVar frequency = moduleVar(TOK_ADF_FREQUENCY);
// Install clears it and nothing sets it: no area of the face switches it.
constinit u32 testFlag = 0;

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

// Each digit is its own range: hundreds, tens, units.
constexpr auto highlights = highlightList(adf::kFields);

// Three digits fill the field; a value beyond them pins at the largest the
// field holds, so the text never outgrows its three characters.
constexpr u32 kLargest = 0xFFF;

double frequencyTextCallback(double x);

constinit StringElement readout = radioReadout(&gauge, adf::kReadoutBox, adf::kMaxLength, TOK_ADF_FREQUENCY,
                                               entry<frequencyTextCallback>, failures, highlights.ranges);

// BCD digits print as hexadecimal: 0x0350 reads 350, 0x0005 reads 005.
double frequencyTextCallback(double x) {
    radioReadoutText(readout, frequency, testFlag == 1, {"888", "", 3, 2, kLargest});
    return x;
}

constexpr ElementHeader* rootChildren[] = {&readout.header, nullptr};
constinit StaticElement face = faceElement(&gauge, adf::kBackgroundId, rootChildren, failures);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

// Each knob is one undivided box; the direction and wrap of the step are the
// host's.
constinit MouseRect mouse[] = {
    mouseParent(0xA12B),
    mouseEvent(adf::kKnobs[0], kCursorHand, kMouseStep, adf::kFields[0].up),
    mouseEvent(adf::kKnobs[1], kCursorHand, kMouseStep, adf::kFields[1].up),
    mouseEvent(adf::kKnobs[2], kCursorHand, kMouseStep, adf::kFields[2].up),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundAtInstall<&frequency, &testFlag>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo ADF Tuner", elements, 57);

}  // namespace

JETPANEL_MODULE(gauge)
