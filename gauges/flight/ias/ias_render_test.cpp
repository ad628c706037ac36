// The airspeed indicator as panelhost draws it: the needle on its marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/needle.h"
#include "gauges/flight/ias/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// At each calibration value the needle's white lies along that point's
// direction, its bar and its lozenge, with dark face beside it; with the
// needle elsewhere the same pixels are dark face (straight up, at 0, the
// Mach window is there instead).
TEST(RenderIas, NeedleOnEachCalibrationMark) {
    Drawn g(modulePath("vemo.ias"));
    const double cx = ias::kPivot.x + 0.5, cy = ias::kPivot.y + 0.5;
    for (const auto& at : ias::kCalibration) {
        const double a = jetpanel::direction(ias::kPivot, at.point);
        Surface there = g.frame({{TOK_AIRSPEED, at.value}, {TOK_MACH, 0}});
        Surface away = g.frame({{TOK_AIRSPEED, at.value > 250 ? at.value - 250 : at.value + 250}, {TOK_MACH, 0}});
        for (double r : {45.0, 60.0, 98.0})
            EXPECT_GT(luminance(along(there.get(), cx, cy, a, r)), 200) << at.value << " r " << r;
        if (at.value == 0) continue;
        for (double side : {-5.0, 5.0})
            EXPECT_LT(luminance(along(there.get(), cx, cy, a, 60, side)), 80) << at.value << " side " << side;
        for (double r : {45.0, 60.0})
            EXPECT_LT(luminance(along(away.get(), cx, cy, a, r)), 80) << at.value << " r " << r;
    }
}

}  // namespace
