// The retained frame of one gauge: a key of what each element shows, runs
// of seldom-changing elements kept as layers at the device's pixels, and the
// frame drawn from the layers and the moving elements.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "host/render/card_sampler.h"
#include "host/render/damage.h"
#include "host/render/gauge_renderer.h"
#include "host/render/placement.h"

namespace panelhost {

using namespace jetpanel;

namespace {

// Elements whose picture changes seldom: drawn into layers.
bool layered(u32 kind) { return kind == kStatic || kind == kIcon || kind == kString; }

// Copies the exact bit pattern, so key words compare as integers: 0.0 and -0.0 count as different,
// and a NaN equals itself when its bits are the same, where comparing doubles would report a
// change every time.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Always two words, so the words after it keep their places. The flag tells an absent value (0, 0)
// from a present 0.0 (1, 0).
void appendOptional(std::vector<std::uint64_t>& key, const std::optional<double>& v) {
    key.push_back(v.has_value());
    key.push_back(v ? bits(*v) : 0);
}

// The first argument takes the high half: pair(1, 2) is 0x100000002. Callers cast signed values to
// 32 bits first, so a negative coordinate wraps within its own half and can't spill into the
// other.
std::uint64_t pair(std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) << 32 | b; }

}  // namespace

// Fills layers_ with half-open index ranges in drawing order. Kinds static, icon, needle, static,
// string, string give [0,2), [3,4), [4,5), [5,6). It appends, so it expects layers_ to be empty at
// the start.
void Renderer::makeLayers() {
    // Runs of statics and icons make one layer each; every text its own.
    const auto& nodes = host_.nodes();
    // The bitmaps only statics show: a layer holds their pixels once drawn.
    std::set<u32> elsewhere;
    // Bitmap ids step by 3 from one picture to the next: an icon at bitmap 10 with 2 states enters
    // 10, 13 and 16, other non-text kinds their own bitmap and the one after. An id too many here
    // only keeps its image cached.
    for (const auto& n : nodes) {
        const ElementHeader* e = n.element;
        if (e->kind == kStatic)
            layeredOnly_.insert(e->bitmap);
        else if (e->kind != kString)
            for (u32 k = 0; k < 64 && k <= (e->kind == kIcon ? reinterpret_cast<const IconElement*>(e)->states : 1);
                 ++k)
                elsewhere.insert(e->bitmap + 3 * k);
    }
    // Has to wait for the whole pass, as an element later in the list may share a bitmap with an
    // earlier static.
    for (u32 id : elsewhere) layeredOnly_.erase(id);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const u32 kind = nodes[i].element->kind;
        if (!layered(kind)) continue;
        // A run goes on only if the last layer ends exactly here. A moving element in between
        // leaves a gap, so it is still drawn between the two layers and the stacking order holds.
        // Text stays alone so that new text redraws nothing else.
        const bool joins = kind != kString && !layers_.empty() && layers_.back().end == i &&
                           nodes[layers_.back().first].element->kind != kString;
        if (joins)
            layers_.back().end = i + 1;
        else
            layers_.push_back(Layer{i, i + 1, {}, nullptr});
    }
}

// Meant to follow drawLayer: the pixels are in the layer by then, so the cached images of bitmaps
// found in layeredOnly_ can go. At a density of 1 or less everything stays cached.
void Renderer::releaseLayered(const Layer& layer) {
    if (density_ <= 1) return;
    const auto& nodes = host_.nodes();
    for (size_t i = layer.first; i < layer.end; ++i) {
        const ElementHeader* e = nodes[i].element;
        if (e->kind != kStatic || !layeredOnly_.count(e->bitmap)) continue;
        // The cache key includes the transparent flag and the density, so both variants are looked
        // up, at the current density only.
        for (bool transparent : {false, true}) {
            const auto found = images_.find({e->bitmap, transparent, density_});
            if (found == images_.end()) continue;
            // What is kept by image goes with it: a later image may get its address.
            inks_.erase(found->second.get());
            details_.erase(found->second.get());
            textures_.erase(found->second.get());
            // The entry goes last, since the lines above still reach the image's pointer through
            // it.
            images_.erase(found);
        }
    }
}

