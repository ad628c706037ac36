// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/flight/ias/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

constexpr HelpText kHelp[] = {{ias::kGaugeHelp, "Airspeed indicator, knots"}, {ias::kMachHelp, "Mach number"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.ias", .instrument = "airspeed indicator with Mach readout", .help = kHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(flight_ias) { return kInfo; }
