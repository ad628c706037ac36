// What the host knows of this folder's gauges (host/gauges/gauge_info.h).
#include "host/gauges/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// The id is the one hsi.cpp gives its mouse parent, so a click on either knob reports it; both
// modules point at this single entry because one source builds them.
constexpr HelpText kHelp[] = {
    {0xA42A, "Horizontal situation indicator: heading, course and deviation, with the course and heading knobs"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "Vemo.HSI",
     .instrument = "horizontal situation indicator, first navigation receiver, with glide slope",
     .help = kHelp},
    {.module = "Vemo.HSI1", .instrument = "the same for the second receiver, without glide slope", .help = kHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(flight_hsi) { return kInfo; }
