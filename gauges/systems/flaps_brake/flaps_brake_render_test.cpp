// The flaps and brake indicators as panelhost draws them: each window shows
// its word, stays dark, or shows the white bar, as the position asks, always
// on its dark blue-grey glass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauges/systems/flaps_brake/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

enum class Look { Word, Dark, Bar };

bool white(Rgba p) { return p.a == 255 && p.r > 200 && p.g > 200 && p.b > 200; }

// What window k shows: the bar is white across the window's middle only; a
// word has white above and below the bar's rows too.
Look lookOf(cairo_surface_t* s, int k) {
    const Box w = flaps_brake::windowOf(k), bar = flaps_brake::barOf(k);
    int inBar = 0, outside = 0;
    for (int y = w.y; y < w.y + w.height; ++y)
        for (int x = w.x; x < w.x + w.width; ++x)
            if (white(pixel(s, x, y))) ++((y >= bar.y - 1 && y <= bar.y + bar.height) ? inBar : outside);
    if (outside > 20) return Look::Word;
    if (inBar > bar.width * bar.height / 2) return Look::Bar;
    return Look::Dark;
}

const char* name(Look l) { return l == Look::Word ? "word" : l == Look::Bar ? "bar" : "dark"; }

struct Shown {
    double value;
    std::vector<Look> windows;  // top to bottom
};

void check(const char* module, const flaps_brake::Indicator& ind, const std::vector<Shown>& cases) {
    Drawn g(modulePath(module));
    for (const Shown& c : cases) {
        Surface s = g.frame({{ind.token, c.value}});
        for (int k = 0; k < ind.windows; ++k) {
            EXPECT_EQ(name(lookOf(s.get(), k)), name(c.windows[k])) << module << " " << c.value << " window " << k;
            const Box w = flaps_brake::windowOf(k);
            EXPECT_TRUE(near(pixel(s.get(), w.x + 2, w.y + 2), 29, 58, 68))
                << module << " glass " << show(pixel(s.get(), w.x + 2, w.y + 2));
        }
    }
}

constexpr Look W = Look::Word, D = Look::Dark, B = Look::Bar;

TEST(RenderFlapsBrake, FlapsWindows) {
    check("Vemo.FLAPS", flaps_brake::kFlaps,
          {{0, {W, D, D}}, {8190, {D, W, D}}, {16382, {D, D, W}}, {4000, {B, B, B}}, {16383, {B, B, B}}});
}

TEST(RenderFlapsBrake, BrakeWindows) {
    check("Vemo.BRAKE", flaps_brake::kBrake, {{0, {W, D}}, {16300, {D, W}}, {8000, {B, B}}, {-1, {B, B}}});
}

}  // namespace
