#include "host/render/gauge_renderer.h"

#include <algorithm>
#include <cmath>

#include "host/render/card_sampler.h"
#include "host/render/damage.h"
#include "host/render/density.h"
#include "host/render/placement.h"

namespace panelhost {

using namespace jetpanel;

namespace {

// A pattern of the surface whose texture-to-gauge placement is m.
cairo_pattern_t* placed(cairo_surface_t* s, cairo_matrix_t m, cairo_filter_t filter) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, filter);
    return p;
}

cairo_pattern_t* at(cairo_surface_t* s, double x, double y, cairo_filter_t filter) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    return placed(s, m, filter);
}

void paint(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

void paintMasked(cairo_t* cr, cairo_pattern_t* source, cairo_pattern_t* mask) {
    cairo_set_source(cr, source);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(source);
    cairo_pattern_destroy(mask);
}

// Sizes in 1x pixels, whatever the art's density.
double widthOf(cairo_surface_t* s) { return logicalWidth(s); }
double heightOf(cairo_surface_t* s) { return logicalHeight(s); }

}  // namespace

Renderer::Renderer(const LoadedGauge& host) : host_(host) {
    const std::string where = host.module().path() + ": ";
    if (!host.elementsInstalled()) throw HostError(where + "the renderer needs the gauge's elements installed");
    const Bitmap& bg = host.background();
    width_ = bg.width;
    height_ = bg.height;
    // The images are made at the first draw, at the density it takes: a
    // renderer for scale 4 never makes the 1x ones.
    const auto& nodes = host.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].element->kind == kString)
            fonts_[i] = std::make_unique<Font>(*reinterpret_cast<const StringElement*>(nodes[i].element), where);
        if (nodes[i].element->kind == kSprite)
            for (const float f : reinterpret_cast<const SpriteElement*>(nodes[i].element)->textureScale)
                shrink_ = std::isfinite(f) && f > 0 ? std::max(shrink_, double(f)) : HUGE_VAL;
    }
    makeLayers();
}

void Renderer::prepareImages() const {
    prepared_.insert(density_);
    const auto& nodes = host_.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ElementHeader* e = nodes[i].element;
        const bool transparent = e->imageFlags & kImageTransparent;
        switch (e->kind) {
            case kStatic:
            case kNeedle:
            case kSlider:
                prepareImage(e->bitmap, transparent);
                break;
            case kIcon:
                for (u32 k = 0; k < reinterpret_cast<const IconElement*>(e)->states; ++k)
                    prepareImage(e->bitmap + 3 * k, transparent);
                break;
            case kMoving:
            case kSprite:
                prepareImage(e->bitmap, transparent);
                mask(e->bitmap + 3);
                break;
            default:
                break;
        }
    }
}

Renderer::~Renderer() {
    // The module keeps a set's compressed bytes (tens to hundreds of KB) while
    // a renderer may make its images again (a layer drawn again); after it,
    // they are read again if wanted.
    for (int d : prepared_)
        if (d > 1) host_.module().releaseDenseSet(d);
}

cairo_surface_t* Renderer::prepareImage(u32 id, bool transparent) const {
    const int d = density_;
    if (auto it = images_.find({id, transparent, d}); it != images_.end()) return it->second.get();
    const Bitmap& one = host_.module().bitmap(id);
    Surface s;
    // The set's bitmap at its density; the 1x one where the set lacks it.
    if (const std::optional<Bitmap> dense = d > 1 ? host_.module().denseBitmap(id, d) : std::nullopt) {
        s = bitmapImage(*dense, transparent);
        cairo_surface_set_device_scale(s.get(), d, d);
    } else {
        s = bitmapImage(one, transparent);
    }
    return (images_[{id, transparent, d}] = std::move(s)).get();
}

cairo_surface_t* Renderer::image(u32 id, bool transparent) const { return prepareImage(id, transparent); }

cairo_surface_t* Renderer::mask(u32 id) const {
    const int d = density_;
    if (auto it = masks_.find({id, d}); it != masks_.end()) return it->second.get();
    const Bitmap& one = host_.module().bitmap(id);
    Surface s;
    if (const std::optional<Bitmap> dense = d > 1 ? host_.module().denseBitmap(id, d) : std::nullopt) {
        s = bitmapMask(*dense, host_.module().path(), id);
        cairo_surface_set_device_scale(s.get(), d, d);
    } else {
        s = bitmapMask(one, host_.module().path(), id);
    }
    return (masks_[{id, d}] = std::move(s)).get();
}

