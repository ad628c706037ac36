// A view's own layout: the part of the panel a screen shows alone. A box or
// a window is shown as it is; a view of gauges is laid out from just those
// gauges (host/panel/view_layout.cpp says how).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/panel/panel.h"

namespace panelhost {

// One piece of a view's picture: the panel's pixels in from, shown at to.
struct ViewPiece {
    int gauge = -1;            // the gauge it shows; -1 for a box or a window
    std::uint32_t window = 0;  // the window it lies in (0: the panel itself)
    PanelBox from, to;         // to: in the view, from its top-left; the same size
};

struct ViewLayout {
    double width = 0, height = 0;
    std::vector<ViewPiece> pieces;  // not overlapping in the view
};

// Nothing when none of a gauges view's gauges is on the panel.
std::optional<ViewLayout> layoutView(const Panel& panel, const PanelView& view);

}  // namespace panelhost
