// The TACAN tuner as panelhost draws it: the channel's three digits inside
// the small display window, in red (the readout has no highlight list).
#include <gtest/gtest.h>

#include "gauges/radios/tacan/geometry.h"
#include "tests/radio_drawing.h"
#include "tests/support.h"

using namespace jetpanel;
using namespace testing_support;

namespace {

TEST(RenderTacan, ChannelDigitsInTheWindow) {
    Drawn g(modulePath("vemo.tacan"));
    for (s32 selection : {0, 19, 20, 6}) {
        Surface s = g.frame({{TOK_TACAN_FREQUENCY, 0x1325}}, selection);
        EXPECT_EQ(g.host.text(1), "105");
        EXPECT_EQ(radioDigitsFault(s.get(), tacan::kWindow, 3, {}), "") << selection;
    }
}

}  // namespace
