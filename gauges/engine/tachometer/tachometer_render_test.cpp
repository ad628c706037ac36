// The tachometers as panelhost draws them: the needle on each calibration
// mark, the readout's digits inside their window.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "gauges/engine/tachometer/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// The raw value that a mapping turns into percent p.
double raw(const TwoSegment& m, double p) {
    return p <= m.atKnee ? p * m.knee / m.atKnee : (p - m.atKnee) * m.span / m.rise + m.knee;
}

// The readout window and its frame, drawn over the needle.
bool inWindow(double x, double y) {
    const Box b = tachometer::kReadoutBox;
    constexpr double frame = 3;
    return x > b.x - frame && x < b.x + b.width + frame && y > b.y - frame && y < b.y + b.height + frame;
}

bool green(Rgba p) { return p.a == 255 && p.g > 150 && p.r < 100 && p.b < 100; }

template <class Dial>
NeedleProbe probe(const char* module, const Dial& d) {
    return {module,
            d.token,
            d.pivot,
            {std::begin(d.calibration), std::end(d.calibration)},
            [&d](double p) { return raw(d.needleMap, p); },
            [](double p) { return p > 55 ? p - 40 : p + 40; },
            {38, 42, 46},  // inside the numerals
            0,
            inWindow};
}

TEST(RenderTachometer, NeedleOnEachCalibrationMark) {
    expectNeedleOnEachMark(probe("Vemo.N1", tachometer::kN1));
    expectNeedleOnEachMark(probe("Vemo.N2", tachometer::kN2));
}

// The readout's green digits stand apart inside the window, centred in it,
// and nothing green is drawn outside it.
TEST(RenderTachometer, ReadoutDigitsInsideTheWindow) {
    const Box b = tachometer::kReadoutBox;
    const struct {
        const char* module;
        u32 token;
        double raw;
    } cases[] = {{"Vemo.N1", TOK_N1_SPEED, 13000},
                 {"Vemo.N1", TOK_N1_SPEED, -84.76},
                 {"Vemo.N2", TOK_N2_SPEED, 13000},
                 {"Vemo.N2", TOK_N2_SPEED, 1e9}};
    for (const auto& c : cases) {
        Drawn g(modulePath(c.module));
        Surface s = g.frame({{c.token, c.raw}});
        const Ink in = inkIn(s.get(), b.x, b.y, b.width, b.height, green);
        EXPECT_EQ(in.columnRuns, 3) << c.module << " " << c.raw;
        EXPECT_GT(in.left, b.x) << c.raw;
        EXPECT_LT(in.right, b.x + b.width - 1) << c.raw;
        EXPECT_NEAR(in.centreX(), b.x + b.width / 2.0, 2.0) << c.module << " " << c.raw;
        const Ink around = inkIn(s.get(), b.x - 6, b.y - 6, b.width + 12, b.height + 12, green);
        EXPECT_EQ(around.pixels, in.pixels) << c.module << " " << c.raw << ": green outside the window";
    }
}

}  // namespace
