// Vemo.OILP and Vemo.OILT loaded from their built module files and driven
// as the simulator drives them.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/needle.h"
#include "gauges/engine/oil/geometry.h"
#include "host/core/loaded_gauge.h"
#include "host/json/report.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// Runs the same checks over both oil modules, comparing the loaded gauge with the Dial constants
// it was built from. Single readings go through valueFor, which starts the gauge afresh, sets one
// raw value and runs one update. The needle is the face's only child, hence node 1. The two tests
// at the end stand outside the fixture and use written-out raw values, so they check the divisors
// themselves.
constexpr size_t kNeedleNode = 1;

struct OilGauge {
    const char* module;
    const oil::Dial& dial;
};

// googletest finds this by name when it prints a parameter; without it a failing case would show
// as raw bytes.
void PrintTo(const OilGauge& g, std::ostream* os) { *os << g.module; }

const OilGauge kGauges[] = {{"Vemo.OILP", oil::kPressure}, {"Vemo.OILT", oil::kTemperature}};

class Oil : public ::testing::TestWithParam<OilGauge> {
protected:
    Oil() : host(modulePath(GetParam().module)) {}
    const oil::Dial& dial() const { return GetParam().dial; }
    // The needle's value and settled angle for a raw variable value.
    double valueFor(double raw) {
        // Initializing first lets the next update put the needle straight on its target. Without
        // it the needle would move at most three degrees from where the last reading left it.
        host.initialize();
        host.variables().set(dial().token, raw);
        host.update();
        return host.state(kNeedleNode).value;
    }
    double direction(Point p) const { return jetpanel::direction(dial().pivot, p); }
    InstalledHost host;
};

TEST_P(Oil, CallbackDividesAndClamps) {
    const double d = dial().divisor, top = dial().upperClamp;
    // For pressure the divisor is 300, so 12.5 psi goes in as 3750. The case top * d + 1 lies just
    // past the clamp, and NaN has to come out as 0 instead of passing through.
    const struct {
        double raw, value;
    } cases[] = {{0, 0},       {-5, 0},         {-kInf, 0},         {kNaN, 0},
                 {40 * d, 40}, {top * d, top},  {top * d + 1, top}, {1e300, top},
                 {kInf, top},  {12.5 * d, 12.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(valueFor(c.raw), c.value) << c.raw;
}

TEST_P(Oil, NeedlePointsAtEachCalibrationPoint) {
    for (const auto& p : dial().calibration) {
        valueFor(p.value * dial().divisor);
        const double a = elementState(host, kNeedleNode)["angle"].get<double>();
        const double expected = std::fmod(direction(p.point) + 360, 360);
        EXPECT_NEAR(a, expected, 1e-6) << p.value;
    }
}

TEST_P(Oil, NeedleMovesThreeDegreesPerUpdate) {
    valueFor(0);
    const double start = host.state(kNeedleNode).angle;
    host.variables().set(dial().token, dial().calibration[2].value * dial().divisor);
    host.update();
    EXPECT_NEAR(host.state(kNeedleNode).angle - start, 3.0, 1e-9);
    // 200 updates at three degrees allow 600 degrees, more than a full turn, so the needle has
    // arrived whatever the dial's sweep.
    for (int i = 0; i < 200; ++i) host.update();
    EXPECT_NEAR(host.state(kNeedleNode).angle, host.state(kNeedleNode).target, 1e-9);
    EXPECT_NEAR(std::fmod(host.state(kNeedleNode).angle, 360),
                std::fmod(direction(dial().calibration[2].point) + 360, 360), 1e-6);
}

TEST_P(Oil, ServiceCallsKeepTheirOrder) {
    // A gauge of its own, since the install call has to be in the log. The values 0xBEEF and 7
    // must reach the services unchanged.
    LoadedGauge fresh(modulePath(GetParam().module));
    fresh.install(0xBEEF);
    fresh.initialize();
    fresh.update();
    fresh.generate(7);
    fresh.draw();
    fresh.query();
    fresh.kill();
    const Size bg = dial().background;
    // Mouse areas go in after the elements and come out before them.
    const std::vector<std::pair<std::string, Json>> expected = {
        {"installElements", {0, 0xBEEF}},
        {"installMouseRects", {"mouse", "gauge", {bg.width, bg.height}}},
        {"registerMouseRects", {"mouse", "gauge"}},
        {"initializeElements", {0}},
        {"updateElements", {0}},
        {"generateElements", {0, 7}},
        {"plotElements", {0}},
        {"queryElements", {0}},
        {"unregisterMouseRects", {"mouse", "gauge"}},
        {"killElements", {0}}};
    const auto calls = fresh.takeCalls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].service, expected[i].first);
        EXPECT_EQ(callArgs(calls[i].args), expected[i].second) << calls[i].service;
    }
    EXPECT_TRUE(fresh.takeViolations().empty());
}

