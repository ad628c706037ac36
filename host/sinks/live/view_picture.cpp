#include "host/sinks/live/view_picture.h"

#include <algorithm>
#include <cmath>

namespace panelhost {

ViewPicture viewPicture(const ViewLayout& layout, double scale) {
    ViewPicture out;
    // Whole pixels: a gauge's pixels from where the panel's picture has
    // them, the same size in the view's.
    auto px = [&](double v) { return int(std::lround(v * scale)); };
    Pixels& p = out.pixels;
    p.width = std::max(1, int(std::ceil(layout.width * scale)));
    p.height = std::max(1, int(std::ceil(layout.height * scale)));
    p.data.assign(size_t(p.width) * p.height, 0);
    for (const ViewPiece& v : layout.pieces) {
        // From (fx, fy) in the panel's picture to (tx, ty) in the view's,
        // fw x fh pixels.
        int fx = px(v.from.x), fy = px(v.from.y);
        int fw = px(v.from.x + v.from.width) - fx, fh = px(v.from.y + v.from.height) - fy;
        int tx = px(v.to.x), ty = px(v.to.y);
        // Cut to the view's picture (the source is cut as it is read).
        const int dx = std::max(0, -tx), dy = std::max(0, -ty);
        fx += dx, tx += dx, fw -= dx, fy += dy, ty += dy, fh -= dy;
        fw = std::min(fw, p.width - tx), fh = std::min(fh, p.height - ty);
        if (fx < 0) tx -= fx, fw += fx, fx = 0;
        if (fy < 0) ty -= fy, fh += fy, fy = 0;
        if (fw > 0 && fh > 0)
            out.pieces.emplace_back(PixelBox{fx, fy, fx + fw, fy + fh}, PixelBox{tx, ty, tx + fw, ty + fh});
    }
    return out;
}

std::vector<PixelBox> composeView(ViewPicture& view, const PixelView& now, const std::vector<PixelBox>& changed) {
    std::vector<PixelBox> mapped;
    Pixels& c = view.pixels;
    for (const auto& [from, to] : view.pieces)
        for (const PixelBox& r : changed) {
            const int x0 = std::max(r.x0, from.x0), y0 = std::max(r.y0, from.y0);
            const int x1 = std::min({r.x1, from.x1, now.width});
            const int y1 = std::min({r.y1, from.y1, now.height});
            if (x1 <= x0 || y1 <= y0) continue;
            const PixelBox d{to.x0 + x0 - from.x0, to.y0 + y0 - from.y0, to.x0 + x1 - from.x0, to.y0 + y1 - from.y0};
            for (int y = 0; y < d.height(); ++y)
                std::copy_n(now.row(y0 + y) + x0, d.width(), &c.data[size_t(d.y0 + y) * c.width + d.x0]);
            mapped.push_back(d);
        }
    return mapped;
}

}  // namespace panelhost
