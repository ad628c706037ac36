// vemo.ff loaded from its built module file and driven as the simulator
// drives it: the chain of seven elements, the fuel flow clamp, the
// totaliser's reference and drums, the test display started and ended by
// the button, the count's steps against the tick variable, and the click box
// that reaches past the gauge's edge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/needle.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using testing_support::kInf;
using testing_support::kNaN;
using testing_support::modulePath;

namespace {

enum Node : size_t { kFace, kButton, kThousands, kHundreds, kTens, kUnits, kNeedle };
constexpr size_t kDrumNodes[] = {kThousands, kHundreds, kTens, kUnits};

constexpr Point kPivot{93, 95};
const CalibrationPoint kPoints[] = {{{24, 126}, 0}, {{77, 20}, 1000}, {{167, 96}, 2000}, {{151, 141}, 2900}};
constexpr int kButtonX = 230, kButtonY = 100;  // in the click box, on the button

class FuelFlow : public ::testing::Test {
protected:
    FuelFlow() : host(modulePath("vemo.ff")) {
        host.variables().set(TOK_FUEL_QUANTITY, 2000.7);
        host.variables().set(TOK_TICK_COUNT, 100.5);
        host.install();
        host.initialize();
        host.update();
    }
    ~FuelFlow() override { host.kill(); }

    void set(u32 token, double v) { host.variables().set(token, v); }
    void update(double tick) {
        set(TOK_TICK_COUNT, tick);
        host.update();
    }
    double offset(size_t node) const { return host.state(node).y.value(); }
    // The four digits the drums stand on (offset (10 - d) * 20 shows d).
    std::string drums() const {
        std::string s;
        for (size_t n : kDrumNodes) {
            const double y = offset(n);
            const double d = 10 - y / 20;
            s += d == std::floor(d) && d >= 0 && d <= 9 ? char('0' + int(d)) : '?';
        }
        return s;
    }
    bool buttonShown() const { return !(host.nodes()[kButton].element->imageFlags & kImageHidden); }
    ClickResult press() { return host.click(kButtonX, kButtonY); }
    std::vector<std::string> services() { return testing_support::serviceNames(host.takeCalls(), true); }
    LoadedGauge host;
};

// As loaded (a fresh process): the chain of seven, each the only child of
// the one before, with the pressed button hidden.
TEST(FuelFlowRecords, ChainAsLoaded) {
    const auto run = testing_support::panelhost("info " + modulePath("vemo.ff"));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info["gauge"], "vemo Fuel Flow");
    EXPECT_EQ(info["width"], 57);
    EXPECT_EQ(info["background"]["width"], 261);
    EXPECT_EQ(info["background"]["height"], 192);
    const struct {
        const char* kind;
        u32 bitmap;
        int x, y;
        u32 flags;
    } chain[] = {{"static", 0x1000, 0, 0, 0x1},     {"icon", 0x1200, 200, 71, 0x40000003},
                 {"moving", 0x2300, 61, 126, 0x2},  {"moving", 0x2200, 82, 126, 0x2},
                 {"moving", 0x2100, 103, 126, 0x2}, {"moving", 0x2000, 124, 126, 0x2},
                 {"needle", 0x1100, 93, 95, 0x3}};
    const auto& elements = info["elements"];
    ASSERT_EQ(elements.size(), std::size(chain));
    for (size_t i = 0; i < std::size(chain); ++i) {
        const auto& e = elements[i];
        EXPECT_EQ(e["kind"], chain[i].kind) << i;
        EXPECT_EQ(e["bitmap"], chain[i].bitmap) << i;
        EXPECT_EQ(e["position"], nlohmann::json::array({chain[i].x, chain[i].y})) << i;
        EXPECT_EQ(e["flags"], chain[i].flags) << i;
        EXPECT_EQ(e["depth"], i) << i;
        EXPECT_EQ(e["failures"], i == kButton ? nlohmann::json::array() : nlohmann::json::parse("[[1,2]]")) << i;
        if (e["kind"] == "moving") {
            EXPECT_EQ(e["xRange"], nlohmann::json::parse("[0.0,0.0]")) << i;
            EXPECT_EQ(e["yRange"], nlohmann::json::parse("[0.0,200.0]")) << i;
        }
    }
    EXPECT_EQ(elements[kButton]["states"], 1);
}

