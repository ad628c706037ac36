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
    s32 wholeSelection, fractionSelection;
    u32 wholeDown, wholeUp, fractionDown, fractionUp;
};

#if defined(TUNER_COM)
constexpr Radio kRadio{.gaugeName = "vemo Radio Tuner",
                       .help = 0xA127,
                       .frequency = TOK_COM_FREQUENCY,
                       .wholeSelection = 4,
                       .fractionSelection = 5,
                       .wholeDown = EVT_COM_WHOLE_DEC,
                       .wholeUp = EVT_COM_WHOLE_INC,
                       .fractionDown = EVT_COM_FRACTION_DEC,
                       .fractionUp = EVT_COM_FRACTION_INC};
#else
constexpr Radio kRadio{.gaugeName = "vemo NAV1 Tuner",
                       .help = 0xA128,
                       .frequency = TOK_NAV1_FREQUENCY,
                       .wholeSelection = 6,
                       .fractionSelection = 7,
                       .wholeDown = EVT_NAV1_WHOLE_DEC,
                       .wholeUp = EVT_NAV1_WHOLE_INC,
                       .fractionDown = EVT_NAV1_FRACTION_DEC,
                       .fractionUp = EVT_NAV1_FRACTION_INC};
#endif

extern GaugeHeader gauge;

constinit ModuleVar frequency = moduleVar(kRadio.frequency);
// Install clears it and nothing sets it: no area of the face switches it.
constinit u32 testFlag = 0;

constexpr FailureRecord failures[] = {{1, 3}, {0, 0}};

constexpr HighlightRange highlights[] = {
    {kRadio.wholeSelection, tuner::kWholeFirst, tuner::kWholeLast},
    {kRadio.fractionSelection, tuner::kFractionFirst, tuner::kFractionLast},
    {0, 0, 0},
};

// Four digits fill the field; a value beyond them pins at the largest the
// field holds, so the text never outgrows its five characters.
constexpr u32 kLargest = 0xFFFF;

double frequencyTextCallback(double x);

constinit StringElement readout = radioReadout(&gauge, tuner::kReadoutBox, tuner::kMaxLength, kRadio.frequency,
                                               entry<frequencyTextCallback>, failures, highlights);

// BCD digits print as hexadecimal: 0x0850 reads 10850, 0x1795 11795.
double frequencyTextCallback(double x) {
    const u32 f = refreshedValue(frequency, kLargest);
    if (testFlag == 1)
        formatText(readout.buffer, readout.maxLength, "18888");
    else
        bcdReadout(readout.buffer, readout.maxLength, f, "1", 4, 1);
    return x;
}

constexpr ElementHeader* rootChildren[] = {&readout.header, nullptr};
constinit StaticElement face = faceElement(&gauge, tuner::kBackgroundId, rootChildren, failures);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

// Where the fraction halves overlap (columns 281 to 286) the down half, first
// in the list, takes the click.
constinit MouseRect mouse[] = {
    mouseParent(kRadio.help),
    mouseEvent(tuner::kWholeDown, kCursorDown, kMouseStep, kRadio.wholeDown),
    mouseEvent(tuner::kWholeUp, kCursorUp, kMouseStep, kRadio.wholeUp),
    mouseEvent(tuner::kFractionDown, kCursorDown, kMouseStep, kRadio.fractionDown),
    mouseEvent(tuner::kFractionUp, kCursorUp, kMouseStep, kRadio.fractionUp),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundAtInstall<&frequency, &testFlag>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>(kRadio.gaugeName, elements, 57);

}  // namespace

JETPANEL_MODULE(gauge)
