#include "host/render/damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/render/card_sampler.h"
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
    for (int ty = 0; ty < rows_ && any_; ++ty) {
        // memchr over the row's tiles: most of a frame's are undamaged.
        const unsigned char* row = &tiles_[size_t(ty) * size_t(columns_)];
        for (int tx = 0; tx < columns_;) {
            const void* on = std::memchr(row + tx, 1, size_t(columns_ - tx));
            if (!on) break;
            tx = int(static_cast<const unsigned char*>(on) - row);
            const void* off = std::memchr(row + tx, 0, size_t(columns_ - tx));
            const int end = off ? int(static_cast<const unsigned char*>(off) - row) : columns_;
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
    }
    return runs;
}

Detail::Detail(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const auto texel = [&](int x, int y) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return reinterpret_cast<const std::uint32_t*>(data + size_t(y) * size_t(stride))[x];
    };
    // A sample at a point of a cell reads texels from one left of and above
    // the cell to one right of and below it: the cell and a ring of texels.
    // The cells just outside the image reach into it too.
    const int columns = (w + 1 + kCell - 1) / kCell + 1, rows = (h + 1 + kCell - 1) / kCell + 1;
    std::vector<unsigned char> detail(size_t(columns) * size_t(rows), 0);
    for (int cy = -1; cy < rows - 1; ++cy)
        for (int cx = -1; cx < columns - 1; ++cx) {
            const int x0 = cx * kCell, y0 = cy * kCell;
            const std::uint32_t first = texel(x0 - 1, y0 - 1);
            bool flat = true;
            for (int y = y0 - 1; flat && y <= y0 + kCell; ++y)
                for (int x = x0 - 1; flat && x <= x0 + kCell; ++x) flat = texel(x, y) == first;
            detail[size_t(cy + 1) * size_t(columns) + size_t(cx + 1)] = !flat;
        }
    // Neighbouring cells of detail as boxes of up to kJoin x kJoin cells:
    // fewer boxes to place, each still small enough that turning it widens
    // its bounds little.
    constexpr int kJoin = 4;
    for (int ty = 0; ty < rows; ty += kJoin)
        for (int tx = 0; tx < columns; tx += kJoin) {
            PixelBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (int y = ty; y < std::min(rows, ty + kJoin); ++y)
                for (int x = tx; x < std::min(columns, tx + kJoin); ++x)
                    if (detail[size_t(y) * size_t(columns) + size_t(x)]) {
                        const int x0 = (x - 1) * kCell, y0 = (y - 1) * kCell;
                        box = {std::min(box.x0, x0), std::min(box.y0, y0), std::max(box.x1, x0 + kCell),
                               std::max(box.y1, y0 + kCell)};
                    }
            if (!box.empty()) cells_.push_back(box);
        }
}

bool movedDamage(const Detail& image, const cairo_matrix_t& before, const cairo_matrix_t& after,
                 const std::vector<PixelBox>& boxes, std::vector<PixelBox>& damage) {
    if (sameMatrix(before, after)) return true;
    cairo_matrix_t toAfter = after;
    if (cairo_matrix_invert(&toAfter) != CAIRO_STATUS_SUCCESS) return false;
    PixelBox area{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const PixelBox& b : boxes) {
        if (b.empty()) continue;
        area = {std::min(area.x0, b.x0), std::min(area.y0, b.y0), std::max(area.x1, b.x1), std::max(area.y1, b.y1)};
    }
    if (area.empty()) return true;
    // A pixel whose samples differ saw, between its two sample points, a
    // cell of detail: it lies within the move of that cell's first place
    // (the move of the texture point it shows now, the largest over the
    // area's corners, where an affine move is largest).
    double move = 0;
    for (const double x : {double(area.x0), double(area.x1)})
        for (const double y : {double(area.y0), double(area.y1)}) {
            double u = x, v = y;
            cairo_matrix_transform_point(&toAfter, &u, &v);
            cairo_matrix_transform_point(&before, &u, &v);
            move = std::max(move, std::hypot(u - x, v - y));
        }
    // Beyond a few pixels the cells' boxes cover about the whole area.
    constexpr double kFarMove = 24;
    if (!(move <= kFarMove)) return false;
    // A pixel is drawn from its centre's sample: those whose centres lie
    // within the reach (and a little for the sampler's fixed point).
    const double reach = move + 1.0 / 16;
    const auto add = [&](const cairo_matrix_t& m, const PixelBox& c) {
        const Bounds b = boundsThrough(m, c.x0, c.y0, c.x1, c.y1);
        const PixelBox d{std::max(area.x0, int(std::floor(b.x0 - reach - 0.5))),
                         std::max(area.y0, int(std::floor(b.y0 - reach - 0.5))),
                         std::min(area.x1, int(std::floor(b.x1 + reach - 0.5)) + 1),
                         std::min(area.y1, int(std::floor(b.y1 + reach - 0.5)) + 1)};
        if (!d.empty()) damage.push_back(d);
    };
    for (const PixelBox& c : image.cells()) {
        add(before, c);
        add(after, c);
    }
    return true;
}

