/*
 * Draws instrument parts with cairo and turns the result into palettised bitmaps and files.
 * Drawing goes to an enlarged Canvas surface, resolve averages it down to float pixels, palettise
 * reduces those to a colour table, and the encoders turn the bitmap into bytes that
 * writeFileAtomic can store. Palette entries 0 and 1 are set aside for transparent and masked
 * pixels throughout, and drawn colours are kept away from them. The part functions paint in
 * layers, each covering the middle of the one before, so the order of their steps shapes the
 * picture. Font and library caches are shared by the whole process and are released separately.
 */
#include "art/toolkit.h"

#include <fontconfig/fontconfig.h>
#include <libimagequant.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <set>
#include <stdexcept>
#include <system_error>

namespace art {

namespace {

constexpr double kPi = std::numbers::pi;
double radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

// ---------------------------------------------------------------------------
// Scale mapping

double Scale::x(double value, double r) const { return cx() + r * std::cos(radians(angle(value))); }
// Cairo's y axis points down, so adding the sine makes growing angles turn clockwise: 0 is to the
// right of the pivot and 90 is below it.
double Scale::y(double value, double r) const { return cy() + r * std::sin(radians(angle(value))); }

// ---------------------------------------------------------------------------
// Canvas

Canvas::Canvas(int width, int height, int supersample)
    : width_(width), height_(height), supersample_(supersample) {
    if (width <= 0 || height <= 0 || supersample <= 0)
        throw std::invalid_argument("canvas size must be positive");
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * supersample,
                                          height * supersample);
    cr_ = cairo_create(surface_);
    // Cairo returns an error object instead of null, and a context made on a failed surface
    // carries that surface's error, so this one check covers both calls.
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot create a cairo surface");
    // Callers draw in final pixel units. At a supersample of 3, a line of width 1 covers 3 surface
    // pixels.
    cairo_scale(cr_, supersample, supersample);

    // Outlines exactly as designed: the supersampling does the smoothing.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);

    // The reserve map has one entry per final pixel, not per supersampled one.
    reserved_.assign(std::size_t(width) * height, Reserve::None);
}

Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Marks final pixels for a reserved palette entry without drawing on the canvas. The callback
// should only build a path, in the same units as the drawing, because the fill happens here. Where
// calls overlap, the later kind replaces the earlier one.
void Canvas::reserve(Reserve kind, const std::function<void(cairo_t*)>& makePath) {
    // An alpha-only surface at final size, so each byte is the path's coverage of one pixel. From
    // 128, about half covered, the pixel counts as inside.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
    cairo_t* c = cairo_create(s);
    makePath(c);
    cairo_fill(c);
    cairo_destroy(c);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (data[y * stride + x] >= 128) reserved_[std::size_t(y) * width_ + x] = kind;
    cairo_surface_destroy(s);
}

// Box-filters each block of supersampled pixels into one float pixel. Colours stay premultiplied
// by alpha, which lets a plain average weigh edge pixels correctly and lets palettise blend over
// the matte without multiplying again.
Pixels Canvas::resolve() const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const int s = supersample_;
    // Divides by the number of samples and the byte range together: at a supersample of 3, a fully
    // opaque block sums to 9 * 255 = 2295 in alpha and comes out as 1.
    const float norm = 1.0f / (255.0f * s * s);

    Pixels out;
    out.width = width_;
    out.height = height_;
    out.rgba.assign(std::size_t(width_) * height_ * 4, 0.0f);
    out.reserved = reserved_;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < s; ++sy) {
                // Cairo may pad its rows, so the row start comes from the stride in bytes and not
                // from the width.
                const auto* row =
                    reinterpret_cast<const std::uint32_t*>(data + std::size_t(y * s + sy) * stride);
                for (int sx = 0; sx < s; ++sx) {
                    const std::uint32_t p = row[x * s + sx];  // premultiplied 0xAARRGGBB
                    sum[0] += (p >> 16) & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += p & 0xFF;
                    sum[3] += p >> 24;
                }
            }
            float* o = &out.rgba[(std::size_t(y) * width_ + x) * 4];
            for (int i = 0; i < 4; ++i) o[i] = sum[i] * norm;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Drawing helpers

void addStop(cairo_pattern_t* p, double at, Rgb c, double alpha) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void circle(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_close_path(cr);
}

