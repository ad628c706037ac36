// A view of gauges shows its gauges alone, closed up: each gauge moves up
// as far as the space that others left allows, then left, keeping its
// place among the view's own gauges (which is above, below, beside which)
// and every gap between them. Moving left, a gauge keeps in line with those
// beside it before or after moving up. A gauge below another that overlaps it
// sideways moves no further than that one; the topmost of each such column
// reaches the view's top edge. The sizes stay as on the panel, so the view
// needs no scale of its own.
#include "host/panel/view_layout.h"

#include <algorithm>
#include <numeric>

namespace panelhost {

namespace {

bool overlap(double a, double aw, double b, double bw) { return a < b + bw && b < a + aw; }

// Closes up one axis: pos[i] along it, and cross (and was, where they were
// before the other axis closed up) and crossSize the other axis: two gauges
// in line on either stay in order with their gap. Returns each gauge's new
// position from 0.
std::vector<double> closeUp(const std::vector<double>& pos, const std::vector<double>& cross,
                            const std::vector<double>& was, const std::vector<double>& crossSize) {
    const size_t n = pos.size();
    const double first = *std::min_element(pos.begin(), pos.end());
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pos[a] < pos[b]; });
    std::vector<double> shift(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const size_t g = order[k];
        shift[g] = pos[g] - first;
        for (size_t j = 0; j < k; ++j) {
            const size_t p = order[j];
            if (overlap(cross[p], crossSize[p], cross[g], crossSize[g]) ||
                overlap(was[p], crossSize[p], was[g], crossSize[g]))
                shift[g] = std::min(shift[g], shift[p]);
        }
    }
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = pos[i] - first - shift[i];
    return out;
}

}  // namespace

std::optional<ViewLayout> layoutView(const Panel& panel, const PanelView& view) {
    ViewLayout v;
    if (view.kind != PanelView::Kind::Gauges) {
        const std::optional<PanelBox> box = panel.viewBox(view);
        if (!box) return std::nullopt;
        v.width = box->width, v.height = box->height;
        v.pieces.push_back(
            {-1, view.kind == PanelView::Kind::Window ? view.window : 0, *box, {0, 0, box->width, box->height}});
        return v;
    }
    std::vector<size_t> gauges;
    for (size_t i = 0; i < panel.size(); ++i) {
        const PanelGauge& g = panel.layout().gauges[i];
        if (std::find_if(view.gauges.begin(), view.gauges.end(),
                         [&](const std::string& n) { return n == g.module || n == g.name; }) != view.gauges.end())
            gauges.push_back(i);
    }
    if (gauges.empty()) return std::nullopt;
    std::vector<double> x, y, w, h;
    for (size_t i : gauges) {
        const PanelBox b = panel.gaugeBox(i);
        x.push_back(b.x), y.push_back(b.y), w.push_back(b.width), h.push_back(b.height);
    }
    const std::vector<double> ny = closeUp(y, x, x, w);
    const std::vector<double> nx = closeUp(x, ny, y, h);
    for (size_t k = 0; k < gauges.size(); ++k) {
        const size_t i = gauges[k];
        v.pieces.push_back({int(i), panel.layout().gauges[i].window, panel.gaugeBox(i), {nx[k], ny[k], w[k], h[k]}});
        v.width = std::max(v.width, nx[k] + w[k]);
        v.height = std::max(v.height, ny[k] + h[k]);
    }
    return v;
}

}  // namespace panelhost
