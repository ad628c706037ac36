// Pixel probes for the drawing tests: a gauge installed with its renderer,
// and its frames read back pixel by pixel.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/render.h"

namespace testing_support {

using panelhost::Host;
using panelhost::Renderer;
using panelhost::Surface;
using jetpanel::u32;

struct Rgba {
    int r, g, b, a;
};

// An unpremultiplied pixel.
inline Rgba pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
    const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
    const int a = p >> 24;
    auto channel = [&](int shift) { return a ? int((((p >> shift) & 0xFF) * 255 + a / 2) / a) : 0; };
    return {channel(16), channel(8), channel(0), a};
}

inline bool near(Rgba p, int r, int g, int b, int tolerance = 3) {
    return p.a == 255 && std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

inline std::string show(Rgba p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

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

// A gauge installed, with its renderer.
class Drawn {
public:
    explicit Drawn(const std::string& path) : host(path) {
        host.install();
        renderer = std::make_unique<Renderer>(host);
    }
    ~Drawn() {
        renderer.reset();
        host.kill();
    }
    Surface frame(std::initializer_list<std::pair<u32, double>> values, std::int32_t selection = 0,
                  double scale = 1.0) {
        for (auto [token, v] : values) host.variables().set(token, v);
        host.initialize();
        host.update();
        host.select(selection);
        return renderer->render(scale);
    }
    template <class Record>
    Record& record(size_t node) {
        return *reinterpret_cast<Record*>(host.nodes()[node].element);
    }

    Host host;
    std::unique_ptr<Renderer> renderer;
};

}  // namespace testing_support
