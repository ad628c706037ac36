// Panels: several gauges laid out on one canvas, read from a panel file.
//
//   [panel]
//   size = 1200, 500         # panel pixels
//   colour = 0x303438        # 0xRRGGBB behind the gauges
//   modules = ../build/modules   # relative to the panel file's folder
//   [gauge]
//   module = Vemo.OILP       # a file name in the module folder, without .so
//   name = vemo.oilp         # must be the module's gauge name
//   position = 20, 20        # top-left, panel pixels
//   width = 178              # panel pixels; the height keeps the aspect
//   set = TOK_OIL_PRESSURE=12000   # repeatable
//   select = 4               # the highlight selection
//
// host/RENDERING.md has the whole format.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/render.h"

namespace panelhost {

// One variable to set before the gauge runs.
struct Setting {
    std::uint32_t token;
    Value value;
};

// Parses TOKEN=VALUE as probe's set does; throws std::invalid_argument with
// the reason.
Setting parseSetting(const std::string& text);

struct PanelGauge {
    int line = 0;  // of its [gauge] header
    std::string module;
    int moduleLine = 0;
    std::string name;
    int nameLine = 0;
    int x = 0, y = 0;
    int positionLine = 0;  // 0: not given
    std::optional<int> width;  // none: the background's own width
    std::vector<Setting> settings;
    std::int32_t selection = 0;
};

struct PanelLayout {
    std::string file;     // as named, for messages
    std::string modules;  // the module folder, resolved against the file's folder
    int width = 0, height = 0;
    std::uint32_t colour = 0x000000;  // 0xRRGGBB
    std::vector<PanelGauge> gauges;
};

// Reads a panel file. Throws HostError "FILE: line N: why" for a fault.
PanelLayout parsePanel(std::istream& in, const std::string& file);
PanelLayout loadPanel(const std::string& file);

// The module file a plain module name stands for in folder; throws
// std::invalid_argument for a name that is not a plain file name.
std::string moduleFile(const std::string& folder, const std::string& name);

// A panel's gauges loaded, installed, set, initialised and updated once.
class Panel {
public:
    // modules, when not empty, replaces the layout's module folder.
    explicit Panel(PanelLayout layout, const std::string& modules = "");
    ~Panel();

    const PanelLayout& layout() const { return layout_; }
    size_t size() const { return gauges_.size(); }
    Host& host(size_t i) { return *gauges_[i].host; }

    // The panel colour, then every gauge in file order, at scale.
    Surface render(double scale = 1.0) const;

private:
    struct Loaded {
        std::unique_ptr<Host> host;
        std::unique_ptr<Renderer> renderer;
        double zoom;  // panel pixels per gauge pixel
    };
    PanelLayout layout_;
    std::vector<Loaded> gauges_;
};

}  // namespace panelhost
