#include "host/render/skipped_marks.h"

#include <algorithm>
#include <string>

#include "host/core/text.h"

namespace panelhost {

void drawSkippedMarks(cairo_t* cr, const Panel& panel, std::uint32_t window) {
    for (const SkippedGauge& s : panel.skipped()) {
        if (s.window != window) continue;
        const PanelBox b = panel.skippedBox(s);
        cairo_save(cr);
        cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        cairo_clip_preserve(cr);
        // Magenta, dashed: a colour no panel's artwork is likely to have.
        cairo_set_source_rgb(cr, 1.0, 0.0, 1.0);
        const double line = std::clamp(std::min(b.width, b.height) / 40.0, 1.0, 3.0);
        const double dash[] = {4 * line, 2 * line};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 2 * line);  // half of it falls outside the clip
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        // The gauge's label, as large as fits the box's width, at its top left.
        const std::string label = westernToUtf8(s.label);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        double size = std::clamp(b.height / 4, 6.0, 14.0);
        cairo_set_font_size(cr, size);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, label.c_str(), &ext);
        const double room = b.width - 4 * line;
        if (ext.x_advance > room && room > 0) {
            size = std::max(4.0, size * room / ext.x_advance);
            cairo_set_font_size(cr, size);
        }
        cairo_font_extents_t font;
        cairo_font_extents(cr, &font);
        cairo_move_to(cr, b.x + 2 * line, b.y + 2 * line + font.ascent);
        cairo_show_text(cr, label.c_str());
        cairo_restore(cr);
    }
}

}  // namespace panelhost
