// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/systems/gear/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Keyed by the same constant that the gauge's mouse list puts on the parent area round the face,
// so a changed id stays in step in both places.
constexpr HelpText kHelp[] = {{gear::kHelpId, "Landing gear: three green lamps when down. Click to raise or lower"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "galdo",
     .instrument = "landing-gear lamps (nose, left, right); a click sends the gear event",
     .help = kHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(systems_gear) { return kInfo; }
