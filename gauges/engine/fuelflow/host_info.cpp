// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/engine/fuelflow/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Keyed by the id a click anywhere on the face reports, even outside the click box.
constexpr HelpText kHelp[] = {{fuelflow::kHelpId, "Fuel flow, pounds per hour, and fuel used. Press to test"}};

// Latching: one click starts the test display; the next, or an initialise, ends it.
constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.ff",
     .instrument = "fuel flow with a four-drum fuel-used totaliser and a latching test button",
     .help = kHelp},
};

}  // namespace

// kInfo has static storage, so it outlives this call.
JETPANEL_GAUGE_INFO(engine_fuelflow) { return kInfo; }
