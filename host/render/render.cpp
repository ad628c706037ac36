/*
 * Draws a gauge's element list with cairo, and a panel out of such gauges. The Renderer
 * constructor turns bitmaps into images and masks, matches fonts and groups neighbouring elements
 * into layers. draw then repaints each visible element in list order, while drawRetained reuses
 * layers and device-sized masks. takeChanges records a key per element and, given a transform,
 * reports the boxes that changed; it has to run before drawRetained for new state to be noticed.
 * PanelRenderer::frame collects those boxes into tiles, clips to them and repaints through the
 * same drawPanel that a full repaint uses.
 */
#include "host/render/render.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include <unistd.h>

#include "host/core/files.h"
#include "host/core/text.h"
#include "host/render/card_sampler.h"
#include "host/render/skipped_marks.h"

namespace panelhost {

using namespace jetpanel;

namespace {

// The bounding box of an image's corners through a matrix.
struct Bounds {
    double x0, y0, x1, y1;
};
// The matrix is affine, so the four corners are enough to bound the whole image. A 10 by 4 image
// turned a quarter turn gives a box 4 wide and 10 high.
Bounds transformedBounds(const cairo_matrix_t& m, cairo_surface_t* image) {
    // Starts inside out, so the first corner sets all four sides.
    Bounds b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (double x : {0.0, double(cairo_image_surface_get_width(image))})
        for (double y : {0.0, double(cairo_image_surface_get_height(image))}) {
            double tx = x, ty = y;
            cairo_matrix_transform_point(&m, &tx, &ty);
            b.x0 = std::min(b.x0, tx);
            b.y0 = std::min(b.y0, ty);
            b.x1 = std::max(b.x1, tx);
            b.y1 = std::max(b.y1, ty);
        }
    return b;
}

// The colour key: in an image prepared as transparent, pixels of exactly this colour become clear.
constexpr u32 kTransparentRgb = 0x000000;
// A mask bitmap opens only at pixels of exactly this colour; prepareMask closes it everywhere
// else.
constexpr u32 kMaskRgb = 0x010101;
// Shifts beyond this many pixels put an image far outside any gauge; the
// bound keeps cairo's fixed-point coordinates in range.
constexpr double kMaxShift = 100000.0;

// A record colour, 0x00BBGGRR.
void setRecordColour(cairo_t* cr, u32 c) {
    // Red is the low byte here, so 0x0000FF is pure red. The panel's colours, painted by fillRgb,
    // hold red in the high byte; the two functions cannot be swapped.
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// A missing value, NaN and either infinity all give the fallback, so an element without a usable
// result is drawn unshifted or unturned.
double finiteOr(const std::optional<double>& v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

// An infinite product ends at the bound, but NaN compares false with both bounds and comes out
// unchanged. Zero times an infinite scale is such a case, which is why callers test the result
// with isfinite.
double clampShift(double v) { return std::clamp(v, -kMaxShift, kMaxShift); }

// Where a moving element's strip sits along one axis, relative to its
// window: 0 for the minimum (first pixels aligned), travel for the maximum
// (last pixels aligned), linear between, clamped. NaN and axes that cannot
// move give the minimum.
double stripOffset(const std::optional<double>& result, double lo, double hi, int stripLength, int windowLength) {
    // Equal limits would divide by zero below. An infinite result is let through on purpose of the
    // clamp, which puts it at one end of the strip.
    if (!result || std::isnan(*result) || !std::isfinite(lo) || !std::isfinite(hi) || lo == hi) return 0;
    // With limits 0 and 100 and a result of 25, t is 0.25. A reversed range works too: limits 100
    // and 0 with a result of 75 give -25 / -100, again 0.25.
    const double t = std::clamp((*result - lo) / (hi - lo), 0.0, 1.0);
    // The offset is negative because the strip slides left or up behind a window that stays put. A
    // strip of 300 in a window of 100 travels 200, so t = 0.25 gives -50.
    return -t * (stripLength - windowLength);
}

// A pattern of the surface whose texture-to-gauge placement is m.
cairo_pattern_t* placed(cairo_surface_t* s, cairo_matrix_t m, cairo_filter_t filter) {
    // The caller owns the returned pattern and hands it to paint or paintMasked, which release it.
    cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
    // cairo's pattern matrix runs from user space to the surface, the opposite way to a placement,
    // so the placement is inverted first.
    if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, filter);
    return p;
}

cairo_pattern_t* at(cairo_surface_t* s, double x, double y, cairo_filter_t filter) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    return placed(s, m, filter);
}

// Takes over the caller's reference to p. cairo_set_source holds one of its own, so the pattern
// lives as long as the context still needs it.
void paint(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

// Takes over both patterns. The source shows in proportion to the mask's alpha, so a clear mask
// pixel leaves the target as it was.
void paintMasked(cairo_t* cr, cairo_pattern_t* source, cairo_pattern_t* mask) {
    cairo_set_source(cr, source);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(source);
    cairo_pattern_destroy(mask);
}

// A module's text buffer is 8-bit text in the Windows Western code page
// (westernToUtf8, as the JSON reports it). Control characters, and the
// bytes the code page leaves undefined, are drawn as spaces.
std::string characterUtf8(unsigned char c) {
    // Each byte yields one string, even an undrawable one, so string positions equal byte
    // positions. drawText relies on that when it looks up highlighted characters by index.
    if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return " ";
    return westernToUtf8(std::string(1, char(c)));
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    // The casts matter: tolower is undefined for a negative value other than EOF, and plain char
    // may be signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

void checkScale(double scale) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(scale >= kMinScale && scale <= kMaxScale)) {
        char b[64];
        std::snprintf(b, sizeof b, "%g", scale);
        throw HostError(std::string("the scale must be from 0.01 to 8, not ") + b);
    }
}

// Rounds to the nearest pixel and never returns less than 1: 101 at scale 0.5 is 50.5 and gives
// 51, while 33 at 0.01 is 0.33 and gives 1. The negated test sends NaN to 1 too.
int scaledSide(double length, double scale) {
    const double v = std::round(length * scale);
    if (!(v >= 1)) return 1;
    // Far beyond any image newImage makes, yet the asked size in its message.
    return v > double(INT32_MAX) ? INT32_MAX : static_cast<int>(v);
}

// The result starts fully transparent, as cairo clears a new image surface. The size is checked
// first so that the message can name it; cairo's own failure, such as lack of memory, is reported
// separately.
Surface newImage(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        throw HostError("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is out of range (1 to 16384 on a side)");
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(std::string("cannot make an image: ") + cairo_status_to_string(cairo_surface_status(s.get())));
    return s;
}

Surface drawImage(int width, int height, const std::function<void(cairo_t*)>& draw) {
    Surface image = newImage(width, height);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(image.get()), cairo_destroy);
    draw(cr.get());
    // Ends the drawing before the flush, so the finished pixels are in the image when it is
    // returned. If draw throws, the context and the image are released by their owners.
    cr.reset();
    cairo_surface_flush(image.get());
    return image;
}

// Streams the PNG through a descriptor supplied by writeFileReplacing. Failure is signalled by
// returning false with errno set, so the cause has to be carried past cairo, which reports no more
// than a status.
void writePng(cairo_surface_t* image, const std::string& path) {
    writeFileReplacing(path, [&](int fd) {
        int error = 0;
        // cairo takes a plain function pointer, so the callback cannot capture anything and
        // receives its descriptor and error slot through this struct.
        struct Sink {
            int fd;
            int* error;
        } sink{fd, &error};
        const auto put = [](void* closure, const unsigned char* data, unsigned int length) {
            auto* s = static_cast<Sink*>(closure);
            // cairo may call this many times for one picture. errno is copied at the failing
            // write, before later calls can change it.
            if (writeAll(s->fd, data, length)) return CAIRO_STATUS_SUCCESS;
            *s->error = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        };
        const cairo_status_t status = cairo_surface_write_to_png_stream(image, put, &sink);
        if (status == CAIRO_STATUS_SUCCESS) return true;
        // The error of the write itself comes first. Without one the failure arose inside cairo
        // and is mapped to out of memory or a general I/O error.
        errno = error ? error : (status == CAIRO_STATUS_NO_MEMORY ? ENOMEM : EIO);
        return false;
    });
}

// The whole name must match apart from case: "courier new" finds the fixed-width face, but the
// same name with a trailing space falls through to the default. A requested weight is added later,
// in the constructor.
FontChoice fontFor(const std::string& name) {
    if (equalsIgnoringCase(name, "Courier New")) return {"Liberation Mono", false};
    if (equalsIgnoringCase(name, "Courier New Bold")) return {"Liberation Mono", true};
    if (equalsIgnoringCase(name, "Quartz")) return {"DSEG7 Classic", false};
    return {"Liberation Sans", false};  // Arial, and every name we do not know
}

void releaseRenderCaches() {
    // cairo goes first because its font caches may still refer to fontconfig's data. Its reset
    // requires that no cairo objects are in use, so renderers, fonts and surfaces must be gone
    // before this call.
    cairo_debug_reset_static_data();
    FcFini();
}

// A text element's font face, matched through fontconfig.
struct Renderer::Font {
    // Both pointers are owned and start null, so a partly filled Font is released correctly when
    // the constructor throws between the two.
    cairo_font_face_t* face = nullptr;
    cairo_font_options_t* options = nullptr;
    ~Font() {
        if (face) cairo_font_face_destroy(face);
        if (options) cairo_font_options_destroy(options);
    }
};

// A run of elements drawn once into an image at the device's pixels and
// composited until what they show changes: nodes [first, end).
struct Renderer::Layer {
    size_t first, end;
    std::vector<std::uint64_t> key;  // the nodes' keys when drawn
    Surface image;                   // none: nothing of the run is visible
    int x = 0, y = 0;                // the image's device pixel
    // Tells a layer that was never drawn from one that was drawn and found nothing visible; both
    // have no image.
    bool drawn = false;
};

namespace {
// Elements whose picture changes seldom: drawn into layers.
bool layered(u32 kind) { return kind == kStatic || kind == kIcon || kind == kString; }
}  // namespace

// Prepares the bitmaps, masks and fonts the elements name now, so that a bad bitmap or a lack of
// fonts is reported when the renderer is made and not in the middle of a frame. Afterwards it
// groups the elements into layers.
Renderer::Renderer(const Host& host) : host_(host) {
    const std::string where = host.module().path() + ": ";
    if (!host.elementsInstalled()) throw HostError(where + "the renderer needs the gauge's elements installed");
    const Bitmap& bg = host.background();
    // The background bitmap sets the gauge's size, which every drawing path uses as its clip.
    width_ = bg.width;
    height_ = bg.height;
    const auto& nodes = host.nodes();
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
                // The states of an icon use every third bitmap id: an icon at 40 with three states
                // uses 40, 43 and 46. drawNode and extents apply the same step.
                for (u32 k = 0; k < reinterpret_cast<const IconElement*>(e)->states; ++k)
                    prepareImage(e->bitmap + 3 * k, transparent);
                break;
            case kMoving:
            case kSprite:
                prepareImage(e->bitmap, transparent);
                // The clip mask sits three ids after the strip or card it belongs to.
                prepareMask(e->bitmap + 3);
                break;
            case kString: {
                const auto* t = reinterpret_cast<const StringElement*>(e);
                const FontChoice choice = fontFor(t->fontName);
                FcPattern* pattern = FcPatternCreate();
                FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(choice.family.c_str()));
                // Either source can ask for bold: the face chosen by name, or a weight of 600 or
                // more in the element.
                FcPatternAddInteger(pattern, FC_WEIGHT,
                                    choice.bold || t->fontWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
                FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
                // fontconfig expects both substitutions before a match: the first applies the
                // configured rules, the second fills in the properties left unset.
                FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
                FcDefaultSubstitute(pattern);
                FcResult result;
                // The match is the closest installed font, not necessarily the family asked for,
                // so a missing family gives another face. The error below needs a null match.
                FcPattern* match = FcFontMatch(nullptr, pattern, &result);
                FcPatternDestroy(pattern);
                if (!match)
                    throw HostError(where + "no installed font for '" + t->fontName + "' (" + choice.family + ")");
                auto font = std::make_unique<Font>();
                // The face keeps its own hold on the pattern, so match can be released right
                // after.
                font->face = cairo_ft_font_face_create_for_pattern(match);
                FcPatternDestroy(match);
                // Unhinted outlines and metrics: the same shapes at every scale.
                font->options = cairo_font_options_create();
                // Grey antialiasing avoids coloured fringes. drawText measures at one size and
                // draws at another, which works because unhinted metrics grow in proportion.
                cairo_font_options_set_antialias(font->options, CAIRO_ANTIALIAS_GRAY);
                cairo_font_options_set_hint_style(font->options, CAIRO_HINT_STYLE_NONE);
                cairo_font_options_set_hint_metrics(font->options, CAIRO_HINT_METRICS_OFF);
                fonts_[i] = std::move(font);
                break;
            }
            default:
                break;
        }
    }
    // Runs of statics and icons make one layer each; every text its own.
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The kinds static, icon, needle, static, string, static give the layers [0, 2), [3, 4),
        // [4, 5) and [5, 6). The needle is in none of them and is drawn between the first two.
        const u32 kind = nodes[i].element->kind;
        if (!layered(kind)) continue;
        // A run must have no gap: an element between two layered ones has to be painted between
        // them, and one image could not keep that order. A text stays alone so that a change of
        // its characters does not redraw its neighbours.
        const bool joins = kind != kString && !layers_.empty() && layers_.back().end == i &&
                           nodes[layers_.back().first].element->kind != kString;
        if (joins)
            layers_.back().end = i + 1;
        else
            layers_.push_back(Layer{i, i + 1, {}, nullptr});
    }
}

