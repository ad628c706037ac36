#include "host/render/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/render/density.h"
#include "host/render/gauge_renderer.h"
#include "host/render/placement.h"

namespace panelhost {

using namespace jetpanel;

DamageGrid::DamageGrid(int width, int height)
    : width_(width),
      height_(height),
      columns_((width + kTile - 1) / kTile),
      rows_((height + kTile - 1) / kTile),
      tiles_(size_t(columns_) * size_t(rows_), 0) {}

bool DamageGrid::clampToFrame(PixelBox& b) const {
    b = {std::clamp(b.x0, 0, width_), std::clamp(b.y0, 0, height_), std::clamp(b.x1, 0, width_),
         std::clamp(b.y1, 0, height_)};
    return !b.empty();
}

void DamageGrid::mark(const PixelBox& b) {
    for (int ty = b.y0 / kTile; ty <= (b.y1 - 1) / kTile; ++ty)
        std::memset(&tiles_[size_t(ty) * size_t(columns_) + size_t(b.x0 / kTile)], 1,
                    size_t((b.x1 - 1) / kTile - b.x0 / kTile + 1));
}

bool DamageGrid::add(const PixelBox& box) {
    PixelBox b = box;
    if (!clampToFrame(b)) return false;
    any_ = true;
    mark(b);
    return true;
}

void DamageGrid::addWhole(const std::vector<PixelBox>& whole) {
    for (bool grew = true; grew;) {
        grew = false;
        for (PixelBox b : whole) {
            if (!clampToFrame(b)) continue;
            bool meets = false, covered = true;
            for (int ty = b.y0 / kTile; ty <= (b.y1 - 1) / kTile; ++ty)
                for (int tx = b.x0 / kTile; tx <= (b.x1 - 1) / kTile; ++tx) {
                    const bool on = tiles_[size_t(ty) * size_t(columns_) + size_t(tx)];
                    meets = meets || on;
                    covered = covered && on;
                }
            if (!meets || covered) continue;
            grew = true;
            mark(b);
        }
    }
}

std::vector<PixelBox> DamageGrid::runs() const {
    std::vector<PixelBox> runs;
    for (int ty = 0; ty < rows_ && any_; ++ty)
        for (int tx = 0; tx < columns_;) {
            if (!tiles_[size_t(ty) * size_t(columns_) + size_t(tx)]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < columns_ && tiles_[size_t(ty) * size_t(columns_) + size_t(end)]) ++end;
            const PixelBox run{tx * kTile, ty * kTile, std::min(width_, end * kTile),
                               std::min(height_, (ty + 1) * kTile)};
            // The same run a row of tiles up grows down instead: fewer
            // rectangles for cairo's clip and for the sinks.
            const auto above = std::find_if(runs.rbegin(), runs.rend(), [&](const PixelBox& r) {
                return r.y1 == run.y0 && r.x0 == run.x0 && r.x1 == run.x1;
            });
            if (above != runs.rend() && above->y1 == run.y0)
                above->y1 = run.y1;
            else
                runs.push_back(run);
            tx = end;
        }
    return runs;
}

bool Renderer::takeChanges(const cairo_matrix_t& ctm, std::vector<PixelBox>& damage) {
    useDensityFor(ctm);
    const std::vector<std::uint64_t> before = lastKey_;
    const std::vector<size_t> beforeStart = lastKeyStart_;
    if (!takeChanges() && extentsCtm_ && sameMatrix(*extentsCtm_, ctm)) return false;
    const size_t n = host_.nodes().size();
    const bool fresh = !extentsCtm_ || !sameMatrix(*extentsCtm_, ctm) || beforeStart.size() != n + 1;
    extentsCtm_ = ctm;
    extents_.resize(n);
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
        if (!fresh && std::equal(before.begin() + beforeStart[i], before.begin() + beforeStart[i + 1],
                                 key_.begin() + keyStart_[i], key_.begin() + keyStart_[i + 1]))
            continue;
        changed = true;
        damage.insert(damage.end(), extents_[i].begin(), extents_[i].end());
        extents_[i].clear();
        extents(i, ctm, extents_[i]);
        damage.insert(damage.end(), extents_[i].begin(), extents_[i].end());
    }
    return changed;
}