TEST_F(FuelFlow, NeedleRecord) {
    const auto* n = reinterpret_cast<const NeedleElement*>(host.nodes()[kNeedle].element);
    EXPECT_EQ(n->header.offset.x, 0);
    EXPECT_EQ(n->header.offset.y, 3);
    EXPECT_EQ(n->var.token, 138u);
    EXPECT_EQ(n->reference.x, 24);
    EXPECT_EQ(n->reference.y, 126);
    EXPECT_EQ(n->maxDegreesPerTick, 6u);
    ASSERT_EQ(n->calibrationCount, 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(n->calibration[k].point.x, kPoints[k].point.x) << k;
        EXPECT_EQ(n->calibration[k].point.y, kPoints[k].point.y) << k;
        EXPECT_EQ(n->calibration[k].value, kPoints[k].value) << k;
    }
    // The drums' axes have callbacks and no variables; the icon neither.
    for (size_t d : kDrumNodes) {
        const auto* m = reinterpret_cast<const MovingElement*>(host.nodes()[d].element);
        EXPECT_EQ(m->xVar.token, 0u);
        EXPECT_EQ(m->yVar.token, 0u);
        EXPECT_EQ(host.state(d).x, 1.0);
    }
    const auto* icon = reinterpret_cast<const IconElement*>(host.nodes()[kButton].element);
    EXPECT_EQ(icon->var.token, 0u);
    EXPECT_EQ(icon->callback, nullptr);
}

// Install binds tick, then fuel; initialise refreshes fuel; update refreshes
// the tick, and in the normal display each drum refreshes fuel.
TEST_F(FuelFlow, ServiceCalls) {
    LoadedGauge fresh(modulePath("vemo.ff"));
    fresh.install();
    auto calls = fresh.takeCalls();
    EXPECT_EQ(testing_support::serviceNames(calls, true),
              (std::vector<std::string>{"initVar 1", "initVar 305", "installElements", "installMouseRects",
                                        "registerMouseRects"}));
    EXPECT_EQ(panelhost::callArgs(calls[3].args)[2], nlohmann::json::array({261, 192}));
    fresh.kill();

    host.takeCalls();
    host.initialize();
    EXPECT_EQ(services(), (std::vector<std::string>{"lookupVar 305", "initializeElements"}));
    host.update();
    EXPECT_EQ(services(), (std::vector<std::string>{"lookupVar 1", "updateElements", "lookupVar 305", "lookupVar 305",
                                                    "lookupVar 305", "lookupVar 305"}));
    press();
    EXPECT_EQ(services(), std::vector<std::string>{"lookupVar 1"});
    host.update();
    EXPECT_EQ(services(), (std::vector<std::string>{"lookupVar 1", "updateElements"}));
    press();
    EXPECT_EQ(services(), std::vector<std::string>{"lookupVar 305"});
    host.kill();
    EXPECT_EQ(services(), (std::vector<std::string>{"unregisterMouseRects", "killElements"}));
    EXPECT_TRUE(host.takeViolations().empty());
    host.install();
}

TEST_F(FuelFlow, NeedleHeldWithinItsCalibration) {
    const struct {
        double flow, value;
    } cases[] = {{1500, 1500}, {3500, 2900}, {2900, 2900}, {2900.5, 2900}, {-5, 0},
                 {-0.0, 0},    {0, 0},       {kInf, 2900}, {-kInf, 0},     {1e300, 2900}};
    for (const auto& c : cases) {
        set(TOK_FUEL_FLOW, c.flow);
        host.update();
        EXPECT_EQ(host.state(kNeedle).value, c.value) << c.flow;
    }
    set(TOK_FUEL_FLOW, kNaN);
    host.update();
    EXPECT_TRUE(std::isnan(host.state(kNeedle).value));
}

