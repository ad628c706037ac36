// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/engine/oil/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Ties each oil module to its instrument name and help text; the help ids come from the same Dial
// records the modules build their mouse areas from, so the two cannot drift apart.
constexpr HelpText kPressureHelp[] = {{oil::kPressure.helpId, "Oil pressure, psi"}};
constexpr HelpText kTemperatureHelp[] = {{oil::kTemperature.helpId, "Oil temperature, degrees C"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "Vemo.OILP", .instrument = "oil pressure", .help = kPressureHelp},
    {.module = "Vemo.OILT", .instrument = "oil temperature", .help = kTemperatureHelp},
};

}  // namespace

JETPANEL_GAUGE_INFO(engine_oil) { return kInfo; }
