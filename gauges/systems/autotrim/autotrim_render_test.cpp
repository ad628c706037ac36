// The automatic trim control as panelhost draws it: the black square drawn
// black, both words grey while the automatic trim is off and white while it
// is on.
#include <gtest/gtest.h>

#include <algorithm>

#include "gauges/systems/autotrim/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// The brightest grey level of the ink in a word's box, and whether the ink
// is neutral (no tint).
struct Ink {
    int level = 0;
    bool neutral = true;
    int pixels = 0;
};

Ink inkIn(cairo_surface_t* s, Box b) {
    Ink ink;
    for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x) {
            const Rgba p = pixel(s, x, y);
            if (p.r + p.g + p.b < 60) continue;
            ++ink.pixels;
            ink.level = std::max(ink.level, p.r);
            ink.neutral = ink.neutral && p.r == p.g && p.g == p.b;
        }
    return ink;
}

TEST(RenderAutoTrim, WordsGreyWhileOffWhiteWhileOn) {
    Drawn g(modulePath("norv"));
    for (bool on : {false, true, false}) {
        Surface s = g.frame({});
        for (Box b : {autotrim::kAutBox, autotrim::kTrmBox}) {
            const Ink ink = inkIn(s.get(), b);
            EXPECT_GT(ink.pixels, 40) << on;
            EXPECT_TRUE(ink.neutral) << on;
            EXPECT_EQ(ink.level, on ? 0xFF : 0x80) << on;
        }
        // The square is drawn black where no word is.
        for (auto [x, y] : {std::pair{1, 10}, {49, 0}, {48, 36}, {49, 49}}) {
            const Rgba p = pixel(s.get(), x, y);
            EXPECT_TRUE(p.a == 255 && p.r == 0 && p.g == 0 && p.b == 0) << show(p);
        }
        g.host.click(25, 10);  // toggle for the next frame
        g.host.takeEvents();
    }
}

}  // namespace