// Appends one element's words. The count differs by kind and, for text, by content, so takeChanges
// records where each element starts. Anything that alters the picture has to be entered here, or a
// layer would go on showing the old one.
void Renderer::appendKey(size_t i, std::vector<std::uint64_t>& key) const {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    key.push_back(pair((e->imageFlags & (kImageHidden | kImageTransparent)) | (s.failed ? 2u : 0u), e->bitmap));
    key.push_back(pair(std::uint32_t(e->position.x), std::uint32_t(e->position.y)));
    switch (e->kind) {
        case kNeedle:
            key.push_back(pair(std::uint32_t(e->offset.x), std::uint32_t(e->offset.y)));
            key.push_back(bits(s.angle));
            break;
        case kSlider: {
            const auto* sl = reinterpret_cast<const SliderElement*>(e);
            appendOptional(key, s.x);
            appendOptional(key, s.y);
            // The scales sit in the element, not in its state, and are read again on each call, so
            // a change to them counts as a change of the picture.
            key.push_back(bits(sl->xScale));
            key.push_back(bits(sl->yScale));
            break;
        }
        case kIcon: {
            const auto* ic = reinterpret_cast<const IconElement*>(e);
            key.push_back(pair(std::uint32_t(s.state), ic->states));
            break;
        }
        case kMoving:
            appendOptional(key, s.x);
            appendOptional(key, s.y);
            break;
        case kSprite: {
            const auto* sp = reinterpret_cast<const SpriteElement*>(e);
            appendOptional(key, s.x);
            appendOptional(key, s.y);
            appendOptional(key, s.rotation);
            key.push_back(pair(std::uint32_t(e->offset.x), std::uint32_t(e->offset.y)));
            key.push_back(bits(sp->x.scale));
            key.push_back(bits(sp->y.scale));
            key.push_back(bits(sp->rotation.scale));
            break;
        }
        case kString: {
            const auto* t = reinterpret_cast<const StringElement*>(e);
            key.push_back(pair(std::uint32_t(t->size.width), std::uint32_t(t->size.height)));
            key.push_back(pair(t->foreground, t->background));
            key.push_back(t->highlight);
            // A null buffer counts as empty text, and strnlen stops at maxLength when there is no
            // terminator.
            const size_t length = t->buffer ? strnlen(t->buffer, t->maxLength) : 0;
            key.push_back(length);
            for (size_t c = 0; c < length; c += 8) {
                // Zeroed for each word because the last copy may be short: 11 characters make two
                // words, the second with 3 bytes of text and 5 zeros. Stale bytes there would make
                // equal texts look different.
                std::uint64_t word = 0;
                std::memcpy(&word, t->buffer + c, std::min<size_t>(8, length - c));
                key.push_back(word);
            }
            // With no selection nothing is added, which differs from a selection that lights
            // nothing here (a single 0).
            if (host_.selection() != 0) {
                const std::vector<int> lit = host_.highlighted(i);
                key.push_back(lit.size());
                for (int c : lit) key.push_back(std::uint64_t(c));
            }
            break;
        }
        default:
            break;
    }
}

// Rebuilds key_ and keyStart_ on every call, changed or not, and drawRetained compares its layers
// with them. The result is relative to the previous call's key, so a caller that ignores a true
// won't be told again.
bool Renderer::takeChanges() {
    const size_t n = host_.nodes().size();
    key_.clear();
    keyStart_.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
        keyStart_[i] = key_.size();
        appendKey(i, key_);
    }
    // The extra entry closes the last element: the words of element i, or of a run, always lie
    // between two starts.
    keyStart_[n] = key_.size();
    const bool changed = key_ != lastKey_;
    if (changed) {
        lastKey_ = key_;
        lastKeyStart_ = keyStart_;
    }
    return changed;
}