void Renderer::wholeExtents(const cairo_matrix_t& ctm, std::vector<PixelBox>& out) {
    useDensityFor(ctm);
    if (sampledTurns(ctm)) return;
    const auto& nodes = host_.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ElementHeader* e = nodes[i].element;
        if (!drawn(i) || !(e->kind == kNeedle || e->kind == kSprite)) continue;
        const ElementState& s = host_.state(i);
        cairo_surface_t* bitmap = image(e->bitmap, e->imageFlags & kImageTransparent);
        const double bw = logicalWidth(bitmap), bh = logicalHeight(bitmap);
        const cairo_matrix_t m = e->kind == kNeedle
                                     ? needlePlacement(*e, s.angle)
                                     : cardPlacement(*reinterpret_cast<const SpriteElement*>(e), s, bw, bh);
        cairo_matrix_t d;
        cairo_matrix_multiply(&d, &m, &ctm);
        const auto [x0, y0, x1, y1] = boundsThrough(d, 0, 0, bw, bh);
        const double reach = std::max(2.0, 2 / std::min(ctm.xx, ctm.yy));
        out.push_back(
            {int(std::clamp(std::floor(x0 - reach), -1e9, 1e9)), int(std::clamp(std::floor(y0 - reach), -1e9, 1e9)),
             int(std::clamp(std::ceil(x1 + reach), -1e9, 1e9)), int(std::clamp(std::ceil(y1 + reach), -1e9, 1e9))});
    }
}

void Renderer::extents(size_t i, const cairo_matrix_t& ctm, std::vector<PixelBox>& out) {
    if (!drawn(i)) return;
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    const bool transparent = e->imageFlags & kImageTransparent;
    const double px = e->position.x, py = e->position.y;
    // The gauge's box in device pixels: nothing is drawn outside it.
    const double gx0 = ctm.x0, gy0 = ctm.y0, gx1 = ctm.x0 + width_ * ctm.xx, gy1 = ctm.y0 + height_ * ctm.yy;
    // A box in the gauge's frame through placement m, rounded out by the
    // filter's reach.
    const auto add = [&](double x0, double y0, double x1, double y1, const cairo_matrix_t& m) {
        cairo_matrix_t d;
        cairo_matrix_multiply(&d, &m, &ctm);
        auto [dx0, dy0, dx1, dy1] = boundsThrough(d, x0, y0, x1, y1);
        const double reach = std::max(1.0, std::max(ctm.xx, ctm.yy)) + 1;
        dx0 = std::max(std::floor(dx0 - reach), std::floor(gx0) - 1);
        dy0 = std::max(std::floor(dy0 - reach), std::floor(gy0) - 1);
        dx1 = std::min(std::ceil(dx1 + reach), std::ceil(gx1) + 1);
        dy1 = std::min(std::ceil(dy1 + reach), std::ceil(gy1) + 1);
        if (!(dx1 > dx0 && dy1 > dy0)) return;
        const auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
        out.push_back({clampInt(dx0), clampInt(dy0), clampInt(dx1), clampInt(dy1)});
    };
    // Only where an image has ink (its boxes in its own pixels).
    const auto inked = [&](cairo_surface_t* image, const cairo_matrix_t& m) {
        const double k = densityOf(image);
        for (const PixelBox& b : inkOf(image)) add(b.x0 / k, b.y0 / k, b.x1 / k, b.y1 / k, m);
    };
    cairo_matrix_t m;
    switch (e->kind) {
        case kStatic:
            cairo_matrix_init_translate(&m, px, py);
            inked(image(e->bitmap, transparent), m);
            break;
        case kIcon:
            cairo_matrix_init_translate(&m, px, py);
            inked(image(iconBitmap(*reinterpret_cast<const IconElement*>(e), s), transparent), m);
            break;
        case kSlider:
            inked(image(e->bitmap, transparent), sliderPlacement(*reinterpret_cast<const SliderElement*>(e), s));
            break;
        case kNeedle:
            inked(image(e->bitmap, transparent), needlePlacement(*e, s.angle));
            break;
        case kMoving:
        case kSprite: {
            // The strip or the card shows only through its mask.
            cairo_surface_t* window = mask(e->bitmap + 3);
            cairo_matrix_init_translate(&m, px, py);
            add(0, 0, logicalWidth(window), logicalHeight(window), m);
            break;
        }
        case kString: {
            const auto* t = reinterpret_cast<const StringElement*>(e);
            cairo_matrix_init_identity(&m);
            if (t->size.width > 0 && t->size.height > 0) add(px, py, px + t->size.width, py + t->size.height, m);
            break;
        }
        default:
            break;
    }
}

}  // namespace panelhost
