// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/radios/transponder/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// The id is the one xpdr.cpp passes to mouseParent, so change both together.
constexpr HelpText kHelp[] = {{0xA12A, "Transponder code: one knob per digit, VFR sets 1200"}};

// The module builds its highlights and knob events from this same kFields, so selection 10 means
// the first digit in both.
constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.xpdr",
     .instrument = "transponder: four-digit code, digit knobs, VFR and TEST",
     .help = kHelp,
     .fields = xpdr::kFields,
     .key = 't'},
};

}  // namespace

JETPANEL_GAUGE_INFO(radios_transponder) { return kInfo; }