// Redraws one layer from key_, which must be current. The key is stored before anything can return
// early, so a run with nothing to show isn't tried again until its key or the matrix changes.
void Renderer::drawLayer(Layer& layer, const cairo_matrix_t& ctm) const {
    layer.drawn = true;
    layer.key.assign(key_.begin() + keyStart_[layer.first], key_.begin() + keyStart_[layer.end]);
    // The run's box in the gauge's frame: every bitmap's (every state's for
    // an icon), a text's box; within the gauge's.
    double x0 = width_, y0 = height_, x1 = 0, y1 = 0;
    const auto& nodes = host_.nodes();
    for (size_t i = layer.first; i < layer.end; ++i) {
        const ElementHeader* e = nodes[i].element;
        // Elements not drawn add nothing to the box. If none adds anything, the box stays
        // inverted, from (width_, height_) to (0, 0), and the test below finds it empty.
        if (!drawn(i)) continue;
        double w = 0, h = 0;
        if (e->kind == kString) {
            const auto* t = reinterpret_cast<const StringElement*>(e);
            w = t->size.width;
            h = t->size.height;
        } else {
            const u32 states = e->kind == kIcon ? reinterpret_cast<const IconElement*>(e)->states : 1;
            for (u32 k = 0; k < states; ++k) {
                const Bitmap& b = host_.module().bitmap(e->bitmap + 3 * k);
                w = std::max<double>(w, b.width);
                h = std::max<double>(h, b.height);
            }
        }
        if (w <= 0 || h <= 0) continue;
        x0 = std::min<double>(x0, e->position.x);
        y0 = std::min<double>(y0, e->position.y);
        x1 = std::max<double>(x1, e->position.x + w);
        y1 = std::max<double>(y1, e->position.y + h);
    }
    // In a gauge 200 wide, a bitmap 50 wide at x = -10 spans -10 to 40 and is cut to 0 to 40.
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min<double>(x1, width_);
    y1 = std::min<double>(y1, height_);
    // A null image tells drawRetained that there is nothing to composite.
    if (x1 <= x0 || y1 <= y0) {
        layer.image.reset();
        return;
    }
    // In device pixels, rounded out by one for the filter's reach.
    const int dx0 = int(std::floor(ctm.x0 + x0 * ctm.xx)) - 1, dy0 = int(std::floor(ctm.y0 + y0 * ctm.yy)) - 1;
    // With ctm.x0 = 10.5, ctm.xx = 1.5 and a box from 4 to 20, the edges fall at 16.5 and 40.5, so
    // the layer runs from 15 to 42 and is 27 pixels wide.
    const int dx1 = int(std::ceil(ctm.x0 + x1 * ctm.xx)) + 1, dy1 = int(std::ceil(ctm.y0 + y1 * ctm.yy)) + 1;
    if (!layer.image || cairo_image_surface_get_width(layer.image.get()) != dx1 - dx0 ||
        cairo_image_surface_get_height(layer.image.get()) != dy1 - dy0)
        layer.image = newImage(dx1 - dx0, dy1 - dy0);
    layer.x = dx0;
    layer.y = dy0;
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(layer.image.get()), cairo_destroy);
    // An image of the right size is reused and still holds the old picture, so it is wiped first.
    // The operator then has to go back to OVER, or the elements would erase instead of draw.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_matrix_t m = ctm;
    // Moves device pixel (dx0, dy0) to the image's corner. The shift is whole pixels, so the
    // fraction of the translation survives (10.5 - 15 = -4.5) and the elements are sampled as if
    // drawn straight onto the target.
    m.x0 -= dx0;
    m.y0 -= dy0;
    cairo_set_matrix(cr.get(), &m);
    cairo_rectangle(cr.get(), 0, 0, width_, height_);
    cairo_clip(cr.get());
    const cairo_filter_t filter = filterAt(ctm);
    for (size_t i = layer.first; i < layer.end; ++i)
        if (drawn(i)) drawNode(cr.get(), i, filter);
    // A cairo context keeps its first error and ignores later drawing, so one check covers the
    // whole run.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr.get())));
    cr.reset();
    // compositeLayer reads this image's bytes directly, so cairo must have finished writing them.
    cairo_surface_flush(layer.image.get());
}

// The clip as pixel boxes of the target, or nullopt when the target's bytes can't be addressed
// this way. An empty vector is a valid answer: everything is clipped away and nothing needs
// drawing.
std::optional<std::vector<PixelBox>> Renderer::wholePixelClip(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || ox != 0 || oy != 0)
        return std::nullopt;
    cairo_save(cr);
    // Under the identity matrix the rectangles come back in device pixels. The save and restore
    // around it keep the caller's matrix.
    cairo_identity_matrix(cr);
    std::unique_ptr<cairo_rectangle_list_t, void (*)(cairo_rectangle_list_t*)> clip(cairo_copy_clip_rectangle_list(cr),
                                                                                    cairo_rectangle_list_destroy);
    cairo_restore(cr);
    // Cairo reports an error here when the clip is not made of rectangles, such as a curved path.
    if (clip->status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    std::vector<PixelBox> rects;
    for (int k = 0; k < clip->num_rectangles; ++k) {
        const cairo_rectangle_t& r = clip->rectangles[k];
        // An edge at 10.5 would need partly covered pixels, which a plain box can't express, so
        // one such rectangle gives up the whole list.
        if (r.x != std::floor(r.x) || r.y != std::floor(r.y) || r.width != std::floor(r.width) ||
            r.height != std::floor(r.height))
            return std::nullopt;
        // Cut to the surface, since compositeLayer writes to memory without further checks: x = -5
        // with width 20 becomes 0 to 15.
        const PixelBox b{std::max(0, int(r.x)), std::max(0, int(r.y)), std::min(width, int(r.x + r.width)),
                         std::min(height, int(r.y + r.height))};
        if (!b.empty()) rects.push_back(b);
    }
    return rects;
}