Renderer::~Renderer() = default;

// Keeps one image per pair of id and transparency, since a bitmap used both ways needs different
// alpha. The map owns the surface and callers borrow the pointer. It is const because filling the
// cache changes no picture.
cairo_surface_t* Renderer::prepareImage(u32 id, bool transparent) const {
    if (auto it = images_.find({id, transparent}); it != images_.end()) return it->second.get();
    const Bitmap& b = host_.module().bitmap(id);
    Surface s = newImage(b.width, b.height);
    // cairo asks for a flush before its pixels are touched directly and a dirty mark afterwards,
    // or it may go on using older contents.
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < b.height; ++y) {
        // Rows are found by stride, which may be larger than four bytes per pixel. The cast makes
        // the product in size_t, beyond the range of int.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t rgb = b.at(x, y) & 0xFFFFFF;
            // A cleared pixel is 0 in all channels because the format is premultiplied. In a
            // transparent image 0x000000 becomes 0, while 0x010101 stays opaque as 0xFF010101.
            row[x] = transparent && rgb == kTransparentRgb ? 0 : 0xFF000000u | rgb;
        }
    }
    cairo_surface_mark_dirty(s.get());
    return (images_[{id, transparent}] = std::move(s)).get();
}

// Builds a hard-edged alpha mask: 0xFF at the mask colour, 0 elsewhere. Soft edges appear only
// later, when the mask is sampled at another scale. A mask already made for the id is kept.
void Renderer::prepareMask(u32 id) {
    if (masks_.count(id)) return;
    const Bitmap& b = host_.module().bitmap(id);
    // newImage makes colour surfaces, so the size limit is applied here for the alpha one.
    if (b.width > kMaxImageSide || b.height > kMaxImageSide)
        throw HostError(host_.module().path() + ": bitmap " + hexNumber(id) + " is too large");
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_A8, b.width, b.height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": cannot make the mask of bitmap " + hexNumber(id));
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            data[static_cast<size_t>(y) * stride + x] = (b.at(x, y) & 0xFFFFFF) == kMaskRgb ? 0xFF : 0;
    cairo_surface_mark_dirty(s.get());
    masks_[id] = std::move(s);
}

// Creates the image on first use, so a bitmap id or transparency flag that differs from what the
// constructor saw can still be drawn.
cairo_surface_t* Renderer::image(u32 id, bool transparent) const { return prepareImage(id, transparent); }

// Unlike image, this makes nothing: at() throws for an id that was not prepared by the
// constructor.
cairo_surface_t* Renderer::mask(u32 id) const { return masks_.at(id).get(); }

// Repaints from the elements' present state without reading the recorded keys or the layers, so no
// earlier call is needed. The context may carry any transform.
void Renderer::draw(cairo_t* cr) const {
    // Bilinear everywhere the gauge is not shrunk; a shrunk gauge needs
    // cairo's averaging filter to stay free of aliasing.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // The square root of the determinant is the mean scale and does not depend on a turn. Scales
    // of 0.5 and 2 on the two axes average to 1 and count as not shrunk. The threshold just below
    // 1 absorbs rounding.
    const double deviceScale = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    const cairo_filter_t filter = deviceScale < 0.999 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;

    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width_, height_);
    cairo_clip(cr);
    const auto& nodes = host_.nodes();
    // Depth-first, root first: every child over its parent, in list order.
    for (size_t i = 0; i < nodes.size(); ++i)
        if (drawn(i)) drawNode(cr, i, filter);
    cairo_restore(cr);
    // A cairo context keeps its first error and ignores later drawing, so one test at the end
    // covers all elements.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr)));
}

namespace {

// Compares doubles by representation. A NaN then equals the same NaN and does not look like a
// change on each frame; 0.0 and -0.0 differ, which costs no more than a redraw.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The presence flag keeps a missing value apart from 0.0, whose bits are zero as well.
void appendOptional(std::vector<std::uint64_t>& key, const std::optional<double>& v) {
    key.push_back(v.has_value());
    key.push_back(v ? bits(*v) : 0);
}

// Packs two values without mixing them: pair(1, 2) is 0x100000002.
std::uint64_t pair(std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) << 32 | b; }

// Has to apply the same rule as draw, or a retained frame would use another filter than a full
// repaint.
cairo_filter_t filterFor(const cairo_matrix_t& ctm) {
    const double deviceScale = std::sqrt(std::fabs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
    return deviceScale < 0.999 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
}

// Exact on purpose: the slightest difference in scale or position changes how pixels are sampled,
// so cached pixels may not be reused.
bool sameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// A card's texture-to-gauge placement: the anchor (width / a, height / b)
// pinned on the offset point and the turn centre (a non-positive integer
// puts it on the texture's first edge), shifted, scaled and turned.
cairo_matrix_t cardPlacement(const SpriteElement* sp, const ElementState& s, cairo_surface_t* texture) {
    const double tw = cairo_image_surface_get_width(texture), th = cairo_image_surface_get_height(texture);
    // The integer divides the texture: 2 on a texture 200 wide puts the anchor at 100, its middle.
    const double ax = sp->integers[0] > 0 ? tw / sp->integers[0] : 0.0;
    const double ay = sp->integers[1] > 0 ? th / sp->integers[1] : 0.0;
    double sx = clampShift(finiteOr(s.x, 0) * sp->x.scale);
    double sy = clampShift(finiteOr(s.y, 0) * sp->y.scale);
    // Catches the NaN that clampShift lets through, as from a shift of 0 with an infinite scale.
    if (!std::isfinite(sx)) sx = 0;
    if (!std::isfinite(sy)) sy = 0;
    double degrees = std::fmod(finiteOr(s.rotation, 0) * sp->rotation.scale, 360.0);
    // fmod of an infinite product is NaN; such a card is drawn unturned instead of putting NaN in
    // the matrix.
    if (!std::isfinite(degrees)) degrees = 0;
    cairo_matrix_t m;
    // cairo applies the last call first, so a texture point is shifted and moved by the anchor,
    // then scaled, turned and put on the offset. Without a shift the anchor therefore stays on the
    // offset at any turn. A texture scale of 2 draws the card at half size.
    cairo_matrix_init_translate(&m, sp->header.offset.x, sp->header.offset.y);
    cairo_matrix_rotate(&m, -degrees * M_PI / 180.0);  // positive: counter-clockwise on screen
    cairo_matrix_scale(&m, 1.0 / sp->textureScale[0], 1.0 / sp->textureScale[1]);
    cairo_matrix_translate(&m, sx - ax, sy - ay);
    return m;
}

}  // namespace

