// The NAV1 and COM tuners as panelhost draws them: the five digits inside the
// display window, the part being tuned in yellow, the window's dark red
// round them.
#include <gtest/gtest.h>

#include "gauges/radios/tuner/geometry.h"
#include "tests/radio_drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

struct Radio {
    const char* module;
    u32 token;
    s32 whole, fraction;
};

TEST(RenderTuner, DigitsInTheWindowAndTheTunedPartInYellow) {
    const Box w = tuner::kWindow;
    for (const Radio& radio :
         {Radio{"vemo.nav1", TOK_NAV1_FREQUENCY, 6, 7}, Radio{"vemo.com", TOK_COM_FREQUENCY, 4, 5}}) {
        Drawn g(modulePath(radio.module));
        const struct {
            s32 selection;
            std::vector<size_t> yellow;
        } cases[] = {{0, {}}, {radio.whole, {0, 1, 2}}, {radio.fraction, {3, 4}}, {19, {}}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(radio.module) + " selection " + std::to_string(c.selection));
            Surface s = g.frame({{radio.token, 0x1795}}, c.selection);
            EXPECT_EQ(radioDigitsFault(s.get(), w, 5, c.yellow), "");
            // The window's glass round the readout is the readout's dark red.
            for (auto [x, y] : {std::pair{w.x + 2, w.y + 2}, {w.x + w.width - 3, w.y + w.height - 3}})
                EXPECT_TRUE(near(pixel(s.get(), x, y), 64, 0, 0, 4))
                    << x << "," << y << " " << show(pixel(s.get(), x, y));
        }
    }
}

}  // namespace
