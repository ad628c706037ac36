// The navigation source selector as panelhost draws it: the lamp and the
// legends lit for each selector state.
#include <gtest/gtest.h>

#include "gauges/radios/navsel/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

// Lit green: bright green well above red and blue.
bool green(Rgba p) { return p.a == 255 && p.g > 150 && p.g > p.r + 60 && p.g > p.b + 60; }

int greenIn(cairo_surface_t* s, Box b) {
    int n = 0;
    for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x) n += green(pixel(s, x, y));
    return n;
}

TEST(RenderNavsel, LampsForEachState) {
    Drawn g(modulePath("Vemo.NAVSEL"));
    const Box lamp{int(navsel::kNavLamp.x - navsel::kNavLamp.radius / 2),
                   int(navsel::kNavLamp.y - navsel::kNavLamp.radius / 2), int(navsel::kNavLamp.radius),
                   int(navsel::kNavLamp.radius)};
    const struct {
        s32 state;
        bool nav, vor, tac;
    } cases[] = {{0, true, true, false}, {1, true, false, true}, {2, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Surface s = g.frame({{TOK_NAV_SOURCE, double(c.state)}});
        // The lamp's middle is green (but for its highlight) when lit, not at all when dark.
        const int lit = greenIn(s.get(), lamp), all = lamp.width * lamp.height;
        if (c.nav) {
            EXPECT_GT(lit, all * 9 / 10);
        } else {
            EXPECT_EQ(lit, 0);
        }
        EXPECT_EQ(greenIn(s.get(), navsel::kVorCaption) > 40, c.vor);
        EXPECT_EQ(greenIn(s.get(), navsel::kTacCaption) > 40, c.tac);
        EXPECT_EQ(greenIn(s.get(), navsel::kNavCaption), 0);  // NAV is white
    }
}

}  // namespace
