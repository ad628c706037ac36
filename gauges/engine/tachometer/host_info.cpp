// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/engine/tachometer/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// The id comes from the same geometry constant that tachometer.cpp passes to mouseParent, so the
// help text and the mouse area keep the same id.
constexpr HelpText kN1Help[] = {{tachometer::kN1.helpId, "N1: fan speed, percent"}};
constexpr HelpText kN2Help[] = {{tachometer::kN2.helpId, "N2: compressor speed, percent"}};

// One entry for each data set that TACHOMETER_DIAL can select, since both modules share
// tachometer.cpp.
constexpr GaugeInfo kInfo[] = {
    {.module = "Vemo.N1",
     .instrument = "N1 tachometer: needle and a green readout in tenths of a percent",
     .help = kN1Help},
    {.module = "Vemo.N2", .instrument = "N2 tachometer, the same design with its own data", .help = kN2Help},
};

}  // namespace

JETPANEL_GAUGE_INFO(engine_tachometer) { return kInfo; }
