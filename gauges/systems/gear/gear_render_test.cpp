// The gear lamps as panelhost draws them: green, red, or the empty frame of
// the plate, each lamp on its own variable.
#include <gtest/gtest.h>

#include "gauges/systems/gear/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

enum class Colour { Green, Red, Empty };

// The glass at the lamp's right, clear of the emblem and the lettering.
Colour colourOf(cairo_surface_t* s, const gear::Lamp& l) {
    const Rgba p = pixel(s, l.position.x + gear::kLampSize.width - 4, l.position.y + gear::kLampSize.height / 2);
    if (p.g > 120 && p.r < 90) return Colour::Green;
    if (p.r > 150 && p.g < 90) return Colour::Red;
    return Colour::Empty;
}

TEST(RenderGear, EachLampsColour) {
    Drawn g(modulePath("galdo"));
    const struct {
        double nose, left, right;
        Colour n, l, r;
    } cases[] = {{16383, 8000, 0, Colour::Green, Colour::Red, Colour::Empty},
                 {0, 16383, 16384, Colour::Empty, Colour::Green, Colour::Red},
                 {-5, 0, 16383, Colour::Red, Colour::Empty, Colour::Green}};
    for (const auto& c : cases) {
        Surface s = g.frame(
            {{TOK_GEAR_NOSE_POSITION, c.nose}, {TOK_GEAR_LEFT_POSITION, c.left}, {TOK_GEAR_RIGHT_POSITION, c.right}});
        const Colour want[] = {c.n, c.l, c.r};
        for (int i = 0; i < gear::kLampCount; ++i) {
            EXPECT_EQ(int(colourOf(s.get(), gear::kLamps[i])), int(want[i])) << c.nose << " lamp " << i;
            // The light grey border shows in every state.
            const Rgba border = pixel(s.get(), gear::kLamps[i].position.x, gear::kLamps[i].position.y + 10);
            EXPECT_GT(border.r, 140) << show(border);
        }
    }
}

}  // namespace
