// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

constexpr HelpText kHelp[] = {{0xA51F, "Navigation source and autopilot push-buttons"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "Vemo.NAVSEL",
     .instrument = "navigation source selector: NAV and VOR/TAC push-buttons with lamps",
     .help = kHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(radios_navsel) { return kInfo; }
