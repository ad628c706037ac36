/*
 * Draws either a whole panel or a single gauge into an image and writes it as a PNG. Both branches
 * refuse an output path that is also an input before they draw, then bring the gauges to an
 * updated state and render. Only the image outlives the branch.
 */
#include "host/cli/render_command.h"

#include <iostream>

#include "base/files.h"
#include "host/core/lines.h"
#include "host/panel/panel.h"
#include "host/render/render.h"

namespace panelhost {

int render(const RenderOptions& o) {
    // Runs last, after every image and font below is gone.
    struct Release {
        ~Release() { releaseRenderCaches(); }
    } release;
    checkScale(o.scale);
    Surface image;
    if (!o.panel.empty()) {
        Aircraft aircraft;
        setColdStart(aircraft.variables());
        Panel panel(loadPanel(o.panel), aircraft, o.modules, logLine, o.skipMissing);
        std::vector<std::pair<std::string, std::string>> inputs = panel.inputFiles();
        inputs.push_back({o.panel, "the panel file"});
        refuseInputs(o.out, inputs);
        aircraft.update();
        panel.update();
        PanelRenderer renderer(panel);
        image = renderer.render(o.scale);
    } else {
        refuseInputs(o.out, {{o.module, "the module file"}});
        LoadedGauge host(o.module);
        // Settings go in before install, so the variables already hold them when the gauge's first
        // routine runs.
        for (const std::string& s : o.settings) {
            try {
                const Setting setting = parseSetting(s);
                host.variables().setRaw(setting.token, setting.value);
            } catch (const std::invalid_argument& e) {
                throw HostError("--set " + s + ": " + e.what());
            }
        }
        host.install();
        host.initialize();
        host.update();
        host.select(o.selection);
        {
            // Scoped so that the renderer is gone before kill ends the gauge it draws from.
            Renderer renderer(host);
            image = renderer.render(o.scale);
        }
        host.kill();
    }
    writePng(image.get(), o.out);
    return 0;
}

}  // namespace panelhost
