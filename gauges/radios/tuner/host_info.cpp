// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "gauges/radios/tuner/geometry.h"
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;
using panelhost::HelpText;

// Each help id equals the one in tuner.cpp's kRadio: 0xA128 when built without TUNER_COM, 0xA127
// with it.
constexpr HelpText kNavHelp[] = {{0xA128, "NAV1 receiver, MHz: left knob whole MHz, right knob fraction"}};
constexpr HelpText kComHelp[] = {{0xA127, "COM radio, MHz: left knob whole MHz, right knob fraction"}};

// Both modules come from tuner.cpp but need their own entry, since the fields differ: selections 6
// and 7 tune NAV1, 4 and 5 COM.
constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.nav1",
     .instrument = "NAV1 tuner: five-digit frequency, whole-megahertz and fraction knobs",
     .help = kNavHelp,
     .fields = tuner::kNavFields,
     .key = 'n'},
    {.module = "vemo.com",
     .instrument = "COM tuner: the same control head for the COM radio",
     .help = kComHelp,
     .fields = tuner::kComFields,
     .key = 'c'},
};

}  // namespace

JETPANEL_GAUGE_INFO(radios_tuner) { return kInfo; }
