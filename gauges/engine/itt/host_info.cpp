// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/engine/itt/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

constexpr HelpText kHelp[] = {{itt::kHelpId, "ITT: interstage turbine temperature, degrees C"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.ITT",
     .instrument = "inter-turbine temperature: needle and a green readout in whole degrees",
     .help = kHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(engine_itt) { return kInfo; }
