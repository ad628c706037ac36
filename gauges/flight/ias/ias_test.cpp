// vemo.ias loaded from its built module file: the airspeed clamp, the needle
// on its calibration points, the Mach readout and its result, the help areas.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/needle.h"
#include "gauges/flight/ias/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

enum Node : size_t { kFace, kMach, kNeedle };

class Ias : public ::testing::Test {
protected:
    Ias() : host(modulePath("vemo.ias")) {}
    void update(u32 token, double v) {
        host.variables().set(token, v);
        host.update();
    }
    static double direction(Point p) {
        const double a = jetpanel::direction(ias::kPivot, p);
        return a < 0 ? a + 360 : a;
    }
    InstalledHost host;
};

TEST_F(Ias, Records) {
    EXPECT_STREQ(host.gauge().name, "vemo.ias");
    EXPECT_EQ(host.gauge().defaultWidth, 133u);
    ASSERT_EQ(host.nodes().size(), 3u);
    EXPECT_EQ(host.nodes()[kMach].element->kind, kString);  // under the needle
    EXPECT_EQ(host.nodes()[kNeedle].element->kind, jetpanel::kNeedle);
}

TEST_F(Ias, AirspeedClampsToTheDial) {
    const struct {
        double knots, value;
    } cases[] = {{600, 500}, {500, 500},  {500.01, 500}, {-5, 0},     {-0.0, 0},
                 {150, 150}, {kInf, 500}, {-kInf, 0},    {1e300, 500}};
    for (const auto& c : cases) {
        update(TOK_AIRSPEED, c.knots);
        EXPECT_EQ(host.state(kNeedle).value, c.value) << c.knots;
    }
}

// Settled on each calibration value, the needle points at its face pixel; it
// turns at most 3 degrees per update on the way.
TEST_F(Ias, NeedleOnEachCalibrationPoint) {
    for (const auto& p : ias::kCalibration) {
        host.initialize();
        update(TOK_AIRSPEED, p.value);
        EXPECT_NEAR(std::fmod(host.state(kNeedle).angle + 720, 360), direction(p.point), 1e-9) << p.value;
    }
    host.initialize();
    update(TOK_AIRSPEED, 0);
    const double start = host.state(kNeedle).angle;
    update(TOK_AIRSPEED, 150);
    EXPECT_NEAR(host.state(kNeedle).angle - start, 3.0, 1e-9);
    // A value that is not a number leaves the needle aiming where it was.
    for (int i = 0; i < 100; ++i) host.update();
    const double settled = host.state(kNeedle).angle;
    update(TOK_AIRSPEED, kNaN);
    EXPECT_EQ(host.state(kNeedle).angle, settled);
}

// The readout shows hundredths of Mach, truncated, and the callback returns
// them.
TEST_F(Ias, MachTextAndResult) {
    const double perMach = 65535 / 3.2;
    const struct {
        double raw;
        const char* text;
        double result;
    } cases[] = {{13107, "64", 64},
                 {0, "00", 0},
                 {perMach, "100", 100},
                 {perMach * 5, "100", 100},
                 {-1, "00", 0},
                 {0.999 * perMach, "99", 99.9},
                 {0.05 * perMach, "05", 5},
                 {kNaN, "00", 0},
                 {kInf, "100", 100},
                 // Just below 28 and 56 hundredths in double precision, just
                 // above in the x87's extended format: the double's digits.
                 {5734.3125, "27", 28},
                 {11468.625, "55", 56}};
    for (const auto& c : cases) {
        update(TOK_MACH, c.raw);
        EXPECT_EQ(host.text(kMach), c.text) << c.raw;
        EXPECT_NEAR(host.state(kMach).value, c.result, 1e-9) << c.raw;
    }
    EXPECT_TRUE(host.takeViolations().empty());
}

// Help texts only: the readout's over the readout, the gauge's elsewhere;
// no click does anything.
TEST_F(Ias, HelpAreasOnly) {
    const ias::Box m = ias::kMachBox;
    const struct {
        int x, y;
        u32 help;
    } cases[] = {{m.x, m.y, ias::kMachHelp},      {m.x + m.width - 1, m.y + m.height - 1, ias::kMachHelp},
                 {m.x - 1, m.y, ias::kGaugeHelp}, {m.x, m.y + m.height, ias::kGaugeHelp},
                 {0, 0, ias::kGaugeHelp},         {292, 292, ias::kGaugeHelp}};
    host.takeCalls();
    for (const auto& c : cases) {
        const ClickResult r = host.click(c.x, c.y);
        EXPECT_EQ(r.help, c.help) << c.x << "," << c.y;
        EXPECT_EQ(r.area, -1);
    }
    EXPECT_TRUE(host.takeEvents().empty());
    EXPECT_TRUE(host.takeCalls().empty());
}

}  // namespace
