// Text elements: the installed font a module's font name is drawn in, and a
// text drawn in its box.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/loaded_gauge.h"

namespace panelhost {

// The installed font family a module's font name is drawn in, and whether
// the name itself asks for bold.
struct FontChoice {
    std::string family;
    bool bold;
};
FontChoice fontFor(const std::string& moduleFontName);

// A text element's font face, matched through fontconfig once, drawn
// unhinted so that shapes are the same at every scale.
class Font {
public:
    // Throws HostError "where: no installed font ..." when nothing matches.
    Font(const jetpanel::StringElement& text, const std::string& where);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The text (the buffer's bytes, Windows Western) in the element's box
    // on cr (gauge pixels): the box filled with the background colour, the
    // text centred in the foreground colour, the characters whose index is
    // in highlighted in the highlight colour.
    void draw(cairo_t* cr, const jetpanel::StringElement& element, const std::string& text,
              const std::vector<int>& highlighted) const;

private:
    cairo_font_face_t* face_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
};

}  // namespace panelhost
