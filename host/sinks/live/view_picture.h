// A view's own picture, put together from the panel's: each piece of the
// view (host/panel/view_layout.h) in whole pixels at a scale, and the
// panel's changed rectangles copied into it. The live server's view
// streams and the window's view windows both show views this way.
#pragma once

#include <utility>
#include <vector>

#include "host/panel/view_layout.h"
#include "host/sinks/live/png.h"

namespace panelhost {

struct ViewPicture {
    Pixels pixels;                                      // the view's picture
    std::vector<std::pair<PixelBox, PixelBox>> pieces;  // the panel picture's pixels (first) shown at (second)
};

// The view at scale, its picture cleared.
ViewPicture viewPicture(const ViewLayout& layout, double scale);

// Copies the pieces of the panel picture's changed rectangles into the
// view's picture; returns where the view's picture changed.
std::vector<PixelBox> composeView(ViewPicture& view, const PixelView& panel, const std::vector<PixelBox>& changed);

}  // namespace panelhost
