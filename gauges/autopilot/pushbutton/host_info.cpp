// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
// Their help id, 0xA51F, is the navigation source selector's (radios/navsel/host_info.cpp).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;

constexpr GaugeInfo kInfo[] = {
    {.module = "vemo.apSBY", .instrument = "autopilot standby (SBY) push-button"},
    {.module = "vemo.apgoaround", .instrument = "autopilot go-around push-button"},
};

}  // namespace

JETPANEL_GAUGE_INFO(autopilot_pushbutton) { return kInfo; }