bool Renderer::takeChanges(const cairo_matrix_t& ctm, int frameWidth, int frameHeight, std::vector<PixelBox>& damage) {
    useDensityFor(ctm);
    const std::vector<std::uint64_t> before = lastKey_;
    const std::vector<size_t> beforeStart = lastKeyStart_;
    if (!takeChanges() && extentsCtm_ && sameMatrix(*extentsCtm_, ctm)) return false;
    const size_t n = host_.nodes().size();
    const bool fresh = !extentsCtm_ || !sameMatrix(*extentsCtm_, ctm) || beforeStart.size() != n + 1;
    extentsCtm_ = ctm;
    extents_.resize(n);
    bool changed = false;
    placements_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (!fresh && std::equal(before.begin() + beforeStart[i], before.begin() + beforeStart[i + 1],
                                 key_.begin() + keyStart_[i], key_.begin() + keyStart_[i + 1]))
            continue;
        changed = true;
        std::vector<PixelBox> boxes = std::move(extents_[i]);
        extents_[i].clear();
        extents(i, ctm, extents_[i]);
        boxes.insert(boxes.end(), extents_[i].begin(), extents_[i].end());
        // A bitmap that only moved (the same bitmap, flags and position)
        // damages the tiles whose pixels may change; anything else where it
        // was and where it is.
        const std::optional<cairo_matrix_t> now = placement(i, ctm);
        const bool moved = !fresh && placements_[i] && now && before[beforeStart[i]] == key_[keyStart_[i]] &&
                           before[beforeStart[i] + 1] == key_[keyStart_[i] + 1];
        const ElementHeader* e = host_.nodes()[i].element;
        if (moved && sameSamples(i, ctm, *placements_[i], *now, frameWidth, frameHeight)) continue;
        if (!(moved && movedDamage(detailOf(image(e->bitmap, e->imageFlags & kImageTransparent)), *placements_[i], *now,
                                   boxes, damage)))
            damage.insert(damage.end(), boxes.begin(), boxes.end());
        placements_[i] = now;
    }
    return changed;
}

