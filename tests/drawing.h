// Pixel probes for the drawing tests: a gauge installed with its renderer,
// and its frames read back pixel by pixel.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "framework/needle.h"
#include "host/render/render.h"
#include "tests/support.h"

namespace testing_support {

using jetpanel::u32;
using panelhost::LoadedGauge;
using panelhost::Renderer;
using panelhost::Surface;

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

// The ink inside a rectangle of a frame: its bounding box, its pixel count
// and the runs of inked columns (one per character where they stand apart).
struct Ink {
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1, pixels = 0, columnRuns = 0;
    double centreX() const { return (left + right + 1) / 2.0; }
    double centreY() const { return (top + bottom + 1) / 2.0; }
};

template <class IsInk>
Ink inkIn(cairo_surface_t* s, int x0, int y0, int width, int height, IsInk isInk) {
    Ink ink;
    bool previous = false;
    for (int x = x0; x < x0 + width; ++x) {
        bool column = false;
        for (int y = y0; y < y0 + height; ++y) {
            if (!isInk(pixel(s, x, y))) continue;
            column = true;
            ++ink.pixels;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
        ink.columnRuns += column && !previous;
        previous = column;
    }
    return ink;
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

    LoadedGauge host;
    std::unique_ptr<Renderer> renderer;
};

// A calibrated needle drawn at each calibration value: white along that
// point's direction at each radius (side pixels to the clockwise side of
// the line through the pivot, where the needle's bar lies), no white 3.5
// pixels either side of it, and none there with the needle at another value
// (awayValue). Probes where skip(x, y) holds are left out (a readout drawn
// over the needle).
struct NeedleProbe {
    const char* module;  // the module file name
    u32 token;
    jetpanel::Point pivot;
    std::vector<jetpanel::CalibrationPoint> points;
    std::function<double(double)> rawOf;      // the variable's value for a needle value
    std::function<double(double)> awayValue;  // another needle value, far from this one
    std::vector<double> radii;
    double side = 0;
    std::function<bool(double, double)> skip = [](double, double) { return false; };
};

inline void expectNeedleOnEachMark(const NeedleProbe& p) {
    Drawn g(modulePath(p.module));
    const double cx = p.pivot.x + 0.5, cy = p.pivot.y + 0.5;
    for (const jetpanel::CalibrationPoint& at : p.points) {
        Surface there = g.frame({{p.token, p.rawOf(at.value)}});
        Surface away = g.frame({{p.token, p.rawOf(p.awayValue(at.value))}});
        const double a = jetpanel::direction(p.pivot, at.point), rad = a * std::numbers::pi / 180;
        for (double r : p.radii) {
            if (p.skip(cx + r * std::cos(rad), cy + r * std::sin(rad))) continue;
            const std::string where =
                std::string(p.module) + " at " + std::to_string(at.value) + " r " + std::to_string(r);
            EXPECT_GT(luminance(along(there.get(), cx, cy, a, r, p.side)), 200) << where;
            EXPECT_LT(luminance(along(away.get(), cx, cy, a, r, p.side)), 120) << where << " (needle away)";
            for (double beside : {-3.5, 3.5})
                EXPECT_LT(luminance(along(there.get(), cx, cy, a, r, p.side + beside)), 120)
                    << where << " beside " << beside;
        }
    }
}

}  // namespace testing_support