// Settled on each calibration value the needle points at its point; the last
// segment, past the printed scale, is the short one.
TEST_F(FuelFlow, NeedleOnEachPoint) {
    std::vector<double> angles;
    for (const CalibrationPoint& p : kPoints) {
        host.initialize();
        set(TOK_FUEL_FLOW, p.value);
        host.update();
        angles.push_back(host.state(kNeedle).angle);
        EXPECT_NEAR(std::remainder(angles.back() - direction(kPivot, p.point), 360), 0, 1e-6) << p.value;
    }
    for (size_t k = 1; k < angles.size(); ++k) EXPECT_GT(angles[k], angles[k - 1]) << "clockwise at " << k;
    EXPECT_LT(angles[3] - angles[2], (angles[2] - angles[1]) / 2);
}

// The totaliser: pounds used since the reset, each drum truncating its own
// place; the last four digits of 10000 and more. Beyond the 32-bit range
// each drum's count saturates (endless fuel used shows 7777).
TEST_F(FuelFlow, DrumsShowFuelUsed) {
    const struct {
        double reference, fuel;
        const char* drums;
    } cases[] = {{2000.7, 2000.7, "0000"}, {2000.7, 765.2, "1234"}, {2000.7, 1999.5, "0000"},
                 {2000.7, 1998.9, "0001"}, {20000, 7655, "2345"},   {99999.9, 0, "9999"},
                 {2000.7, kNaN, "0000"},   {12345, -kInf, "7777"},  {0, 0, "0000"}};
    for (const auto& c : cases) {
        set(TOK_FUEL_QUANTITY, c.reference);
        host.initialize();
        set(TOK_FUEL_QUANTITY, c.fuel);
        host.update();
        EXPECT_EQ(drums(), c.drums) << c.reference << " then " << c.fuel;
    }
}

// Fuel added since the reset: each digit is negative, past the range's end.
TEST_F(FuelFlow, FuelAddedGoesPastTheRange) {
    set(TOK_FUEL_QUANTITY, 2000.7);  // reference 2000
    host.initialize();
    set(TOK_FUEL_QUANTITY, 2345.6);  // -345.6 used
    host.update();
    const double expected[] = {200, 260, 280, 300};  // digits 0, -3, -4, -5
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(offset(kDrumNodes[i]), expected[i]) << i;
    set(TOK_FUEL_QUANTITY, 9999.9);
    host.update();
    const double further[] = {340, 380, 380, 380};  // -7999.9 used: digits -7, -9, -9, -9
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(offset(kDrumNodes[i]), further[i]) << i;
}

// The first click starts the test display at once: the button shown, the
// needle heading for 1100 at 6 degrees per update, the drums at 0001; the
// count steps by 10 at the first update whose tick is past the click's plus
// 18, and at most once per update; the second click ends it and the
// totaliser reads 0000 whatever was used before.
TEST_F(FuelFlow, TestDisplayStory) {
    set(TOK_FUEL_FLOW, 0);
    host.update();
    set(TOK_FUEL_QUANTITY, 1500);  // 500 used
    host.update();
    EXPECT_EQ(drums(), "0500");
    EXPECT_FALSE(buttonShown());

    const ClickResult r = press();
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(buttonShown());
    double angle = host.state(kNeedle).angle;
    const struct {
        double tick;
        const char* drums;
    } steps[] = {{100.5, "0001"},  {118.0, "0001"},  // 100.5 + 18 truncates to 118: not past it yet
                 {118.5, "0011"},  {136.0, "0011"},  // the next step waits for 118.5 + 18 -> 136
                 {5000, "0021"},   {5000, "0021"},   // one step however far the tick moved
                 {5018.5, "0031"}, {kNaN, "0031"}};
    for (const auto& s : steps) {
        update(s.tick);
        EXPECT_EQ(drums(), s.drums) << s.tick;
        EXPECT_EQ(host.state(kNeedle).value, 1100.0);
        EXPECT_NEAR(host.state(kNeedle).angle - angle, 6.0, 1e-9) << s.tick;
        angle = host.state(kNeedle).angle;
    }
    set(TOK_FUEL_QUANTITY, 100);
    press();
    EXPECT_FALSE(buttonShown());
    host.update();
    EXPECT_EQ(drums(), "0000");
    EXPECT_EQ(host.state(kNeedle).value, 0.0);
    set(TOK_FUEL_QUANTITY, 90.5);
    host.update();
    EXPECT_EQ(drums(), "0009");
    EXPECT_TRUE(host.takeViolations().empty());
}

