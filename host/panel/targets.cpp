// Where a click on the panel lands: one ordered list of targets, which
// Panel::click walks and which the live page is sent, so that the cursor,
// the help text and the click always agree.
#include <algorithm>
#include <cmath>

#include "host/panel/panel.h"

namespace panelhost {

namespace {

// a cut to b; empty when they do not meet.
PanelBox cut(const PanelBox& a, const PanelBox& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

}  // namespace

PanelBox Panel::areaBox(size_t i, size_t k) const {
    const PanelBox g = gaugeBox(i);
    const MouseArea& m = gauges_[i].host->mouseAreas().at(k);
    if (m.depth == 0 && m.isParent()) return g;  // the outer parent covers the whole gauge
    const double z = gauges_[i].zoom, zy = gauges_[i].zoomY;
    return {g.x + m.x * z, g.y + m.y * zy, m.width * z, m.height * zy};
}

std::vector<PanelTarget> Panel::targets() const {
    std::vector<PanelTarget> out;
    // Area a of gauge i cut to its background and its window, as a target.
    auto add = [&](size_t i, int x, int y, int w, int h, int area, std::uint32_t help, int cursor) {
        const Bitmap& bg = gauges_[i].host->background();
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + w, bg.width), y1 = std::min(y + h, bg.height);
        if (x1 <= x0 || y1 <= y0) return;
        const PanelBox g = gaugeBox(i);
        const double z = gauges_[i].zoom, zy = gauges_[i].zoomY;
        const std::uint32_t window = layout_.gauges[i].window;
        const PanelBox box = cut({g.x + x0 * z, g.y + y0 * zy, (x1 - x0) * z, (y1 - y0) * zy}, windowBox(window));
        if (box.width <= 0 || box.height <= 0) return;
        out.push_back({box, x0, y0, x1 - x0, y1 - y0, window, int(i), area, help, cursor});
    };
    // The help of a click whose innermost enclosing parent is p.
    auto helpFrom = [&](const std::vector<MouseArea>& areas, int p) -> std::uint32_t {
        for (; p >= 0; p = areas[size_t(p)].parent)
            if (areas[size_t(p)].rect->help) return areas[size_t(p)].rect->help;
        return 0;
    };
    // A child area anywhere beats a gauge's plain box.
    for (size_t i : topmost_) {
        const LoadedGauge& h = *gauges_[i].host;
        if (!h.mouseRegistered()) continue;
        const auto& areas = h.mouseAreas();
        for (size_t k = 0; k < areas.size(); ++k) {
            const MouseArea& a = areas[k];
            if (a.isParent()) continue;
            add(i, a.x, a.y, a.width, a.height, int(k), helpFrom(areas, a.parent), int(a.rect->cursor));
        }
    }
    for (size_t i : topmost_) {
        const LoadedGauge& h = *gauges_[i].host;
        const Bitmap& bg = h.background();
        if (h.mouseRegistered()) {
            const auto& areas = h.mouseAreas();
            std::vector<size_t> parents;
            for (size_t k = 0; k < areas.size(); ++k)
                if (areas[k].isParent()) parents.push_back(k);
            // The innermost parent names the help; the first in list order
            // of those as deep.
            std::stable_sort(parents.begin(), parents.end(),
                             [&](size_t a, size_t b) { return areas[a].depth > areas[b].depth; });
            for (size_t k : parents)
                add(i, areas[k].x, areas[k].y, areas[k].width, areas[k].height, -1, helpFrom(areas, int(k)), 0);
        }
        add(i, 0, 0, bg.width, bg.height, -1, 0, 0);
    }
    return out;
}

std::optional<PanelTarget> Panel::targetAt(double x, double y) const {
    for (const PanelTarget& t : targets()) {
        if (!windowVisible(t.window) || !windowBox(t.window).contains(x, y)) continue;
        const PanelBox b = gaugeBox(size_t(t.gauge));
        const Loaded& g = gauges_[size_t(t.gauge)];
        const double gx = std::floor((x - b.x) / g.zoom), gy = std::floor((y - b.y) / g.zoomY);
        if (gx >= t.x && gy >= t.y && gx < t.x + t.w && gy < t.y + t.h) return t;
    }
    return std::nullopt;
}

}  // namespace panelhost
