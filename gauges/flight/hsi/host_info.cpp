// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// The id is the one hsi.cpp gives its mouse parent, so a click on either knob reports it; both
// modules point at this single entry because one source builds them.
constexpr HelpText kHelp[] = {
    {0xA42A, "Horizontal situation indicator: heading, course and deviation, with the course and heading knobs"}};

// The mouse list: the parent, then the course knob's halves, then the
// heading knob's (left down, right up). Both HSIs' heading knobs step the
// one heading bug: the keyboard turns the first's.
using panelhost::KnobKey;
constexpr KnobKey kKnobs[] = {{"NAV1 course", 'o', 1, 2}, {"heading bug", 'h', 3, 4}};
constexpr KnobKey kKnobs2[] = {{"NAV2 course", 'o', 1, 2}};

constexpr GaugeInfo kInfo[] = {
    {.module = "Vemo.HSI",
     .instrument = "horizontal situation indicator, first navigation receiver, with glide slope",
     .help = kHelp,
     .knobs = kKnobs},
    {.module = "Vemo.HSI1",
     .instrument = "the same for the second receiver, without glide slope",
     .help = kHelp,
     .knobs = kKnobs2},
};

}  // namespace

JETPANEL_GAUGE_INFO(flight_hsi) { return kInfo; }
