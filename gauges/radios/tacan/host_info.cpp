// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

constexpr HelpText kHelp[] = {
    {0xA129, "TACAN channel: left knob tens, right knob units; left half down, right half up"}};

// The mouse list: the parent, the tens knob's halves, the units knob's
// (each down, then up).
constexpr panelhost::KnobKey kKnobs[] = {{"TACAN tens", 'x', 1, 2}, {"TACAN units", 'x', 3, 4}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.tacan",
     .instrument = "TACAN tuner: channel 000 to 199, tens and units knobs",
     .help = kHelp,
     .knobs = kKnobs},
};

}  // namespace

JETPANEL_GAUGE_INFO(radios_tacan) { return kInfo; }
