// panelhost render: one gauge after install, initialize and update, or a
// whole panel, drawn to a PNG file. Built where cairo is (PANELHOST_RENDER
// is 1); main refuses the subcommand in a build without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

struct RenderOptions {
    std::string module, panel, modules, out;
    std::vector<std::string> settings;
    std::int32_t selection = 0;
    double scale = 1.0;
    bool skipMissing = false;
};

// Throws HostError for every fault; releases the renderer's caches at the end.
int render(const RenderOptions& o);

}  // namespace panelhost