// Takes over the caller's reference to the pattern and consumes the current path, so neither can
// be used after the call.
void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

namespace {

// A gradient along the light direction (upper left to lower right) across a
// circle of radius r.
cairo_pattern_t* diagonal(double cx, double cy, double r) {
    // Puts both gradient ends on the circle itself: for r = 10, d is about 7.07, and a point 7.07
    // away on both axes is 10 from the centre.
    const double d = r * std::numbers::sqrt2 / 2;
    return cairo_pattern_create_linear(cx - d, cy - d, cx + d, cy + d);
}

// Fontconfig falls back to any font silently; the artwork must not change
// with what happens to be installed.
void requireFamily(const char* family) {
    static std::set<std::string> checked;
    if (checked.count(family)) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    // Matching expects a pattern that has been through both the configuration's rules and the
    // default values, so these two calls come before FcFontMatch.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    FcChar8* name = nullptr;
    // A font can list several family names, for instance in different languages, so each one is
    // compared.
    for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        found = found || FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    if (!found) throw std::runtime_error(std::string("font '") + family + "' is not installed");
    // Reached on success only, so a family that was missing is looked up again on the next call.
    checked.insert(family);
}

void selectFont(cairo_t* cr, const Font& font) {
    requireFamily(font.family);
    cairo_select_font_face(cr, font.family, CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
}

// Centres the inked box of the text and not its advance or baseline. With an x bearing of 1 and a
// width of 8, the text origin goes 5 left of x.
void showCentred(cairo_t* cr, double x, double y, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - (e.x_bearing + e.width / 2), y - (e.y_bearing + e.height / 2));
    cairo_show_text(cr, text.c_str());
    // Showing text leaves a current point behind, from which a following arc would draw a
    // connecting line.
    cairo_new_path(cr);
}

}  // namespace

// Call this once no cairo object is left alive, because cairo's reset requires that. Cairo goes
// first since its font caches can hold Fontconfig objects, which must be let go before FcFini.
void releaseCaches() {
    cairo_debug_reset_static_data();
    FcFini();
}

void setColour(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void bezel(cairo_t* cr, double cx, double cy, double outer, double inner) {
    // For an outer radius of 100 and an inner one of 90 the lip ends at 94.5, so it takes slightly
    // more than half of the ring.
    const double lip = inner + (outer - inner) * 0.45;  // where the lip meets the wall

    // Dark outer edge.
    circle(cr, cx, cy, outer);
    setColour(cr, {18, 18, 19});
    cairo_fill(cr);

    // The lip, lit from the upper left.
    circle(cr, cx, cy, outer - 0.9);
    cairo_pattern_t* p = diagonal(cx, cy, outer);
    addStop(p, 0.0, {150, 150, 156});
    addStop(p, 0.35, {92, 92, 97});
    addStop(p, 0.7, {50, 50, 53});
    addStop(p, 1.0, {30, 30, 32});
    fillWith(cr, p);

    // A soft highlight along the crown of the lip, upper left.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, (outer - 0.9 + lip) / 2, radians(180), radians(270));
    cairo_set_line_width(cr, 1.0);
    // The gradient runs from the leftmost to the topmost point of the ring, so the highlight fades
    // out at both ends of the quarter arc and peaks halfway, at 225 degrees.
    cairo_pattern_t* h = cairo_pattern_create_linear(cx - outer, cy, cx, cy - outer);
    addStop(h, 0.0, {255, 255, 255}, 0.0);
    addStop(h, 0.5, {255, 255, 255}, 0.28);
    addStop(h, 1.0, {255, 255, 255}, 0.0);
    cairo_set_source(cr, h);
    cairo_stroke(cr);
    cairo_pattern_destroy(h);

    // The wall down to the face, in shadow at the top, lit at the bottom.
    circle(cr, cx, cy, lip);
    p = diagonal(cx, cy, lip);
    addStop(p, 0.0, {22, 22, 24});
    addStop(p, 0.6, {40, 40, 43});
    addStop(p, 1.0, {84, 84, 88});
    fillWith(cr, p);

    // The seam where the face sits in the case.
    circle(cr, cx, cy, inner + 0.7);
    setColour(cr, {8, 8, 8});
    cairo_fill(cr);
}

void screw(cairo_t* cr, double x, double y, double radius, double slotDegrees) {
    // Countersink: dark ring, lit on the lower right.
    circle(cr, x, y, radius + 1.0);
    cairo_pattern_t* p = diagonal(x, y, radius + 1.0);
    addStop(p, 0.0, {20, 20, 21});
    addStop(p, 1.0, {96, 96, 100});
    fillWith(cr, p);

    // Domed head.
    circle(cr, x, y, radius);
    p = cairo_pattern_create_radial(x - radius * 0.35, y - radius * 0.35, 0, x, y, radius * 1.2);
    addStop(p, 0.0, {205, 205, 210});
    addStop(p, 0.45, {128, 128, 134});
    addStop(p, 1.0, {46, 46, 50});
    fillWith(cr, p);

    // Slot, with its lit lower edge.
    const double a = radians(slotDegrees);
    const double dx = std::cos(a) * radius * 0.82, dy = std::sin(a) * radius * 0.82;
    const double nx = -std::sin(a), ny = std::cos(a);
    const double w = radius * 0.34;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, w * 0.6);
    // Picks whichever normal points right and down on balance. A slot at 0 degrees gets its light
    // edge below, one at 90 degrees gets it on the right.
    const double side = (nx + ny) > 0 ? 1.0 : -1.0;  // toward the lower right
    // The light line spans 0.3 w to 0.9 w from the slot's axis. The dark slot drawn next covers up
    // to 0.5 w, leaving a sliver of 0.4 w visible.
    cairo_move_to(cr, x - dx + side * nx * w * 0.6, y - dy + side * ny * w * 0.6);
    cairo_line_to(cr, x + dx + side * nx * w * 0.6, y + dy + side * ny * w * 0.6);
    setColour(cr, {225, 225, 230}, 0.45);
    cairo_stroke(cr);
    cairo_set_line_width(cr, w);
    cairo_move_to(cr, x - dx, y - dy);
    cairo_line_to(cr, x + dx, y + dy);
    setColour(cr, {24, 24, 26});
    cairo_stroke(cr);
}

