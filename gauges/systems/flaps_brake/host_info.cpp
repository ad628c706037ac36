// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;

constexpr GaugeInfo kInfo[] = {
    {.module = "Vemo.FLAPS", .instrument = "flaps position: UP, T.OFF, DOWN windows, white bars in transit"},
    {.module = "Vemo.BRAKE", .instrument = "brake position: IN, OUT windows, white bars in transit"},
};

}  // namespace

JETPANEL_GAUGE_INFO(systems_flaps_brake) { return kInfo; }