TEST_P(Oil, HelpOnlyMouseArea) {
    ASSERT_EQ(host.mouseAreas().size(), 1u);
    const MouseArea& a = host.mouseAreas()[0];
    EXPECT_EQ(a.width, dial().background.width);
    EXPECT_EQ(a.height, dial().background.height);
    // Empties the log, so the last check sees only calls made by the clicks.
    host.takeCalls();
    for (auto [x, y] : {std::pair{0, 0}, {dial().pivot.x, dial().pivot.y}, {dial().background.width - 1, 3}}) {
        const ClickResult r = host.click(x, y);
        EXPECT_EQ(r.help, dial().helpId);
        EXPECT_EQ(r.area, -1);
    }
    EXPECT_TRUE(host.takeEvents().empty());
    EXPECT_TRUE(host.takeCalls().empty());
}

TEST_P(Oil, InstallsAgainAfterKill) {
    host.kill();
    host.install();
    host.initialize();
    EXPECT_DOUBLE_EQ(valueFor(40 * dial().divisor), 40);
    EXPECT_TRUE(host.takeViolations().empty());
}

// The name generator cuts off the five characters of the module prefix, because a test name may
// not hold a dot.
INSTANTIATE_TEST_SUITE_P(Gauges, Oil, ::testing::ValuesIn(kGauges),
                         [](const auto& info) { return std::string(info.param.module).substr(5); });

// Temperatures above the last calibration point (140) continue the 70-to-140
// rate, so 150 sits on the printed 150 mark.
TEST(OilTemperature, BeyondTheLastPointContinuesTheLastSegment) {
    InstalledHost host(modulePath("Vemo.OILT"));
    host.variables().set(TOK_OIL_TEMPERATURE, 24576);  // 150 degrees
    host.update();
    EXPECT_DOUBLE_EQ(host.state(kNeedleNode).value, 150.0);
    const auto& c = oil::kTemperature.calibration;
    auto dir = [&](Point p) { return jetpanel::direction(oil::kTemperature.pivot, p); };
    // The loop lifts the second angle past the first, so the sweep is measured forward even where
    // it crosses the 360 degree seam.
    double a70 = dir(c[1].point), a140 = dir(c[2].point);
    while (a140 < a70) a140 += 360;
    const double rate = (a140 - a70) / 70.0;
    // Ten degrees past 140 at that rate; the added 720 keeps the sum positive for fmod.
    const double expected = std::fmod(a140 + 10 * rate + 720, 360);
    EXPECT_NEAR(elementState(host, kNeedleNode)["angle"].get<double>(), expected, 1e-9);
}

TEST(OilPressure, ExactCalibrationValues) {
    InstalledHost host(modulePath("Vemo.OILP"));
    // Pressure is compared exactly because 300 divides both raw values without rounding. The
    // temperature divisor, 163.84, has no exact binary form, so the cases below allow for
    // rounding.
    for (auto [raw, value] : {std::pair{12000.0, 40.0}, {24000.0, 80.0}}) {
        host.variables().set(TOK_OIL_PRESSURE, raw);
        host.update();
        EXPECT_EQ(host.state(kNeedleNode).value, value);
    }
    InstalledHost temp(modulePath("Vemo.OILT"));
    for (auto [raw, value] : {std::pair{11468.8, 70.0}, {22937.6, 140.0}, {24576.0, 150.0}}) {
        temp.variables().set(TOK_OIL_TEMPERATURE, raw);
        temp.update();
        EXPECT_DOUBLE_EQ(temp.state(kNeedleNode).value, value);
    }
}

}  // namespace
