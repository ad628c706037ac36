/*
 * Checks a panel file in stages and prints what it finds, followed by a summary. Loading the
 * layout and then building the panel can each end the check early with the fault that stopped it,
 * since the later stages need a built panel. Those stages all append to one list of notes: input
 * bindings, covering windows, background bitmaps, then each gauge against its window and the
 * gauges before it. The exit status is computed from that list as it is printed.
 */
#include "host/cli/check_command.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "base/error.h"
#include "host/core/picture.h"
#include "host/core/text.h"
#include "host/panel/panel.h"
#include "host/render/render.h"
#include "host/sources/input_bindings.h"

namespace panelhost {

namespace {

using Level = PanelNote::Level;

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

std::string counted(size_t n, const std::string& what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// Whether box a lies wholly inside box b.
bool inside(const PanelBox& a, const PanelBox& b) {
    // The 1e-9 on the far edges absorbs rounding in the sums, so a box that ends exactly on b's
    // edge still counts as inside. Equal boxes are inside each other.
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width + 1e-9 && a.y + a.height <= b.y + b.height + 1e-9;
}

// A window shown at the start that covers gauges of the panel itself
// completely: they are neither seen nor clicked while it is shown.
void checkCovering(const Panel& panel, std::vector<PanelNote>& notes) {
    const PanelLayout& l = panel.layout();
    for (const PanelWindow& w : l.windows) {
        if (!w.visible) continue;
        const PanelBox box = panel.windowBox(w.id);
        std::vector<std::string> covered;
        size_t onPanel = 0;
        for (size_t i = 0; i < panel.size(); ++i) {
            if (l.gauges[i].window != 0) continue;
            ++onPanel;
            if (inside(panel.gaugeBox(i), box)) covered.push_back(quote(l.gauges[i].module + "!" + l.gauges[i].name));
        }
        if (covered.empty()) continue;
        std::string which;
        // A panel's only gauge is named rather than called "all 1 gauges". Otherwise at most three
        // names are given: five covered out of eight read as the first three "and 2 more".
        if (covered.size() == onPanel && onPanel > 1) {
            which = "all " + std::to_string(onPanel) + " gauges of the panel";
        } else {
            for (size_t k = 0; k < covered.size() && k < 3; ++k) which += (k ? ", " : "") + covered[k];
            if (covered.size() > 3) which += " and " + std::to_string(covered.size() - 3) + " more";
        }
        notes.push_back({Level::Warning, w.line,
                         "the window (" + boxText(box) + ") is shown at the start and covers " + which +
                             " completely: they are neither seen nor clicked while it is shown"});
    }
}

// What decoding each bitmap file gave: nothing, or the renderer's fault.
// A file many windows share is decoded once.
using Decoded = std::map<std::string, std::string>;

// The background bitmap of a window of width x height units.
void checkBitmap(const std::string& path, int line, int width, int height, std::vector<PanelNote>& notes,
                 Decoded& decoded) {
    if (path.empty()) return;
    std::string why;
    const auto size = pictureSize(path, why);
    if (!size) {
        notes.push_back({Level::Error, line, why});
        return;
    }
    // The map holds the fault's text, empty when decoding worked, so a bad file shared by several
    // windows is still reported at each window's own line.
    auto done = decoded.find(path);
    if (done == decoded.end()) {
        std::string fault;
        try {
            // The result is dropped: only whether the call throws matters here.
            loadBackground(path);  // every form the renderer refuses
        } catch (const HostError& e) {
            fault = e.what();
        }
        done = decoded.emplace(path, fault).first;
    }
    if (!done->second.empty()) {
        notes.push_back({Level::Error, line, done->second});
        return;
    }
    if (size->width == width && size->height == height) return;
    const std::string name = quote(std::filesystem::path(path).filename().string());
    const std::string sizes = "bitmap " + name + " is " + std::to_string(size->width) + " x " +
                              std::to_string(size->height) + " pixels and the window " + std::to_string(width) + " x " +
                              std::to_string(height) + " units";
    // The casts keep the divisions from truncating. An 800 x 600 bitmap in a 400 x 300 window has
    // the same ratio, 1.333, and gives a note; in a 400 x 310 window 1.333 / 1.290 is 1.033, past
    // the 1 percent allowed, and gives a warning.
    const double aspect = double(size->width) / size->height, units = double(width) / height;
    if (std::abs(aspect / units - 1) > 0.01)
        notes.push_back({Level::Warning, line, sizes + ": it is stretched out of shape"});
    else
        notes.push_back({Level::Note, line, sizes + ": it is scaled to fit"});
}

}  // namespace

int checkPanel(const CheckOptions& o, std::ostream& out) {
    std::vector<PanelNote> notes;
    std::string checked;  // what was read, for the summary
    // Captures by reference, so each return reports the notes as they stand at that moment. On the
    // early returns checked is still empty and the summary leaves that part out.
    const auto print = [&] {
        // The stable sort keeps notes of the same line in the order the stages found them.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
        size_t levels[3] = {0, 0, 0};
        for (const PanelNote& n : notes) {
            out << noteLine(o.panel, n) << "\n";
            // The level's value is the index, so a Level added to the enum needs a larger array
            // here.
            ++levels[int(n.level)];
        }
        out << escapedName(o.panel) << ": " << (checked.empty() ? "" : "checked " + checked + ": ")
            << counted(levels[int(Level::Error)], "error") << ", " << counted(levels[int(Level::Warning)], "warning")
            << ", " << counted(levels[int(Level::Note)], "note") << "\n";
        return levels[int(Level::Error)] || (o.strict && levels[int(Level::Warning)]) ? 1 : 0;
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
        // There is no panel to ask for its notes, so those already in the layout are taken before
        // the fault is added.
        notes = layout.notes;
        notes.push_back(fault(o.panel, e.what()));
        return print();
    }
    // This assignment replaces the list, so it has to come before the stages that append to it.
    notes = panel->notes();
    const PanelLayout& l = panel->layout();
    // The panel itself counts as a window: a file that declares two windows is summed up as three.
    checked = counted(panel->size(), "gauge") + " in " + counted(l.windows.size() + 1, "window");
    if (!l.views.empty()) checked += ", " + counted(l.views.size(), "view");
    if (!l.inputs.empty()) {
        // The reader run uses: a line it would leave out is an error here.
        const BoundInputs bound =
            bindPanelInputs(*panel, [&](const std::string& line) { notes.push_back(fault(o.panel, line)); });
        checked += ", " + counted(bound.count, "binding");
    }
    checkCovering(*panel, notes);
    Decoded decoded;
    checkBitmap(l.background, l.backgroundLine, l.width, l.height, notes, decoded);
    for (const PanelWindow& w : l.windows)
        checkBitmap(w.background, w.backgroundLine, w.width, w.height, notes, decoded);
    for (size_t i = 0; i < panel->size(); ++i) {
        const PanelGauge& g = l.gauges[i];
        // Both boxes are in the same coordinates and can be compared directly. The messages
        // subtract the window's corner, so the position they print is relative to the window.
        const PanelBox b = panel->gaugeBox(i), w = panel->windowBox(g.window);
        const std::string label = quote(g.module + "!" + g.name);
        // Touching edges count as apart: in a window 200 wide, a gauge that starts at 200 shows
        // nothing.
        const bool apart =
            b.x >= w.x + w.width || b.y >= w.y + w.height || b.x + b.width <= w.x || b.y + b.height <= w.y;
        if (apart)
            notes.push_back({Level::Warning, g.line,
                             label + " (" + boxText({b.x - w.x, b.y - w.y, b.width, b.height}) +
                                 ") lies wholly outside its window (" + std::to_string(std::lround(w.width)) + " x " +
                                 std::to_string(std::lround(w.height)) + "): it is not drawn at all"});
        else if (!inside(b, w))
            notes.push_back({Level::Warning, g.line,
                             label + " (" + boxText({b.x - w.x, b.y - w.y, b.width, b.height}) +
                                 ") reaches outside its window (" + std::to_string(std::lround(w.width)) + " x " +
                                 std::to_string(std::lround(w.height)) + "): it is cut off"});
        // Looking only at earlier gauges reports each overlapping pair once, at the line of the
        // later one.
        for (size_t k = 0; k < i; ++k) {
            if (l.gauges[k].window != g.window) continue;
            const PanelBox c = panel->gaugeBox(k);
            // The overlap is the nearer far edge less the farther near edge, and is negative
            // across a gap. Gauges spanning 0 to 100 and 90 to 190 give 100 - 90 = 10.
            const double dx = std::min(b.x + b.width, c.x + c.width) - std::max(b.x, c.x);
            const double dy = std::min(b.y + b.height, c.y + c.height) - std::max(b.y, c.y);
            // Both directions must overlap by at least one unit, so neighbours that merely touch,
            // or share a sliver from fractional sizes, are not reported.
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
