// Pixel probes for the drawing tests: a gauge installed with its renderer,
// and its frames read back pixel by pixel.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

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

inline double luminance(Rgba p) { return p.a == 255 ? (p.r + p.g + p.b) / 3.0 : 0; }

// The pixel at radius r from the centre (cx, cy) in direction a (degrees,
// 0 along +x, clockwise), side pixels to the clockwise side.
inline Rgba along(cairo_surface_t* s, double cx, double cy, double a, double r, double side = 0) {
    const double rad = a * std::numbers::pi / 180;
    const double ux = std::cos(rad), uy = std::sin(rad);
    return pixel(s, int(std::floor(cx + r * ux - side * uy)), int(std::floor(cy + r * uy + side * ux)));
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
