// What the host knows of this folder's gauges (host/gauges/gauge_info.h).
#include "gauges/flight/altimeter/geometry.h"
#include "host/gauges/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Keyed by the ids in geometry.h, so renumbering one there carries over to its text here.
constexpr HelpText kHelp[] = {{altimeter::kGaugeHelp, "Altimeter, feet"},
                              {altimeter::kKnobHelp, "Barometric setting, millibars: left half down, right half up"}};

// One element per module; a further gauge in this folder would be another entry.
constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.altimeter",
     .instrument = "altimeter: needle, three-drum counter, barometric setting and knob",
     .help = kHelp},
};

}  // namespace

// kInfo has static storage, so the table outlives the call that returns it.
JETPANEL_GAUGE_INFO(flight_altimeter) { return kInfo; }
