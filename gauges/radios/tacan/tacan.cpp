// vemo.tacan: the TACAN tuner. The readout shows the navigation frequency as
// a channel 000 to 199; the two knobs step its tens (0 to 19) and its units,
// each with wrap-around, and send the new frequency to the host themselves.
#include "framework/gauge.h"
#include "framework/radio.h"
#include "gauges/radios/tacan/geometry.h"

using namespace jetpanel;

namespace {

extern GaugeHeader gauge;

constinit ModuleVar frequency = moduleVar(TOK_TACAN_FREQUENCY);
// Install clears it and nothing sets it: no area of the face switches it.
constinit u32 testFlag = 0;

constexpr FailureRecord failures[] = {{failure::kElectrical, failure::kFaceOnly}, failure::kEnd};

// The channel of the frequency the variable holds now. A frequency outside
// the band (below 108.00 MHz, above 117.95 MHz, or digits that are not BCD)
// counts as the nearest end of the band, so the readout shows a channel the
// receiver can have and a knob always steps to a real channel.
int currentChannel() {
    services().lookupVar(&frequency);
    const int n = tacan::channelOf(unsignedValue(frequency));
    return n < 0 ? 0 : n >= tacan::kChannels ? tacan::kChannels - 1 : n;
}

double channelTextCallback(double x);

constinit StringElement readout = radioReadout(&gauge, tacan::kReadoutBox, tacan::kMaxLength, TOK_TACAN_FREQUENCY,
                                               entry<channelTextCallback>, failures);

double channelTextCallback(double x) {
    const u32 n = static_cast<u32>(currentChannel());
    if (testFlag == 1)
        formatText(readout.buffer, readout.maxLength, "88");
    else if (n <= 9)
        formatText(readout.buffer, readout.maxLength, "00%1u", n);
    else if (n <= 99)
        formatText(readout.buffer, readout.maxLength, "0%2u", n);
    else
        formatText(readout.buffer, readout.maxLength, "%3u", n);
    return x;
}

// One knob half: steps the tens (0 to 19) or the units (0 to 9) of the
// current channel by Step with wrap-around, leaves the other part, and sends
// the new channel's frequency.
enum Part { kTens, kUnits };

template <Part P, int Step>
s32 channelKnobHandler(u32, u32) {
    const int n = currentChannel();
    int tens = n / 10, units = n % 10;
    if constexpr (P == kTens) {
        constexpr int count = tacan::kChannels / 10;
        tens = (tens + Step + count) % count;
    } else {
        units = (units + Step + 10) % 10;
    }
    services().sendEvent(EVT_TACAN_FREQUENCY_SET, tacan::frequencyOf(10 * tens + units));
    return 0;
}

constexpr ElementHeader* rootChildren[] = {&readout.header, nullptr};
constinit StaticElement face = faceElement(&gauge, tacan::kBackgroundId, rootChildren, failures);
constexpr ElementHeader* elements[] = {&face.header, nullptr};

constinit MouseRect mouse[] = {
    mouseParent(0xA129),
    mouseHandler(tacan::kTensDown, kCursorDown, kMouseStep, entry<channelKnobHandler<kTens, -1>>),
    mouseHandler(tacan::kTensUp, kCursorUp, kMouseStep, entry<channelKnobHandler<kTens, +1>>),
    mouseHandler(tacan::kUnitsDown, kCursorDown, kMouseStep, entry<channelKnobHandler<kUnits, -1>>),
    mouseHandler(tacan::kUnitsUp, kCursorUp, kMouseStep, entry<channelKnobHandler<kUnits, +1>>),
    mouseEndParent(),
    mouseEndList(),
};

using Routines = GaugeRoutines<&gauge, mouse, BoundAtInstall<&frequency, &testFlag>>;
constinit GaugeHeader gauge = makeGaugeHeader<Routines>("vemo TACAN Tuner", elements, 57);

}  // namespace

JETPANEL_MODULE(gauge)