std::optional<cairo_matrix_t> Renderer::placement(size_t i, const cairo_matrix_t& ctm) {
    if (!drawn(i) || filterAt(ctm) != CAIRO_FILTER_BILINEAR) return std::nullopt;
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    cairo_matrix_t m;
    // The bitmap, whose own pixels the placement starts from.
    const auto bitmapOf = [&] { return image(e->bitmap, e->imageFlags & kImageTransparent); };
    cairo_surface_t* bitmap = nullptr;
    switch (e->kind) {
        case kNeedle:
            // Drawn by cairo, a needle is fitted to what it composites:
            // drawn in part, it need not match its whole self.
            if (!sampledTurns(ctm)) return std::nullopt;
            bitmap = bitmapOf();
            m = needlePlacement(*e, s.angle);
            break;
        case kSprite: {
            if (!sampledTurns(ctm)) return std::nullopt;
            bitmap = bitmapOf();
            m = cardPlacement(*reinterpret_cast<const SpriteElement*>(e), s, logicalWidth(bitmap),
                              logicalHeight(bitmap));
            break;
        }
        case kSlider:
            bitmap = bitmapOf();
            m = sliderPlacement(*reinterpret_cast<const SliderElement*>(e), s);
            break;
        case kMoving: {
            const auto* mv = reinterpret_cast<const MovingElement*>(e);
            bitmap = bitmapOf();
            cairo_surface_t* window = mask(e->bitmap + 3);
            const double ox =
                stripOffset(s.x, mv->xMin, mv->xMax, int(logicalWidth(bitmap)), int(logicalWidth(window)));
            const double oy =
                stripOffset(s.y, mv->yMin, mv->yMax, int(logicalHeight(bitmap)), int(logicalHeight(window)));
            cairo_matrix_init_translate(&m, e->position.x + ox, e->position.y + oy);
            break;
        }
        default:
            return std::nullopt;
    }
    cairo_matrix_t device;
    cairo_matrix_multiply(&device, &m, &ctm);
    return texelsToDevice(device, bitmap);
}

bool Renderer::sameSamples(size_t i, const cairo_matrix_t& ctm, const cairo_matrix_t& before,
                           const cairo_matrix_t& after, int frameWidth, int frameHeight) {
    const ElementHeader* e = host_.nodes()[i].element;
    if (!(e->kind == kNeedle || e->kind == kSprite) || !sampledTurns(ctm)) return false;
    cairo_surface_t* texture = image(e->bitmap, e->imageFlags & kImageTransparent);
    PixelBox box = DeviceMask::box(ctm, 0, 0, width_, height_);
    if (e->kind == kSprite) {
        cairo_surface_t* window = mask(e->bitmap + 3);
        box = DeviceMask::box(ctm, e->position.x, e->position.y, logicalWidth(window), logicalHeight(window));
    }
    const auto a = samplerTransform(texture, before, box, frameWidth, frameHeight);
    const auto b = samplerTransform(texture, after, box, frameWidth, frameHeight);
    if (!a || !b) return !a && !b;
    return a->xx == b->xx && a->xy == b->xy && a->x0 == b->x0 && a->yx == b->yx && a->yy == b->yy && a->y0 == b->y0 &&
           a->dx == b->dx && a->dy == b->dy;
}

const Detail& Renderer::detailOf(cairo_surface_t* image) {
    std::unique_ptr<Detail>& d = details_[image];
    if (!d) d = std::make_unique<Detail>(image);
    return *d;
}

void Renderer::wholeExtents(const cairo_matrix_t& ctm, std::vector<PixelBox>& out) {
    useDensityFor(ctm);
    const bool turnsByCairo = !sampledTurns(ctm);
    const auto& nodes = host_.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ElementHeader* e = nodes[i].element;
        // Drums are drawn by cairo at every scale: its bilinear filter
        // through the window mask rounds a drum drawn in part unlike the
        // whole drum at a few partly covered pixels.
        const bool drum = e->kind == kMoving;
        if (!drawn(i) || !(drum || (turnsByCairo && (e->kind == kNeedle || e->kind == kSprite)))) continue;
        const ElementState& s = host_.state(i);
        cairo_surface_t* bitmap = drum ? mask(e->bitmap + 3) : image(e->bitmap, e->imageFlags & kImageTransparent);
        const double bw = logicalWidth(bitmap), bh = logicalHeight(bitmap);
        cairo_matrix_t m;
        if (drum)
            cairo_matrix_init_translate(&m, e->position.x, e->position.y);
        else
            m = e->kind == kNeedle ? needlePlacement(*e, s.angle)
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
    // Only where an image has ink.
    // (Its boxes are in its own pixels.)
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
