// Pixel probes of the radio readouts: the red digits and yellow highlight of
// a seven-segment readout, where they are and which digit has which colour.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/drawing.h"

namespace testing_support {

// The ink of a radio readout (red foreground, yellow highlight) found in a
// region of the frame: its extent, and the runs of columns it fills, one per
// seven-segment digit.
struct ReadoutInk {
    struct Extent {
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        bool empty() const { return right < 0; }
        void add(int x, int y) {
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    };
    Extent red, yellow;
    std::vector<std::pair<int, int>> digits;  // first and last column of each run
};

inline bool isReadoutRed(Rgba p) { return p.a > 0 && p.r > 140 && p.g < 90 && p.b < 90; }
inline bool isHighlightYellow(Rgba p) { return p.a > 0 && p.r > 140 && p.g > 140 && p.b < 90; }

inline ReadoutInk readoutInk(cairo_surface_t* s, int x0, int y0, int x1, int y1) {
    ReadoutInk ink;
    int runStart = -1;
    for (int x = x0; x < x1; ++x) {
        bool column = false;
        for (int y = y0; y < y1; ++y) {
            const Rgba p = pixel(s, x, y);
            if (isHighlightYellow(p)) {
                ink.yellow.add(x, y);
                column = true;
            } else if (isReadoutRed(p)) {
                ink.red.add(x, y);
                column = true;
            }
        }
        if (column && runStart < 0) runStart = x;
        if (!column && runStart >= 0) {
            ink.digits.push_back({runStart, x - 1});
            runStart = -1;
        }
    }
    if (runStart >= 0) ink.digits.push_back({runStart, x1 - 1});
    return ink;
}

// Where a radio's digits are in a frame: every red or yellow pixel of the
// whole gauge inside the display window, count digits, the digits named in
// yellow all yellow, the others all red. Returns the first fault, empty when
// there is none.
inline std::string radioDigitsFault(cairo_surface_t* s, jetpanel::Box window, size_t count,
                                    const std::vector<size_t>& yellow) {
    const ReadoutInk ink = readoutInk(s, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    for (const ReadoutInk::Extent* e : {&ink.red, &ink.yellow})
        if (!e->empty() && (e->left < window.x || e->right >= window.x + window.width || e->top < window.y ||
                            e->bottom >= window.y + window.height))
            return "ink outside the window";
    if (ink.digits.size() != count) return std::to_string(ink.digits.size()) + " digits";
    for (size_t d = 0; d < count; ++d) {
        int red = 0, lit = 0;
        for (int x = ink.digits[d].first; x <= ink.digits[d].second; ++x)
            for (int y = window.y; y < window.y + window.height; ++y) {
                red += isReadoutRed(pixel(s, x, y));
                lit += isHighlightYellow(pixel(s, x, y));
            }
        const bool wantLit = std::find(yellow.begin(), yellow.end(), d) != yellow.end();
        if (wantLit ? (lit == 0 || red > 0) : (red == 0 || lit > 0))
            return "digit " + std::to_string(d) + ": " + std::to_string(red) + " red, " + std::to_string(lit) +
                   " yellow pixels";
    }
    return "";
}

}  // namespace testing_support
