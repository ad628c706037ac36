// The altimeter as panelhost draws it: drum digits centred in their
// windows, the needle on the hundreds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/needle.h"
#include "gauges/flight/altimeter/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// The ink of the digit in a drum's window, within the window's central cell:
// its box is centred in the window.
struct Ink {
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};

Ink inkIn(cairo_surface_t* s, const altimeter::Drum& d, bool darkInk) {
    Ink ink;
    const double cellHalf = altimeter::drumPitch(d) * altimeter::kDrumUnitsPerDigit / 2;
    const double mid = d.position.y + d.window.height / 2.0;
    for (int y = int(std::ceil(mid - cellHalf)); y < mid + cellHalf; ++y)
        for (int x = d.position.x; x < d.position.x + d.window.width; ++x) {
            const double l = luminance(pixel(s, x, y));
            if (darkInk ? l < 90 : l > 165) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
        }
    return ink;
}

TEST(RenderAltimeter, DrumDigitsCentredInTheirWindows) {
    Drawn g(modulePath("vemo.altimeter"));
    const struct {
        double feet;
        const altimeter::Drum& drum;
        bool darkInk;  // the hundreds strip is black on white
    } cases[] = {{12345, altimeter::kTenThousands, false}, {12345, altimeter::kThousands, false},
                 {12300, altimeter::kHundreds, true},      {40700, altimeter::kTenThousands, false},
                 {7000, altimeter::kThousands, false},     {800, altimeter::kHundreds, true},
                 {0, altimeter::kHundreds, true},          {0, altimeter::kThousands, false}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_ALTITUDE, c.feet}, {TOK_BARO_SETTING, 1013}});
        const Ink ink = inkIn(s.get(), c.drum, c.darkInk);
        ASSERT_GE(ink.right, 0) << c.feet << ": no digit in the window at " << c.drum.position.x;
        const double inkX = (ink.left + ink.right + 1) / 2.0, inkY = (ink.top + ink.bottom + 1) / 2.0;
        EXPECT_NEAR(inkX, c.drum.position.x + c.drum.window.width / 2.0, 1.5) << c.feet << " at " << c.drum.position.x;
        EXPECT_NEAR(inkY, c.drum.position.y + c.drum.window.height / 2.0, 1.5) << c.feet << " at " << c.drum.position.x;
        EXPECT_GE(ink.bottom - ink.top, 12) << "a whole digit, not a sliver";
    }
}

// The needle points at the numeral of the hundreds: white along its
// direction, where 500 ft later (the needle opposite) the face is dark.
TEST(RenderAltimeter, NeedlePointsAtTheHundreds) {
    Drawn g(modulePath("vemo.altimeter"));
    const double cx = altimeter::kPivot.x + 0.5, cy = altimeter::kPivot.y + 0.5;
    for (double feet : {0.0, 300.0, 1250.0, 5500.0, 8800.0}) {
        const double a = feet * altimeter::kDegreesPerFoot + altimeter::kNeedleZero;
        Surface there = g.frame({{TOK_ALTITUDE, feet}, {TOK_BARO_SETTING, 1013}});
        Surface away = g.frame({{TOK_ALTITUDE, feet + 500}, {TOK_BARO_SETTING, 1013}});
        for (double r : {60.0, 75.0, 95.0}) {
            EXPECT_GT(luminance(along(there.get(), cx, cy, a, r)), 200) << feet << " r " << r;
            EXPECT_LT(luminance(along(away.get(), cx, cy, a, r)), 80) << feet + 500 << " r " << r;
        }
    }
}

}  // namespace