void face(cairo_t* cr, double cx, double cy, double radius, Rgb colour) {
    circle(cr, cx, cy, radius);
    setColour(cr, colour);
    cairo_fill(cr);
}

void hub(cairo_t* cr, double cx, double cy, double radius, Rgb colour) {
    // Shifts all three channels by the same amount and clamps them, since a plain conversion to a
    // byte would wrap: 230 + 45 gives 255 and 20 - 35 gives 0.
    auto shade = [&](int d) {
        auto f = [d](std::uint8_t v) { return std::uint8_t(std::clamp(int(v) + d, 0, 255)); };
        return Rgb{f(colour.r), f(colour.g), f(colour.b)};
    };
    // A flat cap with a chamfered edge, lit from the upper left.
    circle(cr, cx, cy, radius);
    cairo_pattern_t* p = diagonal(cx, cy, radius);
    addStop(p, 0.0, shade(45));
    addStop(p, 0.5, shade(5));
    addStop(p, 1.0, shade(-35));
    fillWith(cr, p);
    // The smaller disc leaves 1.6 units of the steeper gradient visible as the chamfer.
    circle(cr, cx, cy, radius - 1.6);
    p = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, 0, cx, cy, radius * 1.2);
    addStop(p, 0.0, shade(12));
    addStop(p, 1.0, shade(-12));
    fillWith(cr, p);
}

void ticks(cairo_t* cr, const Scale& scale, const Ticks& t) {
    // The small addition rescues a quotient that rounding left just short of a whole number: 0.3 /
    // 0.1 gives slightly less than 3 and would lose the last tick. The step must not be zero.
    const int count = int(std::floor((t.to - t.from) / t.step + 1e-9));
    for (int i = 0; i <= count; ++i) {
        // Computed from the index, so rounding errors do not add up along the scale.
        const double v = t.from + i * t.step;
        if (t.skipEvery > 0) {
            // Multiples are counted from zero and not from the start of the range: a range from 10
            // in steps of 10 with skipEvery 50 leaves out 50 and 100, making room for longer
            // marks. The tolerance absorbs rounding in v.
            const double q = v / t.skipEvery;
            if (std::abs(q - std::round(q)) < 1e-9) continue;
        }
        radialLine(cr, scale, v, t.inner, t.outer, t.width, t.colour);
    }
}