// Appends the state that decides an element's picture. Equal keys are taken to mean equal
// pictures, so a value that can change while the gauge runs and that alters the drawing belongs
// here, or its old picture would stay on screen.
void Renderer::appendKey(size_t i, std::vector<std::uint64_t>& key) const {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    // Other flag bits are masked off so that they cannot cause a redraw. The failed state is part
    // of the key because it hides the element, as drawn shows.
    key.push_back(pair((e->imageFlags & (kImageHidden | kImageTransparent)) | (s.failed ? 2u : 0u), e->bitmap));
    key.push_back(pair(std::uint32_t(e->position.x), std::uint32_t(e->position.y)));
    switch (e->kind) {
        case kNeedle:
            key.push_back(pair(std::uint32_t(e->offset.x), std::uint32_t(e->offset.y)));
            // The raw angle is stored, so 10 and 370 differ although they look alike; that costs
            // one unneeded redraw and nothing else.
            key.push_back(bits(s.angle));
            break;
        case kSlider: {
            const auto* sl = reinterpret_cast<const SliderElement*>(e);
            appendOptional(key, s.x);
            appendOptional(key, s.y);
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
            // The length is bounded by maxLength, so a buffer without a terminator is not read
            // past its end. A null buffer counts as empty text.
            const size_t length = t->buffer ? strnlen(t->buffer, t->maxLength) : 0;
            key.push_back(length);
            // Eight characters go into each word: a text of 11 fills one word and three bytes of a
            // second, the rest being zero. memcpy is used because the buffer need not be aligned.
            for (size_t c = 0; c < length; c += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, t->buffer + c, std::min<size_t>(8, length - c));
                key.push_back(word);
            }
            if (host_.selection() != 0) {
                const std::vector<int> lit = host_.highlighted(i);
                // The count comes before the indices, so lists of different lengths cannot run
                // together into equal keys.
                key.push_back(lit.size());
                for (int c : lit) key.push_back(std::uint64_t(c));
            }
            break;
        }
        default:
            break;
    }
}

// Rebuilds the keys of all elements in one flat array and compares it with the last one. It
// returns whether anything differs, without telling what or where.
bool Renderer::takeChanges() {
    const size_t n = host_.nodes().size();
    key_.clear();
    // One extra entry holds the end of the array, so the key of element i is the range from
    // keyStart_[i] to keyStart_[i + 1], the last element included.
    keyStart_.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
        keyStart_[i] = key_.size();
        appendKey(i, key_);
    }
    keyStart_[n] = key_.size();
    const bool changed = key_ != lastKey_;
    if (changed) {
        lastKey_ = key_;
        lastKeyStart_ = keyStart_;
    }
    return changed;
}

// Reports which device pixels changed since the last call. Boxes are appended to damage, so the
// caller clears it beforehand.
bool Renderer::takeChanges(const cairo_matrix_t& ctm, std::vector<PixelBox>& damage) {
    // Copied before the call below, which overwrites both arrays with the current keys.
    const std::vector<std::uint64_t> before = lastKey_;
    const std::vector<size_t> beforeStart = lastKeyStart_;
    // takeChanges stands first in the condition so that the keys are refreshed even when the
    // transform differs.
    if (!takeChanges() && extentsCtm_ && sameMatrix(*extentsCtm_, ctm)) return false;
    const size_t n = host_.nodes().size();
    // With a new transform, or without a record of matching size, the stored extents do not
    // describe what is on screen, so each element is handled as changed.
    const bool fresh = !extentsCtm_ || !sameMatrix(*extentsCtm_, ctm) || beforeStart.size() != n + 1;
    extentsCtm_ = ctm;
    extents_.resize(n);
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
        // Comparing with both ends given also covers keys of different length, as when a text
        // grows.
        if (!fresh && std::equal(before.begin() + beforeStart[i], before.begin() + beforeStart[i + 1],
                                 key_.begin() + keyStart_[i], key_.begin() + keyStart_[i + 1]))
            continue;
        changed = true;
        // Both places are damaged: where the element was, to uncover what lies beneath, and where
        // it is now. For an element that became hidden the second list is empty and the old boxes
        // alone are reported.
        damage.insert(damage.end(), extents_[i].begin(), extents_[i].end());
        extents_[i].clear();
        extents(i, ctm, extents_[i]);
        damage.insert(damage.end(), extents_[i].begin(), extents_[i].end());
    }
    return changed;
}

// True when turned images go through the card sampler. sampleCard fits its transform without
// regard to the clip, so a partial redraw then gives the pixels of a whole one.
bool Renderer::sampledTurns(const cairo_matrix_t& ctm) const {
    return filterFor(ctm) == CAIRO_FILTER_BILINEAR && cards::activeKernel() != cards::Kernel::Pixman;
}

// Lists the boxes of needles and cards that cairo itself would draw, which have to be repainted
// whole if any part is. With the card sampler in use there is nothing to list. The boxes are
// appended to out.
void Renderer::wholeExtents(const cairo_matrix_t& ctm, std::vector<PixelBox>& out) {
    if (sampledTurns(ctm)) return;
    const auto& nodes = host_.nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ElementHeader* e = nodes[i].element;
        if (!drawn(i) || !(e->kind == kNeedle || e->kind == kSprite)) continue;
        const ElementState& s = host_.state(i);
        cairo_surface_t* bitmap = image(e->bitmap, e->imageFlags & kImageTransparent);
        cairo_matrix_t m;
        if (e->kind == kNeedle) {
            // The placement has to match the one in drawNode, or the box would lie beside the
            // needle that is drawn.
            const double angle = std::isfinite(s.angle) ? std::fmod(s.angle, 360.0) : 0.0;
            cairo_matrix_init_translate(&m, e->position.x + 0.5, e->position.y + 0.5);
            cairo_matrix_rotate(&m, angle * M_PI / 180.0);
            cairo_matrix_translate(&m, -(e->offset.x + 0.5), -(e->offset.y + 0.5));
        } else {
            m = cardPlacement(reinterpret_cast<const SpriteElement*>(e), s, bitmap);
        }
        cairo_matrix_t d;
        cairo_matrix_multiply(&d, &m, &ctm);
        const auto [x0, y0, x1, y1] = transformedBounds(d, bitmap);
        // The averaging filter reaches further the more the gauge is shrunk: at scale 1 the margin
        // is 2 pixels, at 0.25 it is 2 / 0.25 = 8. The formula expects positive scales.
        const double reach = std::max(2.0, 2 / std::min(ctm.xx, ctm.yy));
        // The limits are applied while the values are still doubles, because converting one
        // outside int's range is undefined.
        out.push_back(
            {int(std::clamp(std::floor(x0 - reach), -1e9, 1e9)), int(std::clamp(std::floor(y0 - reach), -1e9, 1e9)),
             int(std::clamp(std::ceil(x1 + reach), -1e9, 1e9)), int(std::clamp(std::ceil(y1 + reach), -1e9, 1e9))});
    }
}

