// The ITT gauge as panelhost draws it: the needle on each calibration mark,
// the readout's digits inside their window.
#include <gtest/gtest.h>

#include <iterator>

#include "gauges/engine/itt/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// The inverse of itt::kMap, so cases can be written in degrees: 855 gives 605 * 10835 / 605 + 8924
// = 19759. At the knee, 250, both branches give 8924.
double raw(double c) { return c <= 250 ? c * 8924 / 250 : (c - 250) * 10835 / 605 + 8924; }

// Counts only opaque, clearly green pixels, so faint blended digit edges are left out.
bool green(Rgba p) { return p.a == 255 && p.g > 150 && p.r < 100 && p.b < 100; }

TEST(RenderItt, NeedleOnEachCalibrationMark) {
    const Box b = itt::kReadoutBox;
    expectNeedleOnEachMark({"vemo.ITT",
                            TOK_TURBINE_TEMPERATURE,
                            itt::kPivot,
                            {std::begin(itt::kCalibration), std::end(itt::kCalibration)},
                            raw,
                            [](double c) { return c > 500 ? c - 400 : c + 400; },
                            {38, 41, 44},  // inside the numerals
                            0,
                            [b](double x, double y) {
                                // True within the readout box grown by 3 pixels on each side: x
                                // between 57 and 132, y between 46 and 88.
                                return x > b.x - 3 && x < b.x + b.width + 3 && y > b.y - 3 && y < b.y + b.height + 3;
                            }});
}

// Three green digits inside the window, centred; the pinned 999 too.
TEST(RenderItt, ReadoutDigitsInsideTheWindow) {
    const Box b = itt::kReadoutBox;
    Drawn g(modulePath("vemo.ITT"));
    // One value on each segment of the mapping, then one past 999 that the readout pins.
    for (double t : {125.0, 855.0, 1200.0}) {
        Surface s = g.frame({{TOK_TURBINE_TEMPERATURE, raw(t)}});
        const Ink in = inkIn(s.get(), b.x, b.y, b.width, b.height, green);
        // Each digit must form its own run of columns, so digits that touch or are cut away change
        // the count.
        EXPECT_EQ(in.columnRuns, 3) << t;
        EXPECT_NEAR(in.centreX(), b.x + b.width / 2.0, 2.0) << t;
        EXPECT_NEAR(in.centreY(), b.y + b.height / 2.0, 3.0) << t;
        // The same count over the box grown by 6 pixels on each side: equal totals mean the added
        // border holds no green.
        const Ink around = inkIn(s.get(), b.x - 6, b.y - 6, b.width + 12, b.height + 12, green);
        EXPECT_EQ(around.pixels, in.pixels) << t << ": green outside the window";
    }
}

}  // namespace