// After 9991 the count goes on 0001, 0011: the drums show its last four
// digits.
TEST_F(FuelFlow, TestCountShowsItsLastFourDigits) {
    press();
    double tick = 100.5;
    for (int k = 0; k < 999; ++k) update(tick += 19);
    EXPECT_EQ(drums(), "9991");
    update(tick += 19);
    EXPECT_EQ(drums(), "0001");
    update(tick += 19);
    EXPECT_EQ(drums(), "0011");
    press();
}

// A tick count past the 32-bit range: the step's mark keeps its low 32 bits,
// so the count steps once per update and never more.
TEST_F(FuelFlow, HugeTickStepsOncePerUpdate) {
    update(5e9);
    press();
    for (const char* expected : {"0011", "0021", "0031"}) {
        update(5e9);
        EXPECT_EQ(drums(), std::string(expected));
    }
    press();
}

// The state outlives kill and install; initialise returns to the normal
// display with the button released.
TEST_F(FuelFlow, InitialiseEndsTheTestDisplay) {
    press();
    ASSERT_TRUE(buttonShown());
    host.kill();
    host.install();
    host.update();
    EXPECT_TRUE(buttonShown());
    EXPECT_EQ(drums(), "0001");
    set(TOK_FUEL_QUANTITY, 1234.5);
    host.initialize();
    host.update();
    EXPECT_FALSE(buttonShown());
    EXPECT_EQ(drums(), "0000");
    press();  // the next click starts the test display again
    EXPECT_TRUE(buttonShown());
    host.update();
    EXPECT_EQ(drums(), "0001");
    press();
}

// The click box runs from (210, 75) to the gauge's lower right corner; the
// rest of the gauge, and anything past its edges, gives only the help text.
TEST_F(FuelFlow, ClickBox) {
    ASSERT_EQ(host.mouseAreas().size(), 2u);
    const MouseArea& a = host.mouseAreas()[1];
    EXPECT_EQ(a.x, 210);
    EXPECT_EQ(a.y, 75);
    EXPECT_EQ(a.width, 220);
    EXPECT_EQ(a.height, 250);
    EXPECT_EQ(a.rect->cursor, 5);
    EXPECT_EQ(a.rect->flags, 0x20000000u);
    EXPECT_EQ(a.rect->event, 0u);
    const struct {
        int x, y;
        bool hits;
        u32 help;
    } cases[] = {{210, 75, true, 0xA10E},   {260, 191, true, 0xA10E}, {230, 190, true, 0xA10E},
                 {209, 100, false, 0xA10E}, {230, 74, false, 0xA10E}, {205, 100, false, 0xA10E},
                 {93, 95, false, 0xA10E},   {261, 100, false, 0},     {230, 192, false, 0},
                 {300, 300, false, 0},      {429, 324, false, 0},     {-1, 100, false, 0}};
    for (const auto& c : cases) {
        const bool before = buttonShown();
        const ClickResult r = host.click(c.x, c.y);
        EXPECT_EQ(r.handled, c.hits) << c.x << "," << c.y;
        EXPECT_EQ(r.help, c.help) << c.x << "," << c.y;
        EXPECT_EQ(buttonShown(), c.hits ? !before : before) << c.x << "," << c.y;
    }
    EXPECT_TRUE(host.takeEvents().empty());
    if (buttonShown()) press();
}

}  // namespace
