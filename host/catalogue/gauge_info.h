// What the host knows of each gauge beyond its module file, declared in the
// gauge's own folder: the texts its help ids stand for, the fields of its
// readout that the keyboard tunes, and the key that selects them. Each
// folder names one HOST_INFO source in its jetpanel_add_module call
// (cmake/JetpanelModule.cmake); the build collects them into this part.
//
// A HOST_INFO source:
//
//     #include "gauges/radios/adf/geometry.h"
//     #include "host/catalogue/gauge_info.h"
//
//     namespace {
//     constexpr panelhost::HelpText kHelp[] = {{0xA12B, "ADF receiver, kHz: one knob per digit"}};
//     constexpr panelhost::GaugeInfo kInfo[] = {{.module = "vemo.adf", .instrument = "ADF tuner", .help = kHelp,
//                                                 .fields = adf::kFields, .key = 'a'}};
//     }  // namespace
//
//     JETPANEL_GAUGE_INFO(radios_adf) { return kInfo; }
//
// The name in JETPANEL_GAUGE_INFO is the source's own, unique in the build.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framework/tunable.h"

namespace panelhost {

struct HelpText {
    std::uint32_t id;
    const char* text;  // one short line; a radio's keys are added to it (helpText)
};

// A knob the keyboard turns (by clicking its halves): its name, its key
// (lower case; each press selects the next knob of that key) and its two
// halves, as indices into the module's mouse list (LoadedGauge::mouseAreas).
struct KnobKey {
    const char* name;
    char key;
    int down, up;
};

struct GaugeInfo {
    const char* module;                                   // the module file's name: "vemo.adf"
    const char* instrument = nullptr;                     // what it is, for the README's table of gauges
    std::span<const HelpText> help = {};                  // for the help ids of its mouse list
    std::span<const jetpanel::TunableField> fields = {};  // what the keyboard tunes, in the order its key steps
    char key = 0;                                         // the key (lower case) that selects the fields in turn
    std::span<const KnobKey> knobs = {};                  // the other knobs the keyboard turns
};

// Every gauge's, in the order of their folders' paths.
std::span<const GaugeInfo> gaugeInfos();

// The gauge of a module file's name; nullptr if its folder declares none.
const GaugeInfo* findGaugeInfo(const char* module);

// A tunable field with its gauge.
struct TunableRef {
    const GaugeInfo* gauge;
    const jetpanel::TunableField* field;
};
// Every tunable field of every gauge, gauge by gauge.
const std::vector<TunableRef>& tunableFields();

// What the keyboard's + and - do for a selection: the events of its steps.
// A digit wheel that only steps up goes down by stepping round the rest of
// the way: round is its high digit less its low (ADF hundreds 1 to 9: 8).
struct StepKey {
    std::int32_t selection;
    const char* module;
    const char* name;
    std::uint32_t up, down;  // down 0: round steps of up
    int round;
    char key;  // the gauge's key, which selects its fields in turn
};
std::vector<StepKey> stepKeys();

}  // namespace panelhost

#define JETPANEL_GAUGE_INFO(name) std::span<const ::panelhost::GaugeInfo> jetpanelGaugeInfo_##name()