// Appends the device boxes an element may touch. They may be too large but must not be too small,
// as a missed pixel would keep its old contents. A hidden or failed element adds none.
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
        double dx0 = HUGE_VAL, dy0 = HUGE_VAL, dx1 = -HUGE_VAL, dy1 = -HUGE_VAL;
        for (double x : {x0, x1})
            for (double y : {y0, y1}) {
                double tx = x, ty = y;
                cairo_matrix_transform_point(&d, &tx, &ty);
                dx0 = std::min(dx0, tx);
                dy0 = std::min(dy0, ty);
                dx1 = std::max(dx1, tx);
                dy1 = std::max(dy1, ty);
            }
        // When the gauge is enlarged, a source pixel spreads over as many device pixels as the
        // scale: at 3 the reach is 3 + 1 = 4.
        const double reach = std::max(1.0, std::max(ctm.xx, ctm.yy)) + 1;
        // Cuts the box to the gauge's, with a pixel to spare for edges that cover a device pixel
        // partly.
        dx0 = std::max(std::floor(dx0 - reach), std::floor(gx0) - 1);
        dy0 = std::max(std::floor(dy0 - reach), std::floor(gy0) - 1);
        dx1 = std::min(std::ceil(dx1 + reach), std::ceil(gx1) + 1);
        dy1 = std::min(std::ceil(dy1 + reach), std::ceil(gy1) + 1);
        if (!(dx1 > dx0 && dy1 > dy0)) return;
        const auto clampInt = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
        out.push_back({clampInt(dx0), clampInt(dy0), clampInt(dx1), clampInt(dy1)});
    };
    // Only where an image has ink.
    const auto inked = [&](cairo_surface_t* image, const cairo_matrix_t& m) {
        // One box per patch of ink keeps a slanted needle's damage a chain of small boxes instead
        // of the large one around the whole bitmap.
        for (const InkBox& b : inkBoxes(image)) add(b.x0, b.y0, b.x1, b.y1, m);
    };
    cairo_matrix_t m;
    switch (e->kind) {
        case kStatic:
            cairo_matrix_init_translate(&m, px, py);
            inked(image(e->bitmap, transparent), m);
            break;
        case kIcon: {
            const auto* ic = reinterpret_cast<const IconElement*>(e);
            const std::int32_t k = std::clamp<std::int32_t>(s.state, 0, std::int32_t(ic->states) - 1);
            cairo_matrix_init_translate(&m, px, py);
            inked(image(e->bitmap + 3 * u32(k), transparent), m);
            break;
        }
        case kSlider: {
            const auto* sl = reinterpret_cast<const SliderElement*>(e);
            const double dx = clampShift(finiteOr(s.x, 0) * sl->xScale);
            const double dy = clampShift(finiteOr(s.y, 0) * sl->yScale);
            // The shift is limited and checked as in drawNode, so the damage follows the slider to
            // the place where it is painted.
            cairo_matrix_init_translate(&m, px + (std::isfinite(dx) ? dx : 0), py + (std::isfinite(dy) ? dy : 0));
            inked(image(e->bitmap, transparent), m);
            break;
        }
        case kNeedle: {
            const double angle = std::isfinite(s.angle) ? std::fmod(s.angle, 360.0) : 0.0;
            cairo_matrix_init_translate(&m, px + 0.5, py + 0.5);
            cairo_matrix_rotate(&m, angle * M_PI / 180.0);
            cairo_matrix_translate(&m, -(e->offset.x + 0.5), -(e->offset.y + 0.5));
            inked(image(e->bitmap, transparent), m);
            break;
        }
        case kMoving:
        case kSprite: {
            // The strip or the card shows only through its mask.
            cairo_surface_t* window = mask(e->bitmap + 3);
            cairo_matrix_init_translate(&m, px, py);
            add(0, 0, cairo_image_surface_get_width(window), cairo_image_surface_get_height(window), m);
            break;
        }
        case kString: {
            const auto* t = reinterpret_cast<const StringElement*>(e);
            cairo_matrix_init_identity(&m);
            // The coordinates already include the position, hence the identity matrix. An empty
            // text box is skipped just as drawText skips it.
            if (t->size.width > 0 && t->size.height > 0) add(px, py, px + t->size.width, py + t->size.height, m);
            break;
        }
        default:
            break;
    }
}

// Draws a run of elements into the layer's own image and notes the keys it was drawn from. key_
// and keyStart_ must be current, and ctm must be a scale and a translation with no turn.
void Renderer::drawLayer(Layer& layer, const cairo_matrix_t& ctm) const {
    layer.drawn = true;
    layer.key.assign(key_.begin() + keyStart_[layer.first], key_.begin() + keyStart_[layer.end]);
    // The run's box in the gauge's frame: every bitmap's (every state's for
    // an icon), a text's box; within the gauge's.
    double x0 = width_, y0 = height_, x1 = 0, y1 = 0;
    const auto& nodes = host_.nodes();
    for (size_t i = layer.first; i < layer.end; ++i) {
        const ElementHeader* e = nodes[i].element;
        if (!drawn(i)) continue;
        double w = 0, h = 0;
        if (e->kind == kString) {
            const auto* t = reinterpret_cast<const StringElement*>(e);
            w = t->size.width;
            h = t->size.height;
        } else {
            // Counting all states of an icon keeps the box the same when the state changes, so the
            // image below can be reused.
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
    x0 = std::max(x0, 0.0);
    y0 = std::max(y0, 0.0);
    x1 = std::min<double>(x1, width_);
    y1 = std::min<double>(y1, height_);
    if (x1 <= x0 || y1 <= y0) {
        // The layer still counts as drawn, so the run is not examined again until its keys or the
        // transform change.
        layer.image.reset();
        return;
    }
    // In device pixels, rounded out by one for the filter's reach.
    const int dx0 = int(std::floor(ctm.x0 + x0 * ctm.xx)) - 1, dy0 = int(std::floor(ctm.y0 + y0 * ctm.yy)) - 1;
    const int dx1 = int(std::ceil(ctm.x0 + x1 * ctm.xx)) + 1, dy1 = int(std::ceil(ctm.y0 + y1 * ctm.yy)) + 1;
    // A new surface is made only for another size; otherwise the old one is cleared and drawn
    // over.
    if (!layer.image || cairo_image_surface_get_width(layer.image.get()) != dx1 - dx0 ||
        cairo_image_surface_get_height(layer.image.get()) != dy1 - dy0)
        layer.image = newImage(dx1 - dx0, dy1 - dy0);
    layer.x = dx0;
    layer.y = dy0;
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(layer.image.get()), cairo_destroy);
    // A reused image still holds the previous picture, and painting over it would leave traces
    // wherever the new one is transparent.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_matrix_t m = ctm;
    // Moves the device pixel (dx0, dy0) to the image's corner. The shift is a whole number of
    // pixels, so sampling falls on the same fractions as when drawing straight into the frame.
    m.x0 -= dx0;
    m.y0 -= dy0;
    cairo_set_matrix(cr.get(), &m);
    cairo_rectangle(cr.get(), 0, 0, width_, height_);
    cairo_clip(cr.get());
    const cairo_filter_t filter = filterFor(ctm);
    for (size_t i = layer.first; i < layer.end; ++i)
        if (drawn(i)) drawNode(cr.get(), i, filter);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr.get())));
    cr.reset();
    cairo_surface_flush(layer.image.get());
}

// Blends the layer into the target's memory, once per clip rectangle. It returns false before
// touching a pixel when the target or the clip does not suit, and drawRetained then lets cairo
// paint the layer.
bool Renderer::compositeLayer(cairo_t* cr, const Layer& layer) const {
    // Straight into an image's pixels, for a clip of whole device pixels
    // (else cairo composites it).
    cairo_surface_t* target = cairo_get_group_target(cr);
    double ox = 0, oy = 0;
    // With a device offset, cairo's coordinates would no longer be the image's own rows and
    // columns.
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || ox != 0 || oy != 0)
        return false;
    cairo_save(cr);
    // cairo gives the clip rectangles in user space; under the identity matrix they are device
    // pixels. The restore below puts the caller's matrix back.
    cairo_identity_matrix(cr);
    std::unique_ptr<cairo_rectangle_list_t, void (*)(cairo_rectangle_list_t*)> clip(cairo_copy_clip_rectangle_list(cr),
                                                                                    cairo_rectangle_list_destroy);
    cairo_restore(cr);
    // The status is an error when the clip cannot be expressed as rectangles.
    if (clip->status != CAIRO_STATUS_SUCCESS) return false;
    for (int k = 0; k < clip->num_rectangles; ++k) {
        const cairo_rectangle_t& r = clip->rectangles[k];
        // A fractional edge would need partial coverage, which a plain row copy cannot give.
        if (r.x != std::floor(r.x) || r.y != std::floor(r.y) || r.width != std::floor(r.width) ||
            r.height != std::floor(r.height))
            return false;
    }
    cairo_surface_t* image = layer.image.get();
    const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const unsigned char* src = cairo_image_surface_get_data(image);
    const int srcStride = cairo_image_surface_get_stride(image);
    unsigned char* dst = cairo_image_surface_get_data(target);
    const int dstStride = cairo_image_surface_get_stride(target);
    cairo_surface_flush(target);
    for (int k = 0; k < clip->num_rectangles; ++k) {
        const cairo_rectangle_t& r = clip->rectangles[k];
        // The span is the overlap of clip, layer and target. A clip from 0 to 64, a layer 40 wide
        // at 50 and a target 80 wide give 50 to 64.
        const int x0 = std::max({int(r.x), layer.x, 0}), y0 = std::max({int(r.y), layer.y, 0});
        const int x1 = std::min({int(r.x + r.width), layer.x + iw, tw});
        const int y1 = std::min({int(r.y + r.height), layer.y + ih, th});
        if (x1 <= x0 || y1 <= y0) continue;
        // The source row and column are counted from the layer's corner, the destination's from
        // the target's.
        for (int y = y0; y < y1; ++y)
            cards::over(reinterpret_cast<std::uint32_t*>(dst + size_t(y) * dstStride) + x0,
                        reinterpret_cast<const std::uint32_t*>(src + size_t(y - layer.y) * srcStride) + (x0 - layer.x),
                        x1 - x0);
        // Tells cairo that the pixels were written behind its back.
        cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
    }
    return true;
}

// A card's clip mask as the device samples it, for one device transform:
// each frame then samples only the texture.
struct Renderer::SpriteCache {
    // The transform the mask was made for. Its users compare it with the current one and build a
    // new cache when the two differ.
    cairo_matrix_t ctm;
    Surface mask;  // A8, the mask's values at device pixels
    // The device pixel of the mask's corner; the sampler needs it to line the mask up with the
    // target.
    int x = 0, y = 0;