void Renderer::useDensityFor(const cairo_matrix_t& ctm) const {
    const double deviceScale = deviceScaleOf(ctm);
    // A set found damaged while its images are made counts as missing for
    // the whole gauge: its images go (nothing was drawn from them yet) and
    // the density is picked again, among fewer sets each time.
    for (;;) {
        density_ = artDensity(host_.module(), outputScale_ > 0 ? outputScale_ : deviceScale, deviceScale);
        if (prepared_.count(density_)) return;
        prepareImages();
        if (density_ == 1 || host_.module().hasDensity(density_)) return;
        const int d = density_;
        std::erase_if(images_, [&](const auto& i) { return std::get<2>(i.first) == d; });
        std::erase_if(masks_, [&](const auto& m) { return m.first.second == d; });
    }
}

cairo_filter_t Renderer::filterAt(const cairo_matrix_t& ctm) const { return filterFor(ctm, density_, shrink_); }

const std::vector<PixelBox>& Renderer::inkOf(cairo_surface_t* image) {
    auto [it, fresh] = inks_.try_emplace(image);
    if (fresh) it->second = inkBoxes(image);
    return it->second;
}

void Renderer::draw(cairo_t* cr) const {
    // Bilinear everywhere the gauge is not shrunk; a shrunk gauge needs
    // cairo's averaging filter to stay free of aliasing.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    useDensityFor(ctm);
    const cairo_filter_t filter = filterAt(ctm);

    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width_, height_);
    cairo_clip(cr);
    const auto& nodes = host_.nodes();
    // Depth-first, root first: every child over its parent, in list order.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (drawn(i)) drawNode(cr, i, filter);
    cairo_restore(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr)));
}

Surface Renderer::render(double scale) const {
    checkScale(scale);
    return drawImage(scaledSide(width_, scale), scaledSide(height_, scale), [&](cairo_t* cr) {
        cairo_scale(cr, scale, scale);
        draw(cr);
    });
}

bool Renderer::drawn(size_t i) const {
    return !(host_.nodes()[i].element->imageFlags & kImageHidden) && !host_.state(i).failed;
}

void Renderer::drawNode(cairo_t* cr, size_t i, cairo_filter_t filter) const {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    const bool transparent = e->imageFlags & kImageTransparent;
    const double px = e->position.x, py = e->position.y;
    switch (e->kind) {
        case kStatic:
            paint(cr, at(image(e->bitmap, transparent), px, py, filter));
            break;
        case kNeedle:
            paint(cr, placed(image(e->bitmap, transparent), needlePlacement(*e, s.angle), filter));
            break;
        case kSlider:
            paint(cr, placed(image(e->bitmap, transparent),
                             sliderPlacement(*reinterpret_cast<const SliderElement*>(e), s), filter));
            break;
        case kIcon:
            paint(cr, at(image(iconBitmap(*reinterpret_cast<const IconElement*>(e), s), transparent), px, py, filter));
            break;
        case kMoving: {
            const auto* mv = reinterpret_cast<const MovingElement*>(e);
            cairo_surface_t* strip = image(e->bitmap, transparent);
            cairo_surface_t* window = mask(e->bitmap + 3);
            const double ox = stripOffset(s.x, mv->xMin, mv->xMax, int(widthOf(strip)), int(widthOf(window)));
            const double oy = stripOffset(s.y, mv->yMin, mv->yMax, int(heightOf(strip)), int(heightOf(window)));
            paintMasked(cr, at(strip, px + ox, py + oy, filter), at(window, px, py, filter));
            break;
        }
        case kSprite: {
            cairo_surface_t* texture = image(e->bitmap, transparent);
            const cairo_matrix_t m =
                cardPlacement(*reinterpret_cast<const SpriteElement*>(e), s, widthOf(texture), heightOf(texture));
            paintMasked(cr, placed(texture, m, filter), at(mask(e->bitmap + 3), px, py, filter));
            break;
        }
        case kString:
            fonts_.at(i)->draw(cr, *reinterpret_cast<const StringElement*>(e), host_.text(i), host_.highlighted(i));
            break;
        default:
            break;
    }
}

bool Renderer::sampledTurns(const cairo_matrix_t& ctm) const {
    return filterAt(ctm) == CAIRO_FILTER_BILINEAR && cards::activeKernel() != cards::Kernel::Pixman;
}

