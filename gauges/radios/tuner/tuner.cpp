// vemo.nav1 and vemo.com: the NAV1 and COM tuners, one design. The build
// picks the radio with TUNER_COM. The readout shows the frequency as five
// digits (the leading 1 put back); the knob halves are event areas, so the
// host does all the tuning.
#include "framework/gauge.h"
#include "framework/radio.h"
#include "gauges/radios/tuner/geometry.h"

using namespace jetpanel;

namespace {

struct Radio {
    const char* gaugeName;
    u32 help;
    u32 frequency;
    const TunableField (&fields)[2];  // whole megahertz, fraction
};

#if defined(TUNER_COM)
constexpr Radio kRadio{
    .gaugeName = "vemo Radio Tuner", .help = 0xA127, .frequency = TOK_COM_FREQUENCY, .fields = tuner::kComFields};
#else
constexpr Radio kRadio{
    .gaugeName = "vemo NAV1 Tuner", .help = 0xA128, .frequency = TOK_NAV1_FREQUENCY, .fields = tuner::kNavFields};
#endif
constexpr const TunableField& kWhole = kRadio.fields[0];
constexpr const TunableField& kFraction = kRadio.fields[1];

extern GaugeHeader gauge;

constinit ModuleVar frequency = moduleVar(kRadio.frequency);
// Install clears it and nothing sets it: no area of the face switches it.
constinit u32 testFlag = 0;

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

constexpr auto highlights = highlightList(kRadio.fields);

// Four digits fill the field; a value beyond them pins at the largest the
// field holds, so the text never outgrows its five characters.
constexpr u32 kLargest = 0xFFFF;

double frequencyTextCallback(double x);

constinit StringElement readout = radioReadout(&gauge, tuner::kReadoutBox, tuner::kMaxLength, kRadio.frequency,
                                               entry<frequencyTextCallback>, failures, highlights.ranges);

// BCD digits print as hexadecimal: 0x0850 reads 10850, 0x1795 11795.
double frequencyTextCallback(double x) {
    radioReadoutText(readout, frequency, testFlag == 1, {"18888", "1", 4, 1, kLargest});
    return x;
}

constexpr ElementHeader* rootChildren[] = {&readout.header, nullptr};
constinit StaticElement face = faceElement(&gauge, tuner::kBackgroundId, rootChildren, failures);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

// Where the fraction halves overlap (columns 281 to 286) the down half, first
// in the list, takes the click.
constinit MouseRect mouse[] = {
    mouseParent(kRadio.help),
    mouseEvent(tuner::kWholeDown, kCursorDown, kMouseStep, kWhole.down),
    mouseEvent(tuner::kWholeUp, kCursorUp, kMouseStep, kWhole.up),
    mouseEvent(tuner::kFractionDown, kCursorDown, kMouseStep, kFraction.down),
    mouseEvent(tuner::kFractionUp, kCursorUp, kMouseStep, kFraction.up),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundAtInstall<&frequency, &testFlag>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kRadio.gaugeName, elements, 57);

}  // namespace

JETPANEL_MODULE(gauge)