    // An alpha mask at the device pixels the gauge-pixel box (bx, by, bw,
    // bh) covers through ctm, a pixel of margin on each side; draw paints it
    // on a context set to gauge pixels. Throws HostError with tooLarge for a
    // mask beyond the largest image.
    SpriteCache(const cairo_matrix_t& transform, double bx, double by, double bw, double bh,
                const std::string& tooLarge, const std::function<void(cairo_t*)>& draw)
        : ctm(transform) {
        x = int(std::floor(ctm.x0 + bx * ctm.xx)) - 1;
        y = int(std::floor(ctm.y0 + by * ctm.yy)) - 1;
        const int x1 = int(std::ceil(ctm.x0 + (bx + bw) * ctm.xx)) + 1;
        const int y1 = int(std::ceil(ctm.y0 + (by + bh) * ctm.yy)) + 1;
        // Checked before the surface is created, so the message can name the element or the gauge
        // concerned.
        if (x1 - x > kMaxImageSide || y1 - y > kMaxImageSide) throw HostError(tooLarge);
        mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x, y1 - y));
        std::unique_ptr<cairo_t, void (*)(cairo_t*)> mc(cairo_create(mask.get()), cairo_destroy);
        cairo_matrix_t m = ctm;
        // The corner is a whole number of pixels, so the mask is sampled at the same fractions as
        // in a frame.
        m.x0 -= x;
        m.y0 -= y;
        cairo_set_matrix(mc.get(), &m);
        draw(mc.get());
        mc.reset();
        cairo_surface_flush(mask.get());
    }
};

// Splits an image into tiles and returns the tight box of visible pixels in each. The result is
// kept by surface, which suits images that are filled once and not altered later.
const std::vector<Renderer::InkBox>& Renderer::inkBoxes(cairo_surface_t* image) {
    auto [it, fresh] = inks_.try_emplace(image);
    if (!fresh) return it->second;
    // Tiles of kInkTile x kInkTile pixels, each cut to its ink.
    constexpr int kInkTile = 16;
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int ty = 0; ty < h; ty += kInkTile)
        for (int tx = 0; tx < w; tx += kInkTile) {
            // Inside out at first: if no visible pixel is found, x1 stays 0 and the tile is left
            // out below.
            InkBox box{w, h, 0, 0};
            // The last tiles are cut at the image's edge: an image of 40 by 20 has three columns
            // and two rows, the last ones 8 wide and 4 high.
            for (int y = ty; y < std::min(h, ty + kInkTile); ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + size_t(y) * stride);
                for (int x = tx; x < std::min(w, tx + kInkTile); ++x)
                    if (row[x] >> 24) {
                        box.x0 = std::min(box.x0, x);
                        box.y0 = std::min(box.y0, y);
                        box.x1 = std::max(box.x1, x + 1);
                        box.y1 = std::max(box.y1, y + 1);
                    }
            }
            if (box.x1 > box.x0) it->second.push_back(box);
        }
    return it->second;
}

// Draws a card from its texture and a mask already sampled at device pixels. Only the texture
// moves between frames, so the mask is made again just for a new transform.
void Renderer::drawSprite(cairo_t* cr, size_t i, const cairo_matrix_t& ctm) {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    const auto* sp = reinterpret_cast<const SpriteElement*>(e);
    const cairo_filter_t filter = filterFor(ctm);
    std::unique_ptr<SpriteCache>& cache = sprites_[i];
    const double px = e->position.x, py = e->position.y;
    cairo_surface_t* maskImage = mask(e->bitmap + 3);
    if (!cache || !sameMatrix(cache->ctm, ctm)) {
        // The mask sampled through the device transform, as a frame would.
        const double mw = cairo_image_surface_get_width(maskImage), mh = cairo_image_surface_get_height(maskImage);
        cache = std::make_unique<SpriteCache>(
            ctm, px, py, mw, mh,
            host_.module().path() + ": the clip mask of element " + std::to_string(i) + " is too large",
            [&](cairo_t* mc) {
                // The gauge's box too: the card is then drawn without a clip
                // of its own, whose edges need not fall on whole device pixels.
                cairo_rectangle(mc, 0, 0, width_, height_);
                cairo_clip(mc);
                // The filter is the one drawNode uses for the mask, which keeps retained and full
                // drawing alike.
                paint(mc, at(maskImage, px, py, filter));
            });
    }
    cairo_surface_t* texture = image(e->bitmap, e->imageFlags & kImageTransparent);
    // The same placement as a full repaint's, then the device transform.
    const cairo_matrix_t m = cardPlacement(sp, s, texture);
    cairo_matrix_t device;
    // The product applies the card's placement first and the gauge's transform second; exchanging
    // the arguments would turn the card about another point.
    cairo_matrix_multiply(&device, &m, &ctm);
    drawTurned(cr, texture, device, *cache, filter);
}

// The needles of a gauge share one mask, as it depends on nothing but the gauge's size and the
// transform.
void Renderer::drawNeedle(cairo_t* cr, size_t i, const cairo_matrix_t& ctm) {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    if (!boxMask_ || !sameMatrix(boxMask_->ctm, ctm)) {
        // The gauge's box at device pixels (partly covered ones at their
        // coverage): the needle's only clip.
        boxMask_ = std::make_unique<SpriteCache>(
            ctm, 0, 0, width_, height_, host_.module().path() + ": the gauge is too large to draw at this scale",
            [&](cairo_t* mc) {
                cairo_rectangle(mc, 0, 0, width_, height_);
                cairo_fill(mc);
            });
    }
    const double angle = std::isfinite(s.angle) ? std::fmod(s.angle, 360.0) : 0.0;
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, e->position.x + 0.5, e->position.y + 0.5);
    cairo_matrix_rotate(&m, angle * M_PI / 180.0);
    cairo_matrix_translate(&m, -(e->offset.x + 0.5), -(e->offset.y + 0.5));
    cairo_matrix_t device;
    // drawTurned works in device pixels, so the needle's placement is combined with the gauge's
    // transform here.
    cairo_matrix_multiply(&device, &m, &ctm);
    drawTurned(cr, image(e->bitmap, e->imageFlags & kImageTransparent), device, *boxMask_, filterFor(ctm));
}

// Common path for cards and needles: narrows the clip to where ink can land, then tries the card
// sampler and falls back to cairo. device maps texture pixels to device pixels.
void Renderer::drawTurned(cairo_t* cr, cairo_surface_t* texture, const cairo_matrix_t& device, const SpriteCache& mask,
                          cairo_filter_t filter) {
    const SpriteCache* cache = &mask;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Only the device pixels the texture's ink can reach: elsewhere the
    // texture is transparent and the frame stays as it is. The margin holds
    // a texel's reach and the filter's; whole device pixels keep the clip
    // from changing any pixel inside it.
    const double texel = std::sqrt(std::fabs(device.xx * device.yy - device.xy * device.yx));
    // For 2.5 device pixels per texel the margin is 3 + 2 = 5; a shrunk texture gets 1 + 2 = 3.
    const double margin = std::ceil(std::max(1.0, texel)) + 2;
    const double mx0 = cache->x, my0 = cache->y, mx1 = mx0 + cairo_image_surface_get_width(cache->mask.get()),
                 my1 = my0 + cairo_image_surface_get_height(cache->mask.get());
    bool any = false;
    for (const InkBox& ink : inkBoxes(texture)) {
        double dx0 = HUGE_VAL, dy0 = HUGE_VAL, dx1 = -HUGE_VAL, dy1 = -HUGE_VAL;
        for (double tx : {double(ink.x0), double(ink.x1)})
            for (double ty : {double(ink.y0), double(ink.y1)}) {
                double x = tx, y = ty;
                cairo_matrix_transform_point(&device, &x, &y);
                dx0 = std::min(dx0, x);
                dy0 = std::min(dy0, y);
                dx1 = std::max(dx1, x);
                dy1 = std::max(dy1, y);
            }
        dx0 = std::max(std::floor(dx0 - margin), mx0);
        dy0 = std::max(std::floor(dy0 - margin), my0);
        dx1 = std::min(std::ceil(dx1 + margin), mx1);
        dy1 = std::min(std::ceil(dy1 + margin), my1);
        if (!(dx1 > dx0 && dy1 > dy0)) continue;
        // Neighbouring rectangles may overlap. They all run the same way round, so under cairo's
        // default winding rule the clip is their union.
        cairo_rectangle(cr, dx0, dy0, dx1 - dx0, dy1 - dy0);
        any = true;
    }
    // No ink reaches the mask's box, so the frame stays as it is.
    if (!any) {
        cairo_new_path(cr);
        cairo_restore(cr);
        return;
    }
    cairo_clip(cr);
    // The sampler handles bilinear drawing alone and may still decline. In cairo's fallback the
    // mask is read with the nearest filter, because it is already at device pixels and a whole
    // offset copies it one to one.
    if (!(filter == CAIRO_FILTER_BILINEAR && sampleCard(cr, texture, device, *cache)))
        paintMasked(cr, placed(texture, device, filter),
                    at(cache->mask.get(), cache->x, cache->y, CAIRO_FILTER_NEAREST));
    cairo_restore(cr);
}