void Renderer::drawSprite(cairo_t* cr, size_t i, const cairo_matrix_t& ctm) {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    const cairo_filter_t filter = filterAt(ctm);
    std::unique_ptr<DeviceMask>& cache = sprites_[i];
    const double px = e->position.x, py = e->position.y;
    cairo_surface_t* maskImage = mask(e->bitmap + 3);
    if (!cache || !sameMatrix(cache->ctm, ctm)) {
        // The mask sampled through the device transform, as a frame would.
        cache = std::make_unique<DeviceMask>(
            ctm, px, py, widthOf(maskImage), heightOf(maskImage),
            host_.module().path() + ": the clip mask of element " + std::to_string(i) + " is too large",
            [&](cairo_t* mc) {
                // The gauge's box too: the card is then drawn without a clip
                // of its own, whose edges need not fall on whole device pixels.
                cairo_rectangle(mc, 0, 0, width_, height_);
                cairo_clip(mc);
                paint(mc, at(maskImage, px, py, filter));
            });
    }
    cairo_surface_t* texture = image(e->bitmap, e->imageFlags & kImageTransparent);
    // The same placement as a full repaint's, then the device transform.
    const cairo_matrix_t m =
        cardPlacement(*reinterpret_cast<const SpriteElement*>(e), s, widthOf(texture), heightOf(texture));
    cairo_matrix_t device;
    cairo_matrix_multiply(&device, &m, &ctm);
    drawTurned(cr, texture, device, *cache, filter);
}

void Renderer::drawNeedle(cairo_t* cr, size_t i, const cairo_matrix_t& ctm) {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    if (!boxMask_ || !sameMatrix(boxMask_->ctm, ctm)) {
        // The gauge's box at device pixels (partly covered ones at their
        // coverage): the needle's only clip.
        boxMask_ = std::make_unique<DeviceMask>(
            ctm, 0, 0, width_, height_, host_.module().path() + ": the gauge is too large to draw at this scale",
            [&](cairo_t* mc) {
                cairo_rectangle(mc, 0, 0, width_, height_);
                cairo_fill(mc);
            });
    }
    const cairo_matrix_t m = needlePlacement(*e, s.angle);
    cairo_matrix_t device;
    cairo_matrix_multiply(&device, &m, &ctm);
    drawTurned(cr, image(e->bitmap, e->imageFlags & kImageTransparent), device, *boxMask_, filterAt(ctm));
}

void Renderer::drawTurned(cairo_t* cr, cairo_surface_t* texture, const cairo_matrix_t& device, const DeviceMask& mask,
                          cairo_filter_t filter) {
    // Only the device pixels the texture's ink can reach: elsewhere the
    // texture is transparent and the frame stays as it is. The margin holds
    // a texel's reach and the filter's. (The ink boxes and the card sampler
    // are in the texture's own pixels.)
    const cairo_matrix_t texels = texelsToDevice(device, texture);
    const double texel = std::sqrt(std::fabs(texels.xx * texels.yy - texels.xy * texels.yx));
    const double margin = std::ceil(std::max(1.0, texel)) + 2;
    const double mx0 = mask.x, my0 = mask.y, mx1 = mx0 + mask.width(), my1 = my0 + mask.height();
    std::vector<PixelBox> inks;
    PixelBox all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const PixelBox& ink : inkOf(texture)) {
        auto [dx0, dy0, dx1, dy1] = boundsThrough(texels, ink.x0, ink.y0, ink.x1, ink.y1);
        dx0 = std::max(std::floor(dx0 - margin), mx0);
        dy0 = std::max(std::floor(dy0 - margin), my0);
        dx1 = std::min(std::ceil(dx1 + margin), mx1);
        dy1 = std::min(std::ceil(dy1 + margin), my1);
        if (!(dx1 > dx0 && dy1 > dy0)) continue;
        inks.push_back({int(dx0), int(dy0), int(dx1), int(dy1)});
        all = {std::min(all.x0, inks.back().x0), std::min(all.y0, inks.back().y0), std::max(all.x1, inks.back().x1),
               std::max(all.y1, inks.back().y1)};
    }
    if (inks.empty()) return;
    if (filter == CAIRO_FILTER_BILINEAR && cards::activeKernel() != cards::Kernel::Pixman && clip_) {
        // The card sampler, straight into the frame where the clip (whole
        // device pixels, one list per gauge and frame) meets the ink: in each
        // band of a tile's height of each clip rectangle, the box of the ink
        // there. Boxes reach past the ink only where the texture samples
        // transparent, which leaves the frame as it is.
        if (inks.size() > 32) inks.assign(1, all);
        std::vector<PixelBox> rects;
        for (const PixelBox& r : *clip_) {
            if (r.x1 <= all.x0 || all.x1 <= r.x0 || r.y1 <= all.y0 || all.y1 <= r.y0) continue;
            for (int y = std::max(r.y0, all.y0); y < std::min(r.y1, all.y1);) {
                const int next = std::min(r.y1, (y / 16 + 1) * 16);
                PixelBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
                for (const PixelBox& ink : inks) {
                    const PixelBox cut{std::max(ink.x0, r.x0), std::max(ink.y0, y), std::min(ink.x1, r.x1),
                                       std::min(ink.y1, next)};
                    if (cut.empty()) continue;
                    box = {std::min(box.x0, cut.x0), std::min(box.y0, cut.y0), std::max(box.x1, cut.x1),
                           std::max(box.y1, cut.y1)};
                }
                if (!box.empty()) rects.push_back(box);
                y = next;
            }
        }
        sampleCard(cairo_get_group_target(cr), texture, texels, mask, rects);
        return;
    }
    // cairo: clipped to the ink, whole device pixels, which keeps the clip
    // from changing any pixel inside it.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    for (const PixelBox& b : inks) cairo_rectangle(cr, b.x0, b.y0, b.width(), b.height());
    cairo_clip(cr);
    paintMasked(cr, placed(texture, device, filter), at(mask.mask.get(), mask.x, mask.y, CAIRO_FILTER_NEAREST));
    cairo_restore(cr);
}

