// What the host knows of this folder's gauges (host/catalogue/gauge_info.h).
#include "host/catalogue/gauge_info.h"

namespace {

using panelhost::GaugeInfo;

constexpr GaugeInfo kInfo[] = {
    {.module = "Harlex_pk_b", .instrument = "parking-brake handle, stowed or pulled (`Harlex_pk_b.GAU`)"},
};

}  // namespace

JETPANEL_GAUGE_INFO(systems_parkingbrake) { return kInfo; }
