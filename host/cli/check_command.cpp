#include "host/cli/check_command.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "host/core/picture.h"
#include "host/core/text.h"
#include "host/panel/panel.h"
#include "host/render/render.h"

namespace panelhost {

namespace {

using Level = PanelNote::Level;

const char* levelName(Level l) {
    switch (l) {
        case Level::Note:
            return "note";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "error";
}

// A fault thrown as "FILE: line N: why" (or "FILE: why") as a note of its line.
PanelNote fault(const std::string& file, const std::string& message) {
    PanelNote n{Level::Error, 0, message};
    const std::string head = file + ": line ";
    if (message.rfind(head, 0) == 0) {
        const size_t colon = message.find(": ", head.size());
        if (colon != std::string::npos) {
            n.line = std::atoi(message.substr(head.size(), colon - head.size()).c_str());
            n.text = message.substr(colon + 2);
        }
    } else if (message.rfind(file + ": ", 0) == 0) {
        n.text = message.substr(file.size() + 2);
    }
    return n;
}

std::string boxText(const PanelBox& b) {
    const auto i = [](double v) { return std::to_string(std::lround(v)); };
    return i(b.width) + " x " + i(b.height) + " at " + i(b.x) + ", " + i(b.y);
}

// The background bitmap of a window of width x height units.
void checkBitmap(const std::string& path, int line, int width, int height, std::vector<PanelNote>& notes) {
    if (path.empty()) return;
    std::string why;
    const auto size = pictureSize(path, why);
    if (!size) {
        notes.push_back({Level::Error, line, why});
        return;
    }
    try {
        loadBackground(path);  // every form the renderer refuses
    } catch (const HostError& e) {
        notes.push_back({Level::Error, line, e.what()});
        return;
    }
    if (size->width == width && size->height == height) return;
    const std::string name = quote(std::filesystem::path(path).filename().string());
    const std::string sizes = "bitmap " + name + " is " + std::to_string(size->width) + " x " +
                              std::to_string(size->height) + " pixels and the window " + std::to_string(width) + " x " +
                              std::to_string(height) + " units";
    const double aspect = double(size->width) / size->height, units = double(width) / height;
    if (std::abs(aspect / units - 1) > 0.01)
        notes.push_back({Level::Warning, line, sizes + ": it is stretched out of shape"});
    else
        notes.push_back({Level::Note, line, sizes + ": it is scaled to fit"});
}

}  // namespace

int checkPanel(const CheckOptions& o, std::ostream& out) {
    std::vector<PanelNote> notes;
    const auto print = [&] {
        std::stable_sort(notes.begin(), notes.end(),
                         [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
        int errors = 0;
        for (const PanelNote& n : notes) {
            out << escapedName(o.panel) << ":" << (n.line ? std::to_string(n.line) + ":" : "") << " "
                << levelName(n.level) << ": " << n.text << "\n";
            errors += n.level == Level::Error || (o.strict && n.level == Level::Warning);
        }
        return errors ? 1 : 0;
    };
    PanelLayout layout;
    try {
        layout = loadPanel(o.panel);
    } catch (const HostError& e) {
        notes.push_back(fault(o.panel, e.what()));
        return print();
    }
    Aircraft aircraft;
    std::unique_ptr<Panel> panel;
    try {
        panel = std::make_unique<Panel>(layout, aircraft, o.modules);
    } catch (const HostError& e) {
        notes = layout.notes;
        notes.push_back(fault(o.panel, e.what()));
        return print();
    }
    notes = panel->notes();
    const PanelLayout& l = panel->layout();
    checkBitmap(l.background, l.backgroundLine, l.width, l.height, notes);
    for (const PanelWindow& w : l.windows) checkBitmap(w.background, w.backgroundLine, w.width, w.height, notes);
    for (size_t i = 0; i < panel->size(); ++i) {
        const PanelGauge& g = l.gauges[i];
        const PanelBox b = panel->gaugeBox(i), w = panel->windowBox(g.window);
        const std::string label = quote(g.module + "!" + g.name);
        if (b.x < w.x || b.y < w.y || b.x + b.width > w.x + w.width + 1e-9 || b.y + b.height > w.y + w.height + 1e-9)
            notes.push_back({Level::Warning, g.line,
                             label + " (" + boxText({b.x - w.x, b.y - w.y, b.width, b.height}) +
                                 ") reaches outside its window (" + std::to_string(std::lround(w.width)) + " x " +
                                 std::to_string(std::lround(w.height)) + "): it is cut off"});
        for (size_t k = 0; k < i; ++k) {
            if (l.gauges[k].window != g.window) continue;
            const PanelBox c = panel->gaugeBox(k);
            const double dx = std::min(b.x + b.width, c.x + c.width) - std::max(b.x, c.x);
            const double dy = std::min(b.y + b.height, c.y + c.height) - std::max(b.y, c.y);
            if (dx >= 1 && dy >= 1)
                notes.push_back({Level::Warning, g.line,
                                 label + " overlaps " + quote(l.gauges[k].module + "!" + l.gauges[k].name) + " (line " +
                                     std::to_string(l.gauges[k].line) + ") by " + std::to_string(std::lround(dx)) +
                                     " x " + std::to_string(std::lround(dy)) +
                                     "; the later line is drawn over the earlier"});
        }
    }
    return print();
}

}  // namespace panelhost
