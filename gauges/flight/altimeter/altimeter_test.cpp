// vemo.altimeter loaded from its built module file: the drums at every
// position that matters, the needle without calibration, the pressure
// setting and its knob.
#include <gtest/gtest.h>

#include "gauges/flight/altimeter/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// A chain: each element the only child of the one before.
enum Node : size_t { kFace, kTenThousands, kThousands, kHundreds, kBaro, kNeedle };

class Altimeter : public ::testing::Test {
protected:
    Altimeter() : host(modulePath("vemo.altimeter")) {}
    void update(u32 token, double v) {
        host.variables().set(token, v);
        host.update();
    }
    InstalledHost host;
};

TEST_F(Altimeter, Records) {
    EXPECT_STREQ(host.gauge().name, "vemo Altimeter");
    EXPECT_EQ(host.gauge().defaultWidth, 57u);
    ASSERT_EQ(host.nodes().size(), 6u);
    for (size_t i = 1; i < host.nodes().size(); ++i) EXPECT_EQ(host.nodes()[i].parent, int(i) - 1);
    const auto* needle = reinterpret_cast<const NeedleElement*>(host.nodes()[kNeedle].element);
    EXPECT_EQ(needle->calibrationCount, 0u);
    EXPECT_EQ(needle->maxDegreesPerTick, 0u);
}

TEST_F(Altimeter, DrumPositions) {
    const struct {
        double feet, tenThousands, thousands, hundreds;
    } cases[] = {
        {0, 100, 100, 100},    {0.5, 100, 100, 100},    {-300, 100, 100, 100}, {-kInf, 100, 100, 100},
        {kNaN, 100, 100, 100}, {150, 100, 100, 85},     {990, 100, 91, 1},     {12345, 90, 80, 66},
        {1899, 100, 90, 11},   {1900, 100, 90, 10},     {1950, 100, 85, 5},    {1990, 100, 81, 1},
        {2000, 100, 80, 100},  {9950, 95, 5, 5},        {9990, 91, 1, 1},      {10000, 90, 100, 100},
        {99950, 5, 5, 5},      {100000, 100, 100, 100}, {1e12, 100, 100, 53},  // the saturating conversions still give
                                                                               // drum positions
    };
    for (const auto& c : cases) {
        update(TOK_ALTITUDE, c.feet);
        EXPECT_EQ(host.state(kTenThousands).y.value(), c.tenThousands) << c.feet;
        EXPECT_EQ(host.state(kThousands).y.value(), c.thousands) << c.feet;
        EXPECT_EQ(host.state(kHundreds).y.value(), c.hundreds) << c.feet;
        for (Node n : {kTenThousands, kThousands, kHundreds}) EXPECT_EQ(host.state(n).x.value(), 1.0);
    }
}

// The callback's result is the angle itself: up at 0 ft, once round per
// 1000 ft, no clamp; with no limit per update the needle is there at once.
// Exactly the double result in both builds (the 32-bit one computes in
// double precision whatever the host's x87 setting), so no tolerance.
TEST_F(Altimeter, NeedleAngle) {
    const struct {
        double feet, angle;
    } cases[] = {{0, -90},
                 {250, 0},
                 {500, 90},
                 {1000, 270},
                 {-100, -126},
                 {1250, 360},
                 {35000, 12510},
                 {0.3, 0.3 * altimeter::kDegreesPerFoot + altimeter::kNeedleZero},
                 {999.9, 999.9 * altimeter::kDegreesPerFoot + altimeter::kNeedleZero}};
    for (const auto& c : cases) {
        update(TOK_ALTITUDE, c.feet);
        EXPECT_EQ(host.state(kNeedle).value, c.angle) << c.feet;
        EXPECT_EQ(host.state(kNeedle).target, c.angle) << c.feet;
        EXPECT_EQ(host.state(kNeedle).angle, c.angle) << c.feet;
    }
}

// Whole millibars in four places; what four places cannot hold pins at the
// nearest text they can.
TEST_F(Altimeter, PressureText) {
    const struct {
        double mb;
        const char* text;
    } cases[] = {{1013.25, "1013"}, {995.9, " 995"}, {0, "   0"},  {1013.9, "1013"}, {9999.9, "9999"}, {10000, "9999"},
                 {1e30, "9999"},    {-0.5, "   0"},  {-5, "   0"}, {kNaN, "   0"},   {kInf, "9999"},   {-kInf, "   0"}};
    for (const auto& c : cases) {
        update(TOK_BARO_SETTING, c.mb);
        EXPECT_EQ(host.text(kBaro), c.text) << c.mb;
    }
    EXPECT_TRUE(host.takeViolations().empty());
}

// Install binds the pressure variable before the tree; only the readout's
// callback refreshes it, never the update routine itself.
TEST_F(Altimeter, PressureVariableLifecycle) {
    InstalledHost fresh(modulePath("vemo.altimeter"));
    fresh.update();
    fresh.kill();
    const std::vector<ServiceCall> calls = fresh.takeCalls();
    for (u32 token : variableTokens(calls)) EXPECT_EQ(token, u32(TOK_BARO_SETTING));
    const std::vector<std::string> expected = {
        "initVar",        "installElements", "installMouseRects",    "registerMouseRects", "initializeElements",
        "updateElements", "lookupVar",       "unregisterMouseRects", "killElements"};
    EXPECT_EQ(serviceNames(calls), expected);
    EXPECT_TRUE(fresh.takeViolations().empty());
}

// The host sends the knob halves' events; the column between them and the
// rest of the gauge send nothing.
TEST_F(Altimeter, BarometricKnob) {
    const altimeter::Box k = altimeter::kKnobBox;
    const struct {
        int x, y;
        u32 help;
        u32 event;  // 0: none
    } cases[] = {{k.x, k.y, altimeter::kKnobHelp, EVT_BARO_DEC},
                 {k.x + 24, k.y + 54, altimeter::kKnobHelp, EVT_BARO_DEC},
                 {k.x + 25, k.y + 20, altimeter::kKnobHelp, 0},
                 {k.x + 26, k.y, altimeter::kKnobHelp, EVT_BARO_INC},
                 {k.x + 49, k.y + 54, altimeter::kKnobHelp, EVT_BARO_INC},
                 {k.x - 1, k.y, altimeter::kGaugeHelp, 0},
                 {k.x, k.y + 55, altimeter::kGaugeHelp, 0},
                 {154, 153, altimeter::kGaugeHelp, 0}};
    for (const auto& c : cases) {
        const ClickResult r = host.click(c.x, c.y);
        EXPECT_EQ(r.help, c.help) << c.x << "," << c.y;
        const auto events = host.takeEvents();
        if (!c.event) {
            EXPECT_TRUE(events.empty()) << c.x << "," << c.y;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(events[0].id, c.event);
    }
}

}  // namespace
