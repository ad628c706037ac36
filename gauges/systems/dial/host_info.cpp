// What the host knows of this folder's gauges (host/gauges/gauge_info.h).
#include "gauges/systems/dial/geometry.h"
#include "host/gauges/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

constexpr HelpText kVoltHelp[] = {{dial::kVolts.helpId, "Voltmeter, volts DC"}};
constexpr HelpText kHydraulicHelp[] = {{dial::kHydraulic.helpId, "Hydraulic pressure, psi"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.volt", .help = kVoltHelp},
    {.module = "vemo.hp1", .help = kHydraulicHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(systems_dial) { return kInfo; }
