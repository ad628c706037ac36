// The ADF tuner as panelhost draws it: three digits inside the display
// window, the selected digit alone in yellow.
#include <gtest/gtest.h>

#include "gauges/radios/adf/geometry.h"
#include "tests/radio_drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

TEST(RenderAdf, DigitsInTheWindowAndTheSelectedOneInYellow) {
    Drawn g(modulePath("vemo.adf"));
    const struct {
        s32 selection;
        std::vector<size_t> yellow;
    } cases[] = {{0, {}}, {19, {0}}, {20, {1}}, {21, {2}}, {7, {}}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_ADF_FREQUENCY, 0x0350}}, c.selection);
        EXPECT_EQ(radioDigitsFault(s.get(), adf::kWindow, 3, c.yellow), "") << c.selection;
    }
}

}  // namespace
