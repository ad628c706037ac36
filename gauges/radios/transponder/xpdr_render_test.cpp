// The transponder as panelhost draws it: four digits inside the display
// window, the selected digit alone in yellow, 8888 during the test.
#include <gtest/gtest.h>

#include "gauges/radios/transponder/geometry.h"
#include "tests/radio_drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

TEST(RenderXpdr, DigitsInTheWindowAndTheSelectedOneInYellow) {
    Drawn g(modulePath("vemo.xpdr"));
    const struct {
        s32 selection;
        std::vector<size_t> yellow;
    } cases[] = {{0, {}}, {10, {0}}, {11, {1}}, {12, {2}}, {13, {3}}, {19, {}}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_TRANSPONDER_CODE, 0x4521}}, c.selection);
        EXPECT_EQ(radioDigitsFault(s.get(), xpdr::kWindow, 4, c.yellow), "") << c.selection;
    }
    // During the test: 8888 in the window.
    g.host.click(xpdr::kTestButton.x + 5, xpdr::kTestButton.y + 5);
    Surface s = g.frame({}, 0);
    EXPECT_EQ(g.host.text(1), "8888");
    EXPECT_EQ(radioDigitsFault(s.get(), xpdr::kWindow, 4, {}), "");
    g.host.click(xpdr::kTestButton.x + 5, xpdr::kTestButton.y + 5);
}

}  // namespace
