// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;

constexpr GaugeInfo kInfo[] = {
    {.module = "norv", .instrument = "automatic trim: AUT/TRM push-button that drives and resets the trim"},
};

}  // namespace

JETPANEL_GAUGE_INFO(systems_autotrim) { return kInfo; }