std::optional<cards::FixedTransform> samplerTransform(cairo_surface_t* texture, const cairo_matrix_t& device,
                                                      const PixelBox& mask, int width, int height) {
    cairo_matrix_t inverse = device;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    // The extents cairo would composite without a clip (the mask's and the
    // texture's in the image); the transform is fitted at their centre, as
    // cairo does. Not the clip's: a card drawn again in a few tiles must
    // give the pixels a whole frame gives.
    int ex0 = 0, ey0 = 0, ex1 = width, ey1 = height;
    const auto [tx0, ty0, tx1, ty1] =
        boundsThrough(device, 0, 0, cairo_image_surface_get_width(texture), cairo_image_surface_get_height(texture));
    ex0 = std::max({ex0, mask.x0, int(std::floor(tx0))});
    ey0 = std::max({ey0, mask.y0, int(std::floor(ty0))});
    ex1 = std::min({ex1, mask.x1, int(std::ceil(tx1))});
    ey1 = std::min({ey1, mask.y1, int(std::ceil(ty1))});
    if (ex1 <= ex0 || ey1 <= ey0) return std::nullopt;
    return cards::pixmanTransform({inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0},
                                  ex0 + (ex1 - ex0) / 2.0, ey0 + (ey1 - ey0) / 2.0);
}

void Renderer::sampleCard(cairo_surface_t* target, cairo_surface_t* texture, const cairo_matrix_t& device,
                          const DeviceMask& cache, const std::vector<PixelBox>& rects) {
    if (rects.empty()) return;
    auto& prepared = textures_[texture];
    if (!prepared) {
        cairo_surface_flush(texture);
        prepared = std::make_unique<cards::Texture>(
            cairo_image_surface_get_data(texture), cairo_image_surface_get_width(texture),
            cairo_image_surface_get_height(texture), cairo_image_surface_get_stride(texture));
    }
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const std::optional<cards::FixedTransform> fitted = samplerTransform(
        texture, device, {cache.x, cache.y, cache.x + cache.width(), cache.y + cache.height()}, width, height);
    if (!fitted) return;  // nothing to see
    cairo_surface_flush(target);
    cairo_surface_t* maskImage = cache.mask.get();
    const cards::Mask mask{cairo_image_surface_get_data(maskImage),
                           cairo_image_surface_get_stride(maskImage),
                           cache.x,
                           cache.y,
                           cache.width(),
                           cache.height(),
                           cache.spans.data()};
    const cards::Target dst{cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target), 0, 0};
    for (const PixelBox& r : rects) {
        cards::composite(cards::activeKernel(), *prepared, *fitted, mask, dst, r);
        cairo_surface_mark_dirty_rectangle(target, r.x0, r.y0, r.width(), r.height());
    }
}

}  // namespace panelhost