// Fills a rectangle along the direction of value, between two distances from the pivot. The offset
// moves the whole line sideways while keeping it parallel, so it no longer points through the
// pivot.
void radialLine(cairo_t* cr, const Scale& scale, double value, double inner, double outer,
                double width, Rgb colour, double offset) {
    const double a = radians(scale.angle(value));
    const double ux = std::cos(a), uy = std::sin(a);
    const double nx = -uy, ny = ux;  // toward increasing angle
    const double cx = scale.cx() + nx * offset, cy = scale.cy() + ny * offset;
    const double h = width / 2;
    cairo_move_to(cr, cx + ux * inner - nx * h, cy + uy * inner - ny * h);
    cairo_line_to(cr, cx + ux * outer - nx * h, cy + uy * outer - ny * h);
    cairo_line_to(cr, cx + ux * outer + nx * h, cy + uy * outer + ny * h);
    cairo_line_to(cr, cx + ux * inner + nx * h, cy + uy * inner + ny * h);
    cairo_close_path(cr);
    setColour(cr, colour);
    cairo_fill(cr);
}

void arcBand(cairo_t* cr, const Scale& scale, double from, double to, double inner, double outer,
             Rgb colour) {
    double a0 = radians(scale.angle(from)), a1 = radians(scale.angle(to));
    // Cairo raises an end angle that is below the start by full turns, so without the swap a
    // reversed range would paint the rest of the ring.
    if (a1 < a0) std::swap(a0, a1);
    cairo_new_path(cr);
    cairo_arc(cr, scale.cx(), scale.cy(), outer, a0, a1);
    // Returning along the inner radius in the opposite direction closes the outline as a band and
    // not as two crossing arcs.
    cairo_arc_negative(cr, scale.cx(), scale.cy(), inner, a1, a0);
    cairo_close_path(cr);
    setColour(cr, colour);
    cairo_fill(cr);
}

void numerals(cairo_t* cr, const Scale& scale, double from, double to, double step, double edge,
              const Font& font, Rgb colour) {
    selectFont(cr, font);
    setColour(cr, colour);
    const int count = int(std::floor((to - from) / step + 1e-9));
    for (int i = 0; i <= count; ++i) {
        const double v = from + i * step;
        char text[32];
        // Prints whole values without a decimal point and drops trailing zeros, so 100 stays 100
        // and a half reads 0.5.
        std::snprintf(text, sizeof text, "%g", v);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text, &e);
        // Distance from the box centre to its side in the radial direction.
        const double a = radians(scale.angle(v));
        // Half of the box's extent measured along the radius: a 20 by 10 box gives 10 at 0 degrees
        // and 5 at 90. With edge 100 the centres then lie at 90 and 95.
        const double reach = std::abs(e.width / 2 * std::cos(a)) + std::abs(e.height / 2 * std::sin(a));
        const double r = edge - reach;
        showCentred(cr, scale.cx() + r * std::cos(a), scale.cy() + r * std::sin(a), text);
    }
}

void caption(cairo_t* cr, double x, double y, const std::string& text, const Font& font,
             Rgb colour) {
    selectFont(cr, font);
    setColour(cr, colour);
    showCentred(cr, x, y, text);
}

// ---------------------------------------------------------------------------
// Palettised bitmaps

