// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/radios/adf/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// In the navsel and tacan folders the id here equals the one their mouse list passes to
// mouseParent; change both together.
constexpr HelpText kHelp[] = {{0xA12B, "ADF receiver, kHz: one knob per digit"}};

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.adf",
     .instrument = "ADF tuner: three-digit frequency in kHz, one knob per digit",
     .help = kHelp,
     .fields = adf::kFields,
     .key = 'a'},
};

}  // namespace

// The tables have static storage, so they outlive this call.
JETPANEL_GAUGE_INFO(radios_adf) { return kInfo; }
