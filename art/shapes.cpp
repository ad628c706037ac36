// Shapes built into the current path, and fills of it.
#include "art/toolkit.h"

#include <algorithm>
#include <cmath>

namespace art {

// Only builds the path and leaves painting to the caller. The first point opens a new subpath and
// closing joins the last point back to it.
void polygon(cairo_t* cr, std::initializer_list<Xy> points) {
    bool first = true;
    for (Xy p : points) {
        if (first)
            cairo_move_to(cr, p.x, p.y);
        else
            cairo_line_to(cr, p.x, p.y);
        first = false;
    }
    cairo_close_path(cr);
}

// Starting a new subpath keeps cairo from drawing a line from the current point to the arc's
// start, so several discs can share one path.
void disc(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_close_path(cr);
}

void fill(cairo_t* cr, Rgb c) {
    setColour(cr, c);
    cairo_fill(cr);
}

void fillOutlined(cairo_t* cr, Rgb c, Rgb outline, double width) {
    setColour(cr, outline);
    // A stroke straddles the path, and the fill then covers its inner half: width 1.5 strokes 3
    // and leaves 1.5 showing outside the shape.
    cairo_set_line_width(cr, 2 * width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke_preserve(cr);
    fill(cr, c);
}

// Leaves a cairo_save open, so the caller must pair it with cairo_restore, as radialText does.
void turnAbout(cairo_t* cr, double cx, double cy, double degrees) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, radians(degrees));
}

void radialText(cairo_t* cr, double cx, double cy, double degrees, double outer, const std::string& text,
                const Font& font, Rgb colour) {
    turnAbout(cr, cx, cy, degrees);
    cairo_select_font_face(cr, font.family, CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Up is negative y in the turned frame. With outer 50 and a text height of 8 the centre sits
    // at -46, its top edge at 50.
    caption(cr, 0, -(outer - e.height / 2), text, font, colour);
    cairo_restore(cr);
}

void axisBar(cairo_t* cr, double cx, double cy, double a, double b, double half) {
    // Bounds a and b are heights above cy, in either order: 10 and 30 give a top at cy - 30 and a
    // height of 20.
    cairo_rectangle(cr, cx - half, cy - std::max(a, b), 2 * half, std::abs(b - a));
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, radians(-90), 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, radians(90));
    cairo_arc(cr, x + r, y + h - r, r, radians(90), radians(180));
    cairo_arc(cr, x + r, y + r, r, radians(180), radians(270));
    cairo_close_path(cr);
}

void linearFill(cairo_t* cr, double x0, double y0, double x1, double y1,
                std::initializer_list<std::pair<double, Rgb>> stops) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (auto [at, c] : stops) cairo_pattern_add_color_stop_rgb(p, at, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

}  // namespace art