Bitmap palettise(const Pixels& pixels, Rgb matte, Alpha rule) {
    const std::size_t count = std::size_t(pixels.width) * pixels.height;
    if (pixels.rgba.size() != count * 4 || pixels.reserved.size() != count)
        throw std::invalid_argument("pixel buffer does not match its size");

    // Classify, composite the opaque pixels over the matte.
    std::vector<Reserve> kind(count);
    std::vector<unsigned char> rgba(count * 4);
    std::vector<unsigned char> importance(count);
    bool anyOpaque = false;
    auto to8 = [](float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = &pixels.rgba[i * 4];
        kind[i] = pixels.reserved[i];
        // An explicit reserve mark takes precedence over coverage, so a masked pixel stays masked
        // even when nothing was drawn there.
        if (kind[i] == Reserve::None && rule == Alpha::CutOut && p[3] < 0.5f)
            kind[i] = Reserve::Transparent;
        Rgb c = matte;  // reserved pixels: a colour that is there anyway, with no weight
        if (kind[i] == Reserve::None) {
            const float back = 1.0f - p[3];
            // The source is already premultiplied, so only the matte is scaled: white at 60% over
            // 14 gives 153 + 5.6, rounded to 159.
            c = {to8(p[0] + matte.r / 255.0f * back), to8(p[1] + matte.g / 255.0f * back),
                 to8(p[2] + matte.b / 255.0f * back)};
            // Drawn black would otherwise be taken for a reserved entry, so it is moved to a
            // nearby dark grey.
            if (nearReserved(c)) c = {8, 8, 8};
            anyOpaque = true;
        }
        rgba[i * 4 + 0] = c.r;
        rgba[i * 4 + 1] = c.g;
        rgba[i * 4 + 2] = c.b;
        rgba[i * 4 + 3] = 255;
        importance[i] = kind[i] == Reserve::None ? 255 : 0;
    }

    Bitmap out;
    out.width = pixels.width;
    out.height = pixels.height;
    out.palette = {kTransparentColour, kMaskColour};
    // Transparent pixels keep this initial index. Drawn and masked pixels are overwritten further
    // down.
    out.index.assign(count, kTransparentIndex);

    if (anyOpaque) {
        liq_attr* attr = liq_attr_create();
        // Together with the two reserved entries this makes 256, the most that an 8-bit index can
        // address.
        liq_set_max_colors(attr, 254);
        liq_set_speed(attr, 1);
        liq_set_quality(attr, 0, 100);
        liq_image* image = liq_image_create_rgba(attr, rgba.data(), out.width, out.height, 0);
        liq_result* result = nullptr;
        std::vector<unsigned char> remapped(count);
        // Each step runs only if those before it succeeded, and a failure is reported after the
        // cleanup, so the library objects are freed on both paths.
        bool ok = image && liq_image_set_importance_map(image, importance.data(), count,
                                                        LIQ_COPY_PIXELS) == LIQ_OK;
        ok = ok && liq_image_quantize(image, attr, &result) == LIQ_OK;
        // Dithering would scatter other palette colours through flat areas and smooth gradients.
        ok = ok && liq_set_dithering_level(result, 0.0f) == LIQ_OK;
        ok = ok && liq_write_remapped_image(result, image, remapped.data(), count) == LIQ_OK;
        // Keep the colours in use, in the quantiser's order, after the reserved two.
        std::vector<int> slot(256, -1);
        if (ok) {
            const liq_palette* palette = liq_get_palette(result);
            for (std::size_t i = 0; i < count; ++i) {
                if (kind[i] != Reserve::None) continue;
                const unsigned q = remapped[i];
                if (q >= palette->count) {
                    ok = false;
                    break;
                }
                if (slot[q] < 0) {
                    const liq_color& e = palette->entries[q];
                    Rgb c{e.r, e.g, e.b};
                    // The quantiser may merge dark colours into one too close to a reserved entry,
                    // so its output needs the same shift as its input.
                    if (nearReserved(c)) c = {8, 8, 8};
                    slot[q] = int(out.palette.size());
                    out.palette.push_back(c);
                }
                out.index[i] = std::uint8_t(slot[q]);
            }
        }
        if (result) liq_result_destroy(result);
        if (image) liq_image_destroy(image);
        liq_attr_destroy(attr);
        if (!ok) throw std::runtime_error("colour quantisation failed");
    }

    for (std::size_t i = 0; i < count; ++i)
        if (kind[i] == Reserve::Mask) out.index[i] = kMaskIndex;

    for (std::size_t k = 2; k < out.palette.size(); ++k)
        if (nearReserved(out.palette[k]))
            throw std::logic_error("a drawn colour came out as a reserved one");
    if (out.palette.size() > 256) throw std::logic_error("more than 256 colours");
    return out;
}

