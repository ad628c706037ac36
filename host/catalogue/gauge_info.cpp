/*
 * Gathers the records that the gauges' sources declare into one list, and derives from it the
 * lookup by module name, the flat list of tunable fields and the keyboard's step table. The record
 * and field lists are built on first use and kept in function statics, so the pointers handed out
 * into them stay valid while the program runs.
 */
#include "host/catalogue/gauge_info.h"

#include <cstring>
#include <stdexcept>
#include <string>

// X(name) for each HOST_INFO source, written by cmake/JetpanelModule.cmake.
#define X(name) JETPANEL_GAUGE_INFO(name);
#include "host_info_sources.inc"
#undef X

namespace panelhost {

namespace {

std::vector<GaugeInfo> collect() {
    std::vector<GaugeInfo> all;
    for (auto list : {
#define X(name) jetpanelGaugeInfo_##name,
#include "host_info_sources.inc"
#undef X
             // The typed null gives the braces an element type even when the include expands to
             // nothing; the loop skips it.
             static_cast<std::span<const GaugeInfo> (*)()>(nullptr)}) {
        if (!list) continue;
        for (const GaugeInfo& g : list()) all.push_back(g);
    }
    return all;
}

}  // namespace

std::span<const GaugeInfo> gaugeInfos() {
    static const std::vector<GaugeInfo> all = collect();
    return all;
}

const GaugeInfo* findGaugeInfo(const char* module) {
    for (const GaugeInfo& g : gaugeInfos())
        if (std::strcmp(g.module, module) == 0) return &g;
    return nullptr;
}

const std::vector<TunableRef>& tunableFields() {
    static const std::vector<TunableRef> all = [] {
        std::vector<TunableRef> out;
        for (const GaugeInfo& g : gaugeInfos())
            for (const jetpanel::TunableField& f : g.fields) out.push_back({&g, &f});
        return out;
    }();
    return all;
}

std::vector<StepKey> stepKeys() {
    std::vector<StepKey> out;
    for (const TunableRef& t : tunableFields()) {
        const jetpanel::TunableField& f = *t.field;
        out.push_back({f.selection, t.gauge->module, f.name, f.up, f.down, f.down ? 0 : f.wheel.high - f.wheel.low,
                       t.gauge->key});
    }
    return out;
}

}  // namespace panelhost
