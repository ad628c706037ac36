// The autopilot push-buttons as panelhost draws them: an amber face with
// black lettering inside a light bezel.
#include <gtest/gtest.h>

#include "tests/drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

TEST(RenderPushbutton, AmberFaceBlackCaptionLightBezel) {
    for (const char* module : {"vemo.apSBY", "vemo.apgoaround"}) {
        SCOPED_TRACE(module);
        Drawn g(modulePath(module));
        Surface s = g.frame({});
        const int w = cairo_image_surface_get_width(s.get()), h = cairo_image_surface_get_height(s.get());
        int amber = 0, ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgba p = pixel(s.get(), x, y);
                amber += p.a == 255 && p.r > 200 && p.g > 120 && p.g < 200 && p.b < 80;
                ink += p.a == 255 && p.r < 60 && p.g < 60 && p.b < 60 && x > 4 && x < w - 4 && y > 4 && y < h - 4;
            }
        EXPECT_GT(amber, w * h / 3);
        EXPECT_GT(ink, 30);  // the caption
        const Rgba bezel = pixel(s.get(), 1, h / 2);
        EXPECT_GT(bezel.r, 150);
        EXPECT_NEAR(bezel.r, bezel.b, 12);  // grey metal, not amber
    }
}

}  // namespace