namespace {

void put16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// Writes the low byte first by shifting, so the output does not depend on the byte order of the
// machine.
void put32(Bytes& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

constexpr u32 kInfoHeaderSize = 40;
constexpr u32 kFileHeaderSize = 14;

// BMP rows fill whole groups of 4 bytes: widths 3 and 4 take 4 bytes, width 5 takes 8.
u32 rowBytes(const Bitmap& b) { return (u32(b.width) + 3) & ~3u; }

}  // namespace

// Produces a BMP without its file header: info header, colour table, then pixel rows. The
// container stores this form directly and encodeBmpFile puts a file header in front of it.
Bytes encodeDib(const Bitmap& bitmap) {
    const u32 stride = rowBytes(bitmap);
    const u32 imageSize = stride * u32(bitmap.height);
    Bytes b;
    b.reserve(kInfoHeaderSize + bitmap.palette.size() * 4 + imageSize);
    put32(b, kInfoHeaderSize);
    put32(b, u32(bitmap.width));
    put32(b, u32(bitmap.height));  // positive: bottom-up
    put16(b, 1);                   // planes
    put16(b, 8);                   // bits per pixel
    put32(b, 0);                   // uncompressed
    put32(b, imageSize);
    put32(b, 2835);                // 72 dpi
    put32(b, 2835);
    put32(b, u32(bitmap.palette.size()));
    put32(b, 0);
    for (Rgb c : bitmap.palette) {
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        b.push_back(0);
    }
    // The positive height in the header promises the bottom row first, so the rows are written in
    // reverse.
    for (int y = bitmap.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &bitmap.index[std::size_t(y) * bitmap.width];
        b.insert(b.end(), row, row + bitmap.width);
        b.resize(b.size() + (stride - u32(bitmap.width)), 0);
    }
    return b;
}

Bytes encodeBmpFile(const Bitmap& bitmap) {
    const Bytes dib = encodeDib(bitmap);
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32(b, u32(kFileHeaderSize + dib.size()));
    put16(b, 0);
    put16(b, 0);
    // The offset of the pixels from the start of the file: with three palette entries, 14 + 40 +
    // 12 = 66.
    put32(b, u32(kFileHeaderSize + kInfoHeaderSize + bitmap.palette.size() * 4));
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

Bytes encodePng(const Bitmap& bitmap) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bitmap.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t i = bitmap.index[std::size_t(y) * bitmap.width + x];
            const Rgb c = bitmap.palette.at(i);
            // The transparent index becomes a fully clear pixel whatever its palette colour. Other
            // indices, the mask included, come out opaque, so no premultiplying is needed.
            row[x] = i == kTransparentIndex
                         ? 0u
                         : 0xFF000000u | (u32(c.r) << 16) | (u32(c.g) << 8) | c.b;
        }
    }
    // Tells cairo that the pixels were changed behind its back, which it requires before it uses
    // the surface again.
    cairo_surface_mark_dirty(s);
    Bytes out;
    // Cairo delivers the PNG in chunks, and each one is appended to the output vector passed as
    // the closure.
    auto sink = [](void* closure, const unsigned char* d, unsigned int n) {
        auto* o = static_cast<Bytes*>(closure);
        o->insert(o->end(), d, d + n);
        return CAIRO_STATUS_SUCCESS;
    };
    const cairo_status_t status = cairo_surface_write_to_png_stream(s, sink, &out);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot encode a PNG");
    return out;
}

Bytes encodeContainer(const std::vector<Piece>& pieces) {
    std::vector<const Piece*> sorted;
    for (const Piece& p : pieces) sorted.push_back(&p);
    // Entries are ordered by id, so with distinct ids the bytes do not depend on the order in
    // which the pieces were passed. Sorting pointers avoids copying the bitmaps.
    std::sort(sorted.begin(), sorted.end(),
              [](const Piece* a, const Piece* b) { return a->id < b->id; });

    std::vector<Bytes> dibs;
    for (const Piece* p : sorted) dibs.push_back(encodeDib(p->bitmap));

    Bytes b = {'J', 'P', 'R', 'E', 'S', '1', 0, 0};
    put32(b, u32(sorted.size()));
    // Offsets count from the start of the container: 8 bytes of signature, 4 of count and 16 for
    // each entry, so with two pieces the first DIB starts at 44.
    u32 offset = u32(b.size() + sorted.size() * 16);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        put32(b, kResourceBitmap);
        put32(b, sorted[i]->id);
        put32(b, offset);
        put32(b, u32(dibs[i].size()));
        offset += u32(dibs[i].size());
    }
    // The data must follow in the same order as the entries, since the offsets above were added up
    // in that order.
    for (const Bytes& d : dibs) b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Writes a temporary file beside the target and renames it into place, so a failed write leaves an
