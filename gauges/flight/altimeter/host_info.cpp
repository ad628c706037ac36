// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/flight/altimeter/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Keyed by the ids in geometry.h, so renumbering one there carries over to its text here.
constexpr HelpText kHelp[] = {{altimeter::kGaugeHelp, "Altimeter, feet"},
                              {altimeter::kKnobHelp, "Barometric setting, millibars: left half down, right half up"}};

// The mouse list: the gauge's parent, the knob's, then its left (down) and
// right (up) halves.
constexpr panelhost::KnobKey kKnobs[] = {{"baro", 'b', 2, 3}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.altimeter",
     .instrument = "altimeter: needle, three-drum counter, barometric setting and knob",
     .help = kHelp,
     .knobs = kKnobs},
};

}  // namespace

// kInfo has static storage, so the table outlives the call that returns it.
JETPANEL_GAUGE_INFO(flight_altimeter) { return kInfo; }
