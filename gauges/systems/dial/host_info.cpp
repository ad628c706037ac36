// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/systems/dial/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Gives the host one entry per dial module, with its instrument text and help; the help texts are
// keyed by the same helpId constants the modules put in their mouse lists, so the two cannot drift
// apart.
constexpr HelpText kVoltHelp[] = {{dial::kVolts.helpId, "Voltmeter, volts DC"}};
constexpr HelpText kHydraulicHelp[] = {{dial::kHydraulic.helpId, "Hydraulic pressure, psi"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.volt", .instrument = "voltmeter: 0.01, 17 or 24 V from the engine speeds", .help = kVoltHelp},
    {.module = "vemo.hp1", .instrument = "hydraulic pressure, 0 to 4500 psi", .help = kHydraulicHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(systems_dial) { return kInfo; }
