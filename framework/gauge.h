// What every gauge module includes: the records, the catalogue, the number
// helpers, the seven standard gauge routines with their variants, and the
// two exported records.
//
// A module is data plus tiny callbacks. It declares its records as constinit
// statics, picks a routine set, and ends with JETPANEL_MODULE(itsHeader):
//
//   using Routines = jetpanel::GaugeRoutines<&gauge, mouse>;
//   constinit GaugeHeader gauge = jetpanel::makeGaugeHeader<Routines>("name", elements, 90);
//   JETPANEL_MODULE(gauge)
//
// Every function the host calls (routines, callbacks, mouse handlers) reaches
// it through entry<f> (framework/exact.h); the module's own functions are
// plain C++ functions.
//
// The framework neither allocates nor checks anything: the host's table must
// be in ImportTable before the first routine runs.
#pragma once

#include "framework/catalogue.h"
#include "framework/elements.h"
#include "framework/exact.h"
#include "framework/failures.h"
#include "framework/numbers.h"
#include "framework/records.h"

#if defined(_WIN32)
#define JETPANEL_EXPORT __declspec(dllexport)
#else
#define JETPANEL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" JETPANEL_EXPORT jetpanel::ImportTable ImportTable;
extern "C" JETPANEL_EXPORT jetpanel::Linkage Linkage;

namespace jetpanel {

inline PanelServices& services() { return *::ImportTable.entries[0].services; }

// Module initialisation and release: nothing to do.
inline void moduleNothing() {}

// Hooks run by the standard routines before they forward to the host. A
// variant overrides only the hooks that differ from the standard bodies.
struct NoHooks {
    static void install() {}
    static void initialize() {}
    static void update() {}
};

// "bound variables": install binds the records with initVar, update
// refreshes them with lookupVar, both in the order given.
template <ModuleVar*... Vars>
struct BoundVariables : NoHooks {
    static void install() { (services().initVar(Vars), ...); }
    static void update() { (services().lookupVar(Vars), ...); }
};

// "one variable bound at install": the gauge's own callbacks refresh it.
// Flag, when given, is a module word that install clears after binding.
template <ModuleVar* Var, u32* Flag = nullptr>
struct BoundAtInstall : NoHooks {
    static void install() {
        services().initVar(Var);
        if constexpr (Flag != nullptr) *Flag = 0;
    }
};

// "variable bound at initialise".
template <ModuleVar* Var>
struct BoundAtInitialize : NoHooks {
    static void initialize() { services().initVar(Var); }
};

// The seven gauge routines. Mouse is the module's MouseRect list, or null for
// a gauge without mouse areas (install then only installs the elements, kill
// only kills them).
template <GaugeHeader* Gauge, MouseRect* Mouse, class Hooks = NoHooks>
struct GaugeRoutines {
    static ElementHeader* root() { return Gauge->elements[0]; }

    static void query() { services().queryElements(root()); }

    static void install(u32 resourceHandle) {
        Hooks::install();
        services().installElements(root(), resourceHandle);
        if constexpr (Mouse != nullptr) {
            // The size is the background's, recorded by the host in the root.
            const StaticElement* background = reinterpret_cast<const StaticElement*>(root());
            services().installMouseRects(Mouse, Gauge, &background->image->size);
            services().registerMouseRects(Mouse, Gauge);
        }
    }

    static void initialize() {
        Hooks::initialize();
        services().initializeElements(root());
    }

    static void update() {
        Hooks::update();
        services().updateElements(root());
    }

    static void generate(u32 phase) { services().generateElements(root(), phase); }

    static void draw() { services().plotElements(root()); }

    static void kill() {
        if constexpr (Mouse != nullptr) services().unregisterMouseRects(Mouse, Gauge);
        services().killElements(root());
    }
};

template <class Routines>
constexpr GaugeHeader makeGaugeHeader(const char* name, ElementHeader* const* elements, u32 defaultWidthMm) {
    return GaugeHeader{kGaugeHeaderVersion,
                       name,
                       elements,
                       entry<&Routines::query>,
                       entry<&Routines::install>,
                       entry<&Routines::initialize>,
                       entry<&Routines::update>,
                       entry<&Routines::generate>,
                       entry<&Routines::draw>,
                       entry<&Routines::kill>,
                       0,
                       defaultWidthMm,
                       {}};
}

}  // namespace jetpanel

// The module's two exports: the host writes its services into ImportTable and
// finds the gauge through Linkage.
#define JETPANEL_MODULE(gaugeHeader)                                                                  \
    extern "C" {                                                                                      \
    JETPANEL_EXPORT constinit jetpanel::ImportTable ImportTable = {                                   \
        {{jetpanel::kImportTableId, nullptr}, {0, nullptr}}};                                         \
    JETPANEL_EXPORT constinit jetpanel::Linkage Linkage = {jetpanel::kModuleId,                       \
                                                           jetpanel::entry<&jetpanel::moduleNothing>, \
                                                           jetpanel::entry<&jetpanel::moduleNothing>, \
                                                           0,                                         \
                                                           0,                                         \
                                                           0,                                         \
                                                           {&(gaugeHeader), nullptr}};                \
    }