// existing target as it was. The process id in the name keeps two processes from sharing one
// temporary file.
void writeFileAtomic(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing before the check brings out errors that appear only when buffered data is
        // flushed.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw std::runtime_error("cannot write " + temp.string());
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
}

// ---------------------------------------------------------------------------
// Square-cased instruments

void squareCase(cairo_t* cr, double x, double y, double width, double height, double corner) {
    auto rounded = [&](double inset) {
        const double l = x + inset, t = y + inset, r = x + width - inset, b = y + height - inset;
        // Shrinking the radius with the inset keeps the corners concentric: corner 6 becomes 4.4
        // at inset 1.6. An inset larger than the corner gives square corners.
        const double c = std::max(0.0, corner - inset);
        cairo_new_sub_path(cr);
        cairo_arc(cr, r - c, t + c, c, radians(-90), 0);
        cairo_arc(cr, r - c, b - c, c, 0, radians(90));
        cairo_arc(cr, l + c, b - c, c, radians(90), radians(180));
        cairo_arc(cr, l + c, t + c, c, radians(180), radians(270));
        cairo_close_path(cr);
    };
    // Half the longer side is used on both axes, which keeps the gradient at 45 degrees on an
    // oblong case.
    const double cx = x + width / 2, cy = y + height / 2, d = std::max(width, height) / 2;
    // The bevel: light along the upper left edges, dark along the lower right.
    rounded(0);
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - d, cy - d, cx + d, cy + d);
    addStop(p, 0.0, {112, 112, 116});
    addStop(p, 0.5, {56, 56, 59});
    addStop(p, 1.0, {20, 20, 21});
    fillWith(cr, p);
    // The plate, a faint sheen across it.
    rounded(1.6);
    p = cairo_pattern_create_linear(cx - d, cy - d, cx + d, cy + d);
    addStop(p, 0.0, {58, 58, 61});
    addStop(p, 0.5, {44, 44, 47});
    addStop(p, 1.0, {34, 34, 36});
    fillWith(cr, p);
}

void knob(cairo_t* cr, double cx, double cy, double radius) {
    // Shadow on the case, then the knurled rim and the domed front.
    circle(cr, cx + 0.8, cy + 1.2, radius + 0.6);
    setColour(cr, {12, 12, 12}, 0.55);
    cairo_fill(cr);
    circle(cr, cx, cy, radius);
    cairo_pattern_t* p = diagonal(cx, cy, radius);
    addStop(p, 0.0, {120, 120, 124});
    addStop(p, 1.0, {26, 26, 28});
    fillWith(cr, p);
    // The groove count grows with the rim: radius 10 gets 22, while radius 5 would get 11 and is
    // raised to 12.
    const int grooves = std::max(12, int(radius * 2.2));
    cairo_set_line_width(cr, std::max(0.5, radius * 0.06));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int i = 0; i < grooves; ++i) {
        const double a = 2 * kPi * i / grooves;
        cairo_move_to(cr, cx + std::cos(a) * radius * 0.8, cy + std::sin(a) * radius * 0.8);
        cairo_line_to(cr, cx + std::cos(a) * radius, cy + std::sin(a) * radius);
    }
    setColour(cr, {14, 14, 15}, 0.7);
    // All grooves are stroked as one path, so the translucent colour does not build up where
    // neighbouring lines touch.
    cairo_stroke(cr);
    circle(cr, cx, cy, radius * 0.76);
    p = cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, 0, cx, cy, radius);
    addStop(p, 0.0, {96, 96, 100});
    addStop(p, 0.6, {54, 54, 57});
    addStop(p, 1.0, {30, 30, 32});
    fillWith(cr, p);
}

// Places one arbitrary text by the same rule as numerals, for marks that are not evenly stepped
// numbers. The font has to be selected before the text is measured, because the extents depend on
// it.
void label(cairo_t* cr, const Scale& scale, double value, const std::string& text, double edge,
           const Font& font, Rgb colour) {
    selectFont(cr, font);
    setColour(cr, colour);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    const double a = radians(scale.angle(value));
    const double reach = std::abs(e.width / 2 * std::cos(a)) + std::abs(e.height / 2 * std::sin(a));
    const double r = edge - reach;
    showCentred(cr, scale.cx() + r * std::cos(a), scale.cy() + r * std::sin(a), text);
}

}  // namespace art