// Returns false only when clip_ is unset, and then nothing has been drawn. Needs a non-null layer
// image, which the caller tests first.
bool Renderer::compositeLayer(cairo_t* cr, const Layer& layer) const {
    // Straight into the image's pixels (else cairo composites it).
    if (!clip_) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_t* image = layer.image.get();
    const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    const unsigned char* src = cairo_image_surface_get_data(image);
    const int srcStride = cairo_image_surface_get_stride(image);
    unsigned char* dst = cairo_image_surface_get_data(target);
    const int dstStride = cairo_image_surface_get_stride(target);
    // Cairo requires a flush before its pixels are touched from outside, and the dirty mark below
    // afterwards, so that it doesn't work from stale contents.
    cairo_surface_flush(target);
    for (const PixelBox& r : *clip_) {
        // A layer at x = 15, 27 wide, against a clip box from 20 to 30 gives 20 to 30, read from
        // the layer's column 5 onward.
        const int x0 = std::max(r.x0, layer.x), y0 = std::max(r.y0, layer.y);
        const int x1 = std::min(r.x1, layer.x + iw), y1 = std::min(r.y1, layer.y + ih);
        if (x1 <= x0 || y1 <= y0) continue;
        for (int y = y0; y < y1; ++y)
            cards::over(reinterpret_cast<std::uint32_t*>(dst + size_t(y) * dstStride) + x0,
                        reinterpret_cast<const std::uint32_t*>(src + size_t(y - layer.y) * srcStride) + (x0 - layer.x),
                        x1 - x0);
        cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    }
    return true;
}

// Walks the elements in order, replacing each run by its layer and drawing the rest directly, so
// stacking matches the element list. It draws from the keys of the last takeChanges, which should
// therefore be called before it for each new state.
void Renderer::drawRetained(cairo_t* cr) {
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0) {
        draw(cr);  // layers are for scales and translations only
        return;
    }
    // Covers a first draw without any keys. When the sizes agree, the existing keys are used as
    // they are.
    if (keyStart_.size() != host_.nodes().size() + 1) takeChanges();
    useDensityFor(ctm);
    // Layers hold pixels made for one scale and one subpixel position, so any change of the matrix
    // redraws them all.
    const bool moved = !layerCtm_ || !sameMatrix(*layerCtm_, ctm);
    layerCtm_ = ctm;
    // Read once, before this method adds a clip of its own. It stays true for every layer because
    // the gauge's clip is taken off before each is composited.
    clip_ = wholePixelClip(cr);
    const cairo_filter_t filter = filterAt(ctm);
    const auto& nodes = host_.nodes();
    size_t next = 0;       // the next layer
    bool clipped = false;  // to the gauge's box, for the elements drawn straight in
    for (size_t i = 0; i < nodes.size();) {
        if (next < layers_.size() && layers_[next].first == i) {
            Layer& layer = layers_[next++];
            const auto from = key_.begin() + keyStart_[layer.first], to = key_.begin() + keyStart_[layer.end];
            // The four-iterator form also compares lengths, so a text that grew or shrank counts
            // as changed and neither range is read past its end.
            if (moved || !layer.drawn || !std::equal(layer.key.begin(), layer.key.end(), from, to)) {
                drawLayer(layer, ctm);
                releaseLayered(layer);
            }
            if (clipped) {
                cairo_restore(cr);
                clipped = false;
            }
            if (layer.image && !compositeLayer(cr, layer)) {
                // The layer is already clipped to the gauge's box.
                cairo_save(cr);
                // The layer is already in device pixels at a whole-pixel position, so it must not
                // be scaled a second time.
                cairo_identity_matrix(cr);
                cairo_set_source_surface(cr, layer.image.get(), layer.x, layer.y);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            // Skips the whole run. The layers are in element order, so next already points at the
            // following one.
            i = layer.end;
            continue;
        }
        if (drawn(i)) {
            // A card's mask holds the gauge's box already, and so does a
            // needle's when the card sampler draws it.
            const u32 kind = nodes[i].element->kind;
            const bool card = kind == kSprite || (kind == kNeedle && sampledTurns(ctm));
            // Equality means the clip is in the wrong state: on for a card, which doesn't want it,
            // or off for an element that does. Otherwise nothing changes, so neighbouring plain
            // elements share one save and clip.
            if (clipped == card) {
                if (card)
                    cairo_restore(cr);
                else {
                    cairo_save(cr);
                    cairo_rectangle(cr, 0, 0, width_, height_);
                    cairo_clip(cr);
                }
                clipped = !card;
            }
            if (kind == kSprite)
                drawSprite(cr, i, ctm);
            else if (card)
                drawNeedle(cr, i, ctm);
            else
                drawNode(cr, i, filter);
        }
        ++i;
    }
    // Balances the save left open when the last element drawn needed the clip.
    if (clipped) cairo_restore(cr);
    // The boxes describe this target and this call only, and mustn't be used for another.
    clip_.reset();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr)));
}

}  // namespace panelhost
