/*
 * Turns a module's font name into an installed face and draws text fitted to an element's box. The
 * constructor settles the face from the name and weight; each draw reads the box, flags and
 * colours from the element again. Drawing measures the text at a fixed probe size, derives one
 * scale from that, then sets the characters one by one. Each byte stays one character throughout,
 * which is what lets the highlighted indices refer to bytes of the text.
 */
#include "host/render/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

#include "host/core/text.h"

namespace panelhost {

using namespace jetpanel;

namespace {

// A record colour, 0x00BBGGRR.
void setRecordColour(cairo_t* cr, u32 c) {
    // Red is the lowest byte: 0x000080FF gives red 255, green 128, blue 0. The top byte is
    // ignored.
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// A module's text buffer is 8-bit text in the Windows Western code page
// (westernToUtf8, as the JSON reports it). Control characters, and the
// bytes the code page leaves undefined, are drawn as spaces.
std::string characterUtf8(unsigned char c) {
    // A space rather than nothing, so that later characters keep their index and the text its
    // width.
    if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return " ";
    return westernToUtf8(std::string(1, char(c)));
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    // The casts matter: tolower is undefined for the negative values a plain char can hold.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Only whole names match, in any case: "Courier" alone falls through to the sans family.
FontChoice fontFor(const std::string& name) {
    if (equalsIgnoringCase(name, "Courier New")) return {"Liberation Mono", false};
    if (equalsIgnoringCase(name, "Courier New Bold")) return {"Liberation Mono", true};
    if (equalsIgnoringCase(name, "Quartz")) return {"DSEG7 Classic", false};
    return {"Liberation Sans", false};  // Arial, and every name we do not know
}

Font::Font(const StringElement& t, const std::string& where) {
    const FontChoice choice = fontFor(t.fontName);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(choice.family.c_str()));
    // Either source is enough: "Courier New Bold" is bold even when the element's weight is 400.
    FcPatternAddInteger(pattern, FC_WEIGHT, choice.bold || t.fontWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Both substitutions have to come before the match: they fill in the aliases and defaults that
    // fontconfig matches on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    // The search pattern is already freed and no member is set yet, so throwing here leaks
    // nothing, though the destructor will not run.
    if (!match) throw HostError(where + "no installed font for '" + t.fontName + "' (" + choice.family + ")");
    face_ = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    // Unhinted outlines and metrics: the same shapes at every scale.
    options_ = cairo_font_options_create();
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
}

Font::~Font() {
    if (face_) cairo_font_face_destroy(face_);
    if (options_) cairo_font_options_destroy(options_);
}

void Font::draw(cairo_t* cr, const StringElement& t, const std::string& text, const std::vector<int>& lit) const {
    const double x0 = t.header.position.x, y0 = t.header.position.y;
    const double w = t.size.width, h = t.size.height;
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_clip(cr);
    // Colours come from the record now: the string callback may change them.
    if (!((t.header.imageFlags & kImageTransparent) && (t.background & 0xFFFFFF) == 0x000000)) {
        // Skipped just for a transparent element whose background is black; any other background
        // colour is painted even when the flag is set.
        setRecordColour(cr, t.background);
        cairo_paint(cr);
    }
    if (!text.empty()) {
        cairo_set_font_face(cr, face_);
        cairo_set_font_options(cr, options_);
        // The character cell (ascent + descent) fills the box's height; a
        // text too wide for the box shrinks until it fits.
        constexpr double kProbeSize = 100.0;
        // Metrics are unhinted, so sizes measured here scale linearly and one probe is enough to
        // work out the final size.
        cairo_set_font_size(cr, kProbeSize);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        std::vector<std::string> chars;
        double advance = 0;
        for (unsigned char c : text) {
            chars.push_back(characterUtf8(c));
            cairo_text_extents_t te;
            cairo_text_extents(cr, chars.back().c_str(), &te);
            advance += te.x_advance;
        }
        const double cell = fe.ascent + fe.descent;
        // With a cell of 115 and a box 23 high, k is 0.2 and the font size 20. An advance of 600
        // would then take 120; in a box 100 wide, k drops to 100 / 600 and the size to about 16.7.
        double k = cell > 0 ? h / cell : 0;
        if (advance * k > w) k = w / advance;
        if (k > 0 && std::isfinite(k)) {
            cairo_set_font_size(cr, kProbeSize * k);
            // Slack above and below appears only when the width made the text shrink; otherwise
            // the cell fills the box and the baseline lies one scaled ascent below its top.
            const double baseline = y0 + (h - cell * k) / 2 + fe.ascent * k;
            double x = x0 + (w - advance * k) / 2;
            // Repeated indices collapse here, and those outside the text match no character.
            const std::set<int> highlighted(lit.begin(), lit.end());
            // Must be fetched after the final size is set, or the glyphs would come out at the
            // probe size. It belongs to cr and is not destroyed here.
            cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
            for (size_t c = 0; c < chars.size(); ++c) {
                cairo_glyph_t* glyphs = nullptr;
                int count = 0;
                if (cairo_scaled_font_text_to_glyphs(sf, x, baseline, chars[c].c_str(), -1, &glyphs, &count, nullptr,
                                                     nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
                    setRecordColour(cr, highlighted.count(static_cast<int>(c)) ? t.highlight : t.foreground);
                    cairo_show_glyphs(cr, glyphs, count);
                }
                cairo_glyph_free(glyphs);
                cairo_text_extents_t te;
                cairo_text_extents(cr, chars[c].c_str(), &te);
                // The pen moves on even when a character gave no glyphs, so those after it keep
                // their places.
                x += te.x_advance;
            }
        }
    }
    cairo_restore(cr);
}

}  // namespace panelhost