// A return of true means the card is finished, which includes having nothing to show; false means
// cairo must draw it. Each false comes before the first pixel is written, so the fallback does not
// blend twice.
bool Renderer::sampleCard(cairo_t* cr, cairo_surface_t* texture, const cairo_matrix_t& device,
                          const SpriteCache& cache) {
    const cards::Kernel kernel = cards::activeKernel();
    if (kernel == cards::Kernel::Pixman) return false;
    // Straight into an image's pixels, for a clip of whole device pixels.
    cairo_surface_t* target = cairo_get_group_target(cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || ox != 0 || oy != 0)
        return false;
    cairo_matrix_t inverse = device;
    // A matrix without an inverse flattens the texture to a line or a point, which covers no area.
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return true;  // nothing to see
    // drawTurned has set the identity matrix, so these rectangles are in device pixels.
    std::unique_ptr<cairo_rectangle_list_t, void (*)(cairo_rectangle_list_t*)> clip(cairo_copy_clip_rectangle_list(cr),
                                                                                    cairo_rectangle_list_destroy);
    if (clip->status != CAIRO_STATUS_SUCCESS) return false;
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    std::vector<cards::Rect> rects;
    for (int k = 0; k < clip->num_rectangles; ++k) {
        const cairo_rectangle_t& r = clip->rectangles[k];
        if (r.x != std::floor(r.x) || r.y != std::floor(r.y) || r.width != std::floor(r.width) ||
            r.height != std::floor(r.height))
            return false;
        // Cut to the target, since the sampler writes straight to memory. A rectangle left empty
        // by this is passed over in the drawing loop.
        rects.push_back({std::max(0, int(r.x)), std::max(0, int(r.y)), std::min(width, int(r.x + r.width)),
                         std::min(height, int(r.y + r.height))});
    }
    // The sampler's form of a texture is built once per surface and reused. Like the ink boxes, it
    // relies on the surface's pixels staying unchanged.
    auto& prepared = textures_[texture];
    if (!prepared) {
        cairo_surface_flush(texture);
        prepared = std::make_unique<cards::Texture>(
            cairo_image_surface_get_data(texture), cairo_image_surface_get_width(texture),
            cairo_image_surface_get_height(texture), cairo_image_surface_get_stride(texture));
    }
    cairo_surface_flush(target);
    // The extents cairo would composite without a clip (the mask's and the
    // texture's in the image); the transform is fitted at their centre, as
    // cairo does. Not the clip's: a card drawn again in a few tiles must
    // give the pixels a whole frame gives.
    int ex0 = 0, ey0 = 0, ex1 = width, ey1 = height;
    const auto [tx0, ty0, tx1, ty1] = transformedBounds(device, texture);
    ex0 = std::max({ex0, cache.x, int(std::floor(tx0))});
    ey0 = std::max({ey0, cache.y, int(std::floor(ty0))});
    ex1 = std::min({ex1, cache.x + cairo_image_surface_get_width(cache.mask.get()), int(std::ceil(tx1))});
    ey1 = std::min({ey1, cache.y + cairo_image_surface_get_height(cache.mask.get()), int(std::ceil(ty1))});
    // The mask and the turned texture do not meet, so the card counts as drawn.
    if (ex1 <= ex0 || ey1 <= ey0) return true;
    // The centre may fall on half a pixel: extents from 10 to 31 give 10 + 21 / 2.0 = 20.5.
    // Integer division would move the point at which the transform is fitted.
    const cards::FixedTransform m =
        cards::pixmanTransform({inverse.xx, inverse.yx, inverse.xy, inverse.yy, inverse.x0, inverse.y0},
                               ex0 + (ex1 - ex0) / 2.0, ey0 + (ey1 - ey0) / 2.0);
    cairo_surface_t* maskImage = cache.mask.get();
    const cards::Mask mask{
        cairo_image_surface_get_data(maskImage),  cairo_image_surface_get_stride(maskImage), cache.x, cache.y,
        cairo_image_surface_get_width(maskImage), cairo_image_surface_get_height(maskImage)};
    const cards::Target dst{cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target), 0, 0};
    for (const cards::Rect& r : rects) {
        if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
        // The same transform serves all rectangles, so pixels on both sides of a tile's edge
        // belong to one picture.
        cards::composite(kernel, *prepared, m, mask, dst, r);
        cairo_surface_mark_dirty_rectangle(target, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    return true;
}

// Draws the same picture as draw, but reuses what has not changed. Elements keep their list order:
// layers are composited where their run begins, and the others are drawn between them.
void Renderer::drawRetained(cairo_t* cr) {
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // A layer's box and a mask's are computed from the scales and the translation alone, so a
    // turned, skewed or mirrored transform takes the plain path.
    if (ctm.xy != 0 || ctm.yx != 0 || ctm.xx <= 0 || ctm.yy <= 0) {
        draw(cr);  // layers are for scales and translations only
        return;
    }
    // Takes keys only when none match the element count. Otherwise the keys of the last
    // takeChanges are used, so a caller who wants new state shown calls it first.
    if (keyStart_.size() != host_.nodes().size() + 1) takeChanges();
    // Layers hold device pixels of one transform, so a change of scale or position makes all of
    // them stale.
    const bool moved = !layerCtm_ || !sameMatrix(*layerCtm_, ctm);
    layerCtm_ = ctm;
    const cairo_filter_t filter = filterFor(ctm);
    const auto& nodes = host_.nodes();
    // The layers are in element order, so a single cursor finds the next one without a search.
    size_t next = 0;       // the next layer
    bool clipped = false;  // to the gauge's box, for the elements drawn straight in
    for (size_t i = 0; i < nodes.size();) {
        if (next < layers_.size() && layers_[next].first == i) {
            Layer& layer = layers_[next++];
            const auto from = key_.begin() + keyStart_[layer.first], to = key_.begin() + keyStart_[layer.end];
            if (moved || !layer.drawn || !std::equal(layer.key.begin(), layer.key.end(), from, to))
                drawLayer(layer, ctm);
            // The gauge's clip may end at a fraction of a pixel, and compositeLayer would then
            // decline. The layer's pixels have that clip already.
            if (clipped) {
                cairo_restore(cr);
                clipped = false;
            }
            // A run with nothing visible has no image and is passed over.
            if (layer.image && !compositeLayer(cr, layer)) {
                // The layer is already clipped to the gauge's box.
                cairo_save(cr);
                cairo_identity_matrix(cr);
                cairo_set_source_surface(cr, layer.image.get(), layer.x, layer.y);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            // Continues after the run, whose elements are all in the layer.
            i = layer.end;
            continue;
        }
        if (drawn(i)) {
            // A card's mask holds the gauge's box already, and so does a
            // needle's when the card sampler draws it.
            const u32 kind = nodes[i].element->kind;
            const bool card = kind == kSprite || (kind == kNeedle && sampledTurns(ctm));
            // The clip should be on for plain elements and off for cards. The two flags are equal
            // exactly when that is not yet so: a card with the clip on drops it, and a plain
            // element without it sets it. Neighbours of one sort thus share a single clip.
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
    // Balances the last save when the list ends with a plain element.
    if (clipped) cairo_restore(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        throw HostError(host_.module().path() + ": drawing failed: " + cairo_status_to_string(cairo_status(cr)));
}

// An element whose state is marked failed is treated as hidden, in drawing and in damage alike.
bool Renderer::drawn(size_t i) const {
    return !(host_.nodes()[i].element->imageFlags & kImageHidden) && !host_.state(i).failed;
}

// Paints one element in gauge pixels. The full repaint, the layers and the retained path for plain
// elements all come here, which keeps their pictures alike. An unknown kind draws nothing.
void Renderer::drawNode(cairo_t* cr, size_t i, cairo_filter_t filter) const {
    const ElementHeader* e = host_.nodes()[i].element;
    const ElementState& s = host_.state(i);
    const bool transparent = e->imageFlags & kImageTransparent;
    const double px = e->position.x, py = e->position.y;
    switch (e->kind) {
        case kStatic:
            paint(cr, at(image(e->bitmap, transparent), px, py, filter));
            break;
        case kNeedle: {
            // The bitmap's pivot pixel centre on the position pixel's centre,
            // turned clockwise by the angle (0 along +x).
            const double angle = std::isfinite(s.angle) ? std::fmod(s.angle, 360.0) : 0.0;
            cairo_matrix_t m;
            // At angle 0, offset (4, 10) and position (50, 50) put the bitmap's corner at (46,
            // 40), so its pixel (4, 10) covers the gauge's pixel (50, 50).
            cairo_matrix_init_translate(&m, px + 0.5, py + 0.5);
            cairo_matrix_rotate(&m, angle * M_PI / 180.0);
            cairo_matrix_translate(&m, -(e->offset.x + 0.5), -(e->offset.y + 0.5));
            paint(cr, placed(image(e->bitmap, transparent), m, filter));
            break;
        }
        case kSlider: {
            const auto* sl = reinterpret_cast<const SliderElement*>(e);
            const double dx = clampShift(finiteOr(s.x, 0) * sl->xScale);
            const double dy = clampShift(finiteOr(s.y, 0) * sl->yScale);
            paint(cr, at(image(e->bitmap, transparent), px + (std::isfinite(dx) ? dx : 0),
                         py + (std::isfinite(dy) ? dy : 0), filter));
            break;
        }
        case kIcon: {
            const auto* ic = reinterpret_cast<const IconElement*>(e);
            // A state outside the range shows the nearest one: with five states, -1 gives 0 and 7
            // gives 4.
            const std::int32_t k = std::clamp<std::int32_t>(s.state, 0, std::int32_t(ic->states) - 1);
            paint(cr, at(image(e->bitmap + 3 * u32(k), transparent), px, py, filter));
            break;
        }
        case kMoving: {
            const auto* mv = reinterpret_cast<const MovingElement*>(e);
            cairo_surface_t* strip = image(e->bitmap, transparent);
            cairo_surface_t* window = mask(e->bitmap + 3);
            // The lengths come from the strip and from its mask, so the travel is what the strip
            // has beyond the window.
            const double ox = stripOffset(s.x, mv->xMin, mv->xMax, cairo_image_surface_get_width(strip),
                                          cairo_image_surface_get_width(window));
            const double oy = stripOffset(s.y, mv->yMin, mv->yMax, cairo_image_surface_get_height(strip),
                                          cairo_image_surface_get_height(window));
            // The mask stays at the element's position while the strip slides behind it, so just
            // the part inside the window shows.
            paintMasked(cr, at(strip, px + ox, py + oy, filter), at(window, px, py, filter));
            break;
        }
        case kSprite: {
            const auto* sp = reinterpret_cast<const SpriteElement*>(e);
            cairo_surface_t* texture = image(e->bitmap, transparent);
            const cairo_matrix_t m = cardPlacement(sp, s, texture);
            // The mask is placed by position, whereas cardPlacement hangs the card on the offset;
            // the window therefore stays still while the card turns.
            paintMasked(cr, placed(texture, m, filter), at(mask(e->bitmap + 3), px, py, filter));
            break;
        }
        case kString:
            drawText(cr, i);
            break;
        default:
            break;
    }
}

// Fits one line of text into the element's box: measures it at a probe size, works out a single
// factor from height and width, then draws it centred, character by character.
void Renderer::drawText(cairo_t* cr, size_t i) const {
    const auto* t = reinterpret_cast<const StringElement*>(host_.nodes()[i].element);
    const double x0 = t->header.position.x, y0 = t->header.position.y;
    const double w = t->size.width, h = t->size.height;
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_clip(cr);
    // Colours come from the record now: the string callback may change them.
    if (!((t->header.imageFlags & kImageTransparent) && (t->background & 0xFFFFFF) == kTransparentRgb)) {
        setRecordColour(cr, t->background);
        cairo_paint(cr);
    }
    const std::string text = host_.text(i);
    const Font& font = *fonts_.at(i);
    if (!text.empty()) {
        cairo_set_font_face(cr, font.face);
        cairo_set_font_options(cr, font.options);
        // The character cell (ascent + descent) fills the box's height; a
        // text too wide for the box shrinks until it fits.
        constexpr double kProbeSize = 100.0;
        // Measuring at one fixed size is enough, as advances and heights scale in proportion with
        // hinting off.
        cairo_set_font_size(cr, kProbeSize);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        std::vector<std::string> chars;
        double advance = 0;
        // Advances are added per character, the way the characters are placed below, so the
        // measured width equals the drawn one.
        for (unsigned char c : text) {
            chars.push_back(characterUtf8(c));
            cairo_text_extents_t te;
            cairo_text_extents(cr, chars.back().c_str(), &te);
            advance += te.x_advance;
        }
        const double cell = fe.ascent + fe.descent;
        // In a box 60 by 20, with a cell of 90 + 20 = 110 and an advance of 400, the height gives
        // k = 20 / 110 = 0.18. The text would be 73 wide, so k becomes 60 / 400 = 0.15, a font
        // size of 15.
        double k = cell > 0 ? h / cell : 0;
        if (advance * k > w) k = w / advance;
        // Leaves out the glyphs when the font reports no height; the background is painted all the
        // same.
        if (k > 0 && std::isfinite(k)) {
            cairo_set_font_size(cr, kProbeSize * k);
            // Centres the cell when the width has shrunk it: with k = 0.15, a cell of 16.5 in a
            // height of 20 leaves 1.75 above, and an ascent of 13.5 puts the baseline at y0 +
            // 15.25.
            const double baseline = y0 + (h - cell * k) / 2 + fe.ascent * k;
            double x = x0 + (w - advance * k) / 2;
            const std::vector<int> lit = host_.highlighted(i);
            const std::set<int> highlighted(lit.begin(), lit.end());
            // Fetched after the final size is set, as it belongs to that size. The context owns
            // it, so it is not released here.
            cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
            for (size_t c = 0; c < chars.size(); ++c) {
                cairo_glyph_t* glyphs = nullptr;
                int count = 0;
                // Each character is converted by itself because its colour may differ from its
                // neighbour's. If the conversion fails the character is missing, but its advance
                // still counts and the rest keep their places.
                if (cairo_scaled_font_text_to_glyphs(sf, x, baseline, chars[c].c_str(), -1, &glyphs, &count, nullptr,
                                                     nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
                    setRecordColour(cr, highlighted.count(static_cast<int>(c)) ? t->highlight : t->foreground);
                    cairo_show_glyphs(cr, glyphs, count);
                }
                cairo_glyph_free(glyphs);
                cairo_text_extents_t te;
                cairo_text_extents(cr, chars[c].c_str(), &te);
                x += te.x_advance;
            }
        }
    }
    cairo_restore(cr);
}

// A single gauge in an image of its own, drawn by the full path, so neither layers nor recorded
// keys are involved.
Surface Renderer::render(double scale) const {
    checkScale(scale);
    return drawImage(scaledSide(width_, scale), scaledSide(height_, scale), [&](cairo_t* cr) {
        cairo_scale(cr, scale, scale);
        draw(cr);
    });
}

namespace {
// Two pictures of the largest side each format allows (8192 x 8192): 512 MiB
// of decoded pixels at most, for every background of one panel together.
constexpr std::uint64_t kMaxBackgroundPixels = 2ull * 8192 * 8192;
}  // namespace

// Checks the scale, then the total size of the pictures, then loads them, and makes the gauge
// renderers last. An error in a picture or a gauge names the layout file and the line concerned.
PanelRenderer::PanelRenderer(const Panel& panel, double scale) : panel_(panel), scale_(scale) {
    checkScale(scale);
    const PanelLayout& layout = panel.layout();
    // Each file is decoded once, however many windows and renderers show
    // it, and all of them together within a budget of pixels, checked from
    // their headers before any is decoded.
    const auto at = [&](int line) { return layout.file + ": line " + std::to_string(line) + ": background: "; };
    {
        std::vector<std::pair<std::string, int>> files;  // distinct, with the first line naming each
        if (!layout.background.empty()) files.push_back({layout.background, layout.backgroundLine});
        for (const PanelWindow& w : layout.windows)
            if (!w.background.empty()) files.push_back({w.background, w.backgroundLine});
        std::uint64_t pixels = 0;
        for (size_t k = 0; k < files.size(); ++k) {
            std::error_code ec;
            // Looks among the earlier entries for the same file, even under another spelling, so
            // that it is counted once. The error code form returns false for a file that cannot be
            // found instead of throwing.
            if (std::any_of(files.begin(), files.begin() + std::ptrdiff_t(k),
                            [&](const auto& f) { return std::filesystem::equivalent(f.first, files[k].first, ec); }))
                continue;
            std::string why;
            const auto size = pictureSize(files[k].first, why);
            if (!size) continue;  // loadBackground says why below
            // Both factors are widened first, so the product is made in 64 bits. Two pictures of
            // 8192 by 8192 come to 134217728 pixels, exactly the limit, and pass, since only more
            // than that is refused.
            pixels += std::uint64_t(size->width) * std::uint64_t(size->height);
            if (pixels > kMaxBackgroundPixels)
                throw HostError(at(files[k].second) + files[k].first + ": the panel's background pictures come to " +
                                std::to_string(pixels) + " pixels with this one, more than the " +
                                std::to_string(kMaxBackgroundPixels) + " a panel may have; use smaller bitmaps");
        }
    }
    // Puts the layout's file and line in front of whatever loading reports.
    const auto picture = [&](const std::string& file, int line) {
        try {
            return sharedBackground(file);
        } catch (const HostError& e) {
            throw HostError(at(line) + e.what());
        }
    };
    if (!layout.background.empty()) background_ = picture(layout.background, layout.backgroundLine);
    for (const PanelWindow& w : layout.windows)
        if (!w.background.empty()) windowBackgrounds_[w.id] = picture(w.background, w.backgroundLine);
    // Made in the panel's order, because drawPanel and frame use one index for gauge, box and
    // renderer.
    for (size_t i = 0; i < panel.size(); ++i) {
        try {
            renderers_.push_back(std::make_unique<Renderer>(panel.host(i)));
        } catch (const HostError& e) {
            throw HostError(panel.layout().file + ": line " + std::to_string(panel.layout().gauges[i].line) + ": " +
                            e.what());
        }
    }
}

PanelRenderer::~PanelRenderer() = default;

namespace {
void fillRgb(cairo_t* cr, std::uint32_t c) {
    // Red is in the high byte here, unlike in setRecordColour: 0xFF0000 is pure red.
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
}
}  // namespace

// The null list leaves no gauge out, and the false keeps the layers unused.
void PanelRenderer::draw(cairo_t* cr, double scale) const { drawPanel(cr, scale, false, nullptr); }

namespace {
// A background picture stretched over the box, in panel pixels.
void paintBackground(cairo_t* cr, cairo_surface_t* picture, const PanelBox& box) {
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    cairo_save(cr);
    cairo_translate(cr, box.x, box.y);
    // The factors may differ, so the picture is stretched without regard to its proportions: one
    // of 200 by 100 in a box of 400 by 400 is scaled by 2 and 4.
    cairo_scale(cr, box.width / w, box.height / h);
    cairo_set_source_surface(cr, picture, 0, 0);
    // Without this the filter would mix the border pixels with transparency and leave a soft edge
    // around the box.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}
}  // namespace

// Shared by full and retained drawing. In the retained case the caller has set a clip, so colours,
// pictures and marks are painted again but change pixels inside it alone.
void PanelRenderer::drawPanel(cairo_t* cr, double scale, bool retained, const std::vector<bool>* drawn) const {
    const PanelLayout& layout = panel_.layout();
    cairo_save(cr);
    fillRgb(cr, layout.colour);
    cairo_scale(cr, scale, scale);
    if (background_) paintBackground(cr, background_.get(), {0, 0, double(layout.width), double(layout.height)});
    const auto drawWindow = [&](std::uint32_t id, std::optional<std::uint32_t> colour) {
        const PanelBox w = panel_.windowBox(id);
        cairo_save(cr);
        cairo_rectangle(cr, w.x, w.y, w.width, w.height);
        cairo_clip(cr);
        if (colour) fillRgb(cr, *colour);
        // The panel's own area has id 0 and its picture is painted before, so a map entry is used
        // for real windows only.
        if (const auto found = windowBackgrounds_.find(id); id && found != windowBackgrounds_.end())
            paintBackground(cr, found->second.get(), w);
        for (size_t i = 0; i < panel_.size(); ++i) {
            // A gauge is drawn with the window it belongs to, and left out if the caller found
            // that it misses the damage.
            if (layout.gauges[i].window != id || (drawn && !(*drawn)[i])) continue;
            const PanelBox b = panel_.gaugeBox(i);
            cairo_save(cr);
            // The box's corner becomes the gauge's origin, and the zoom then maps gauge pixels to
            // panel units, so the renderer can work in its own coordinates.
            cairo_translate(cr, b.x, b.y);
            cairo_scale(cr, panel_.zoom(i), panel_.zoomY(i));
            if (retained)
                renderers_[i]->drawRetained(cr);
            else
                renderers_[i]->draw(cr);
            cairo_restore(cr);
        }
        drawSkippedMarks(cr, panel_, id);
        cairo_restore(cr);
    };
    // The colour and picture of the panel are already there, so window 0 is given no colour; a
    // fill here would cover the picture.
    drawWindow(0, std::nullopt);
    for (const PanelWindow& w : layout.windows)
        if (panel_.windowVisible(w.id)) drawWindow(w.id, w.colour ? w.colour : std::optional(layout.colour));
    cairo_restore(cr);
}

// Brings the kept image up to date in stages: collect damage in tiles, widen it for turned
// elements, join tiles into runs, clip to the runs and repaint. The returned surface stays owned
// by the renderer.
cairo_surface_t* PanelRenderer::frame() {
    const PanelLayout& layout = panel_.layout();
    const int width = scaledSide(layout.width, scale_), height = scaledSide(layout.height, scale_);
    bool all = !frame_;
    if (!frame_) frame_ = newImage(width, height);
    std::vector<bool> shown;
    for (const PanelWindow& w : layout.windows) shown.push_back(panel_.windowVisible(w.id));
    // No gauge reports the area of a window that has just appeared or gone, so such a change
    // repaints the whole frame.
    if (shown != windowsShown_) all = true;
    windowsShown_ = shown;
    // The device pixels of every element whose picture changed, in tiles of
    // kTile x kTile pixels: the frame is drawn again only there.
    constexpr int kTile = 16;
    // Rounded up so that the remainder gets a tile: a width of 100 gives (100 + 15) / 16 = 7
    // columns, the last one 4 pixels wide.
    const int columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    std::vector<unsigned char> tiles(size_t(columns) * size_t(rows), 0);
    std::vector<Renderer::PixelBox> damage, boxes(panel_.size());
    // Floor and ceiling include partly covered pixels, and the clamps keep a gauge that hangs over
    // the panel's edge inside the image.
    const auto deviceBox = [&](const PanelBox& b) {
        return Renderer::PixelBox{std::clamp(int(std::floor(b.x * scale_)), 0, width),
                                  std::clamp(int(std::floor(b.y * scale_)), 0, height),
                                  std::clamp(int(std::ceil((b.x + b.width) * scale_)), 0, width),
                                  std::clamp(int(std::ceil((b.y + b.height) * scale_)), 0, height)};
    };
    bool any = false;
    for (size_t i = 0; i < panel_.size(); ++i) {
        const PanelBox b = panel_.gaugeBox(i);
        boxes[i] = deviceBox(b);
        if (!panel_.gaugeVisible(i)) continue;
        cairo_matrix_t ctm;
        // The same scale and origin that drawPanel reaches by nested transforms; damage and
        // drawing have to agree on the pixels.
        cairo_matrix_init(&ctm, scale_ * panel_.zoom(i), 0, 0, scale_ * panel_.zoomY(i), b.x * scale_, b.y * scale_);
        damage.clear();
        // The call comes before the test of all because it also stores the new keys and extents,
        // which the next frame compares with.
        if (!renderers_[i]->takeChanges(ctm, damage) || all) continue;
        for (const Renderer::PixelBox& d : damage) {
            const int x0 = std::clamp(d.x0, 0, width), y0 = std::clamp(d.y0, 0, height);
            const int x1 = std::clamp(d.x1, 0, width), y1 = std::clamp(d.y1, 0, height);
            if (x1 <= x0 || y1 <= y0) continue;
            any = true;
            // The far sides are exclusive, hence the - 1: a box from 10 to 33 covers tiles 0 to 2,
            // while one from 10 to 32 ends in tile 1.
            for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
                std::memset(&tiles[size_t(ty) * size_t(columns) + size_t(x0 / kTile)], 1,
                            size_t((x1 - 1) / kTile - x0 / kTile + 1));
        }
    }
    // cairo fits a turned image's transform at the centre of what it
    // composites, so a needle (or a card cairo draws) cut by the damage
    // would come out a little unlike the same element in a whole frame:
    // one that meets the damage is drawn whole (and may widen it).
    if (any && !all) {
        std::vector<Renderer::PixelBox> whole;
        for (size_t i = 0; i < panel_.size(); ++i) {
            if (!panel_.gaugeVisible(i)) continue;
            const PanelBox b = panel_.gaugeBox(i);
            cairo_matrix_t ctm;
            cairo_matrix_init(&ctm, scale_ * panel_.zoom(i), 0, 0, scale_ * panel_.zoomY(i), b.x * scale_,
                              b.y * scale_);
            renderers_[i]->wholeExtents(ctm, whole);
        }
        // Widening one element's damage may touch another, so the list is gone through until a
        // pass adds nothing. It ends because tiles are only ever switched on and a pass counts as
        // growth only if it filled a gap.
        for (bool grew = true; grew;) {
            grew = false;
            for (const Renderer::PixelBox& d : whole) {
                const int x0 = std::clamp(d.x0, 0, width), y0 = std::clamp(d.y0, 0, height);
                const int x1 = std::clamp(d.x1, 0, width), y1 = std::clamp(d.y1, 0, height);
                if (x1 <= x0 || y1 <= y0) continue;
                bool meets = false, covered = true;
                for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
                    for (int tx = x0 / kTile; tx <= (x1 - 1) / kTile; ++tx) {
                        const bool on = tiles[size_t(ty) * size_t(columns) + size_t(tx)];
                        meets = meets || on;
                        covered = covered && on;
                    }
                // An element clear of the damage keeps its old pixels, and one fully inside it is
                // already drawn whole; just those partly hit need more tiles.
                if (!meets || covered) continue;
                grew = true;
                for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
                    std::memset(&tiles[size_t(ty) * size_t(columns) + size_t(x0 / kTile)], 1,
                                size_t((x1 - 1) / kTile - x0 / kTile + 1));
            }
        }
    }
    // Runs of damaged tiles along each row of tiles, whole device pixels:
    // inside them every pixel is what a whole frame gives.
    std::vector<Renderer::PixelBox> runs;
    for (int ty = 0; ty < rows && any && !all; ++ty)
        for (int tx = 0; tx < columns;) {
            if (!tiles[size_t(ty) * size_t(columns) + size_t(tx)]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < columns && tiles[size_t(ty) * size_t(columns) + size_t(end)]) ++end;
            // The last column and row may be narrower than a tile, so the run is cut at the
            // frame's edge.
            const Renderer::PixelBox run{tx * kTile, ty * kTile, std::min(width, end * kTile),
                                         std::min(height, (ty + 1) * kTile)};
            // The same run a row of tiles up grows down instead: fewer
            // rectangles for cairo's clip and for the sinks.
            const auto above = std::find_if(runs.rbegin(), runs.rend(), [&](const Renderer::PixelBox& r) {
                return r.y1 == run.y0 && r.x0 == run.x0 && r.x1 == run.x1;
            });
            if (above != runs.rend() && above->y1 == run.y0)
                above->y1 = run.y1;
            else
                runs.push_back(run);
            // Goes on behind the run, at a clean tile or the end of the row.
            tx = end;
        }
    changed_.clear();
    if (all) changed_.push_back({0, 0, width, height});
    // The entries of changed_ are given as corner and size, while a run holds two corners, so the
    // extents are subtracted here.
    for (const Renderer::PixelBox& r : runs) changed_.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
    // Nothing changed, so the image of the last call is returned as it is and changed_ is empty.
    if (!all && runs.empty()) return frame_.get();
    std::vector<bool> drawn(panel_.size(), true);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(frame_.get()), cairo_destroy);
    if (!all) {
        for (const Renderer::PixelBox& r : runs) cairo_rectangle(cr.get(), r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        // The runs are whole device pixels, which lets the gauge renderers write layers and cards
        // straight into the image.
        cairo_clip(cr.get());
        for (size_t i = 0; i < panel_.size(); ++i)
            drawn[i] = std::any_of(runs.begin(), runs.end(), [&](const Renderer::PixelBox& d) {
                // Strict comparisons suit half-open boxes: a gauge that only touches a run's edge
                // shares no pixel with it and is left out.
                return d.x0 < boxes[i].x1 && boxes[i].x0 < d.x1 && d.y0 < boxes[i].y1 && boxes[i].y0 < d.y1;
            });
    }
    drawPanel(cr.get(), scale_, true, &drawn);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(std::string("drawing the panel failed: ") + cairo_status_to_string(cairo_status(cr.get())));
    // Destroying the context ends its hold on the frame before the flush makes the pixels ready to
    // read.
    cr.reset();
    cairo_surface_flush(frame_.get());
    return frame_.get();
}

// Makes a separate image by the full path and leaves the kept frame, its keys and its change list
// untouched.
Surface PanelRenderer::render(double scale) const {
    checkScale(scale);
    const PanelLayout& layout = panel_.layout();
    return drawImage(scaledSide(layout.width, scale), scaledSide(layout.height, scale),
                     [&](cairo_t* cr) { draw(cr, scale); });
}

}  // namespace panelhost
