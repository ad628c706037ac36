// The NAV1 and COM tuners as panelhost draws them: the five digits inside the
// display window, the part being tuned in yellow, the window's dark red
// round them.
#include <gtest/gtest.h>

#include "gauges/radios/tuner/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

struct Radio {
    const char* module;
    u32 token;
    s32 whole, fraction;
};

const Radio kRadios[] = {{"vemo.nav1", TOK_NAV1_FREQUENCY, 6, 7}, {"vemo.com", TOK_COM_FREQUENCY, 4, 5}};

TEST(RenderTuner, DigitsInTheWindowAndTheTunedPartInYellow) {
    const Box w = tuner::kWindow;
    for (const Radio& radio : kRadios) {
        Drawn g(modulePath(radio.module));
        for (s32 selection : {0, radio.whole, radio.fraction}) {
            SCOPED_TRACE(std::string(radio.module) + " selection " + std::to_string(selection));
            Surface s = g.frame({{radio.token, 0x1795}}, selection);
            // All the readout's ink on the whole gauge lies inside the window.
            const ReadoutInk all = readoutInk(s.get(), 0, 0, tuner::kBackgroundSize.width,
                                              tuner::kBackgroundSize.height);
            const ReadoutInk::Extent& ink = selection ? (all.red.empty() ? all.yellow : all.red) : all.red;
            ASSERT_FALSE(ink.empty());
            for (const ReadoutInk::Extent* e : {&all.red, &all.yellow}) {
                if (e->empty()) continue;
                EXPECT_GE(e->left, w.x);
                EXPECT_LT(e->right, w.x + w.width);
                EXPECT_GE(e->top, w.y);
                EXPECT_LT(e->bottom, w.y + w.height);
            }
            ASSERT_EQ(all.digits.size(), 5u);  // 1 1 7 9 5
            if (selection == 0) {
                EXPECT_TRUE(all.yellow.empty());
            } else if (selection == radio.whole) {
                // The first three digits yellow, the last two red.
                EXPECT_GE(all.yellow.left, all.digits[0].first);
                EXPECT_LE(all.yellow.right, all.digits[2].second);
                EXPECT_EQ(all.red.left, all.digits[3].first);
            } else {
                EXPECT_EQ(all.red.right, all.digits[2].second);
                EXPECT_EQ(all.yellow.left, all.digits[3].first);
                EXPECT_EQ(all.yellow.right, all.digits[4].second);
            }
            // The window's glass round the readout is the readout's dark red.
            for (auto [x, y] : {std::pair{w.x + 2, w.y + 2}, {w.x + w.width - 3, w.y + w.height - 3},
                                {tuner::kReadoutBox.x + 2, tuner::kReadoutBox.y + 2}})
                EXPECT_TRUE(near(pixel(s.get(), x, y), 64, 0, 0, 4)) << x << "," << y << " " << show(pixel(s.get(), x, y));
        }
    }
}

}  // namespace
