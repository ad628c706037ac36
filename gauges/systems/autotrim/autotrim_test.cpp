// norv loaded from its built module file: the words' colours, switching the
// automatic trim on and off, its steps, clamp and saturation, the reset, the
// state that outlives install and initialise, and the dead rows between the
// two click areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauges/systems/autotrim/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr size_t kAut = 1, kTrm = 2;

// A fresh load of the library: its state starts at 0 (mode off, trim 0).
class AutoTrim : public ::testing::Test {
protected:
    AutoTrim() : host(modulePath("norv")) {}
    const StringElement& word(size_t node) {
        return *reinterpret_cast<const StringElement*>(host.nodes()[node].element);
    }
    // The values sent with EVT_TRIM_SET since the last look, as signed numbers.
    std::vector<s32> sent() {
        std::vector<s32> values;
        for (const SentEvent& e : host.takeEvents()) {
            EXPECT_EQ(e.id, u32(EVT_TRIM_SET));
            values.push_back(s32(e.value));
        }
        return values;
    }
    void toggle() { EXPECT_EQ(host.click(25, 10).result, 0); }
    void reset() { EXPECT_EQ(host.click(25, 44).result, 0); }
    // Switches on from trim position 0 and takes the event that sends.
    void switchOn() {
        host.variables().set(TOK_TRIM_POSITION, 0);
        toggle();
        EXPECT_EQ(sent(), std::vector<s32>{0});
    }
    // One step per update, with input i.
    std::vector<s32> steps(double i, int n) {
        host.variables().set(TOK_AUTO_TRIM_INPUT, i);
        for (int k = 0; k < n; ++k) host.update();
        return sent();
    }
    InstalledHost host;
};

TEST_F(AutoTrim, Records) {
    EXPECT_STREQ(host.gauge().name, "norv");
    EXPECT_EQ(host.gauge().defaultWidth, autotrim::kDefaultWidthMm);
    EXPECT_EQ(host.nodes()[0].element->imageFlags, 0u);
    for (size_t n : {kAut, kTrm}) {
        const StringElement& w = word(n);
        EXPECT_STREQ(w.fontName, "Courier New Bold");
        EXPECT_EQ(w.fontWeight, 400u);
        EXPECT_EQ(w.charset, 1u);
        EXPECT_EQ(w.formatFlags, 0x25u);
        EXPECT_EQ(w.maxLength, 3u);
        EXPECT_EQ(w.background, 0x000000u);
        EXPECT_EQ(w.highlight, 0x5C5C5Cu);
        EXPECT_EQ(w.header.imageFlags, kImageMoving);
        EXPECT_EQ(w.header.failures, nullptr);
        EXPECT_EQ(w.vars[0].token, 0u);
        EXPECT_EQ(w.vars[1].token, 0u);
        EXPECT_EQ(w.vars[2].token, u32(TOK_TICK_COUNT));
    }
    EXPECT_EQ(word(kAut).header.position.x, autotrim::kAutBox.x);
    EXPECT_EQ(word(kTrm).header.position.y, autotrim::kTrmBox.y);
    EXPECT_EQ(word(kAut).size.width, 47);
    EXPECT_EQ(word(kAut).size.height, 25);
    ASSERT_EQ(host.mouseAreas().size(), 4u);
    EXPECT_EQ(host.mouseAreas()[2].rect->cursor, kCursorHand);
    EXPECT_EQ(host.mouseAreas()[3].rect->cursor, kCursorDown);
    for (int a : {2, 3}) EXPECT_EQ(host.mouseAreas()[a].rect->flags, kMousePush);
    for (int a : {0, 1}) EXPECT_EQ(host.mouseAreas()[a].rect->help, 0u);
}

// The stored white is overwritten before the words are first drawn: grey
// from the first callback on, and nothing is sent until a click.
TEST_F(AutoTrim, GreyFromTheFirstCallback) {
    EXPECT_EQ(word(kAut).foreground, autotrim::kLit);  // as stored
    host.variables().set(TOK_AUTO_TRIM_INPUT, 250);
    host.update();
    EXPECT_EQ(word(kAut).foreground, autotrim::kUnlit);
    EXPECT_EQ(word(kTrm).foreground, autotrim::kUnlit);
    EXPECT_EQ(host.text(kAut), "AUT");
    EXPECT_EQ(host.text(kTrm), "TRM");
    EXPECT_TRUE(host.takeEvents().empty());
}

// Switching on sends the trim position truncated toward zero (saturating at
// the 32-bit bounds; NaN sends nothing, since 0 would centre the trim) and
// lights both words at their next callback; switching off sends nothing and
// greys them again.
TEST_F(AutoTrim, SwitchingOnSendsTheTruncatedPosition) {
    using Sent = std::vector<s32>;
    const struct {
        double position;
        Sent sent;
    } cases[] = {{3000.7, {3000}},    {-3000.7, {-3000}},   {0.9, {0}}, {-0.9, {0}}, {16383, {16383}},
                 {1e12, {INT32_MAX}}, {-1e12, {INT32_MIN}}, {kNaN, {}}, {-kNaN, {}}, {2147483647.5, {INT32_MAX}}};
    for (const auto& c : cases) {
        host.variables().set(TOK_TRIM_POSITION, c.position);
        toggle();
        EXPECT_EQ(sent(), c.sent) << c.position;
        host.update();
        EXPECT_EQ(word(kAut).foreground, autotrim::kLit);
        EXPECT_EQ(word(kTrm).foreground, autotrim::kLit);
        sent();
        toggle();
        EXPECT_TRUE(sent().empty()) << c.position;
        host.update();
        EXPECT_EQ(word(kAut).foreground, autotrim::kUnlit);
        EXPECT_EQ(word(kTrm).foreground, autotrim::kUnlit);
    }
}

// A NaN position on switching on leaves the trim alone, and the mode is on
// all the same: the steps still run from the module's own trim.
TEST_F(AutoTrim, NaNPositionSwitchesOnWithoutSending) {
    host.variables().set(TOK_TRIM_POSITION, kNaN);
    toggle();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(steps(250, 2), (std::vector<s32>{2, 4}));
}

// Each step adds a hundredth of the input and truncates toward zero: 250
// gains 2 a step (the half is lost), 50 gains nothing, -50 pulls a trim of 5
// down to 0 and no further. The steps start from the module's own trim (0
// after load), not from the position re-sent on switching on.
TEST_F(AutoTrim, StepsTruncateTowardZero) {
    host.variables().set(TOK_TRIM_POSITION, 3000.7);
    toggle();
    EXPECT_EQ(sent(), std::vector<s32>{3000});
    EXPECT_EQ(steps(250, 4), (std::vector<s32>{2, 4, 6, 8}));
    reset();
    sent();
    EXPECT_EQ(steps(50, 3), (std::vector<s32>{0, 0, 0}));
    EXPECT_EQ(steps(500, 1), std::vector<s32>{5});
    EXPECT_EQ(steps(-50, 6), (std::vector<s32>{4, 3, 2, 1, 0, 0}));
    EXPECT_EQ(steps(-250, 2), (std::vector<s32>{-2, -4}));
}

// An input of 0 or NaN sends nothing at all; with the mode off nothing is
// sent whatever the input.
TEST_F(AutoTrim, NothingSentForZeroOrNaNOrWhileOff) {
    EXPECT_TRUE(steps(250, 3).empty());
    switchOn();
    EXPECT_TRUE(steps(0, 3).empty());
    EXPECT_TRUE(steps(-0.0, 2).empty());
    EXPECT_TRUE(steps(kNaN, 3).empty());
    EXPECT_EQ(steps(250, 1), std::vector<s32>{2});
}

// The trim stays within -16383..16383, and an input too large for 32 bits
// saturates there instead of wrapping to the other end.
TEST_F(AutoTrim, HeldWithinTheTrimRange) {
    switchOn();
    EXPECT_EQ(steps(1600000, 1), std::vector<s32>{16000});
    EXPECT_EQ(steps(10000000, 1), std::vector<s32>{16383});
    EXPECT_EQ(steps(1e12, 2), (std::vector<s32>{16383, 16383}));
    EXPECT_EQ(steps(kInf, 1), std::vector<s32>{16383});
    EXPECT_EQ(steps(-1e12, 1), std::vector<s32>{-16383});
    EXPECT_EQ(steps(-1e300, 1), std::vector<s32>{-16383});
    EXPECT_EQ(steps(100, 1), std::vector<s32>{-16382});
    reset();
    sent();
    EXPECT_EQ(steps(1600000, 1), std::vector<s32>{16000});
    EXPECT_EQ(steps(1e12, 1), std::vector<s32>{16383});
}

// The bottom strip sends 0 in either mode and the next step starts from 0;
// switching off keeps the trim for the next switching on.
TEST_F(AutoTrim, ResetInEitherModeAndTheTrimKept) {
    reset();
    EXPECT_EQ(sent(), std::vector<s32>{0});
    switchOn();
    EXPECT_EQ(steps(250, 3), (std::vector<s32>{2, 4, 6}));
    reset();
    EXPECT_EQ(sent(), std::vector<s32>{0});
    EXPECT_EQ(steps(250, 1), std::vector<s32>{2});
    toggle();  // off: trim stays 2
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(steps(250, 2).empty());
    reset();
    EXPECT_EQ(sent(), std::vector<s32>{0});
    switchOn();
    EXPECT_EQ(steps(250, 1), std::vector<s32>{2});
    toggle();
    switchOn();
    EXPECT_EQ(steps(250, 1), std::vector<s32>{4});
}

// Neither install nor initialise resets the mode or the trim: they live as
// long as the library is loaded.
TEST_F(AutoTrim, StateOutlivesInstallAndInitialise) {
    switchOn();
    EXPECT_EQ(steps(250, 4), (std::vector<s32>{2, 4, 6, 8}));
    host.kill();
    host.install();
    host.initialize();
    EXPECT_EQ(steps(250, 1), std::vector<s32>{10});
    EXPECT_EQ(word(kAut).foreground, autotrim::kLit);
    host.initialize();
    EXPECT_EQ(steps(250, 1), std::vector<s32>{12});
    EXPECT_TRUE(host.takeViolations().empty());
}

// Rows 0 to 33 toggle, rows 38 to 49 reset, rows 34 to 37 answer no click.
TEST_F(AutoTrim, DeadRowsBetweenTheAreas) {
    const struct {
        int x, y;
        int area;  // 2 toggle, 3 reset, -1 none
    } cases[] = {{0, 0, 2},    {49, 33, 2}, {25, 34, -1}, {0, 35, -1},  {49, 36, -1},
                 {25, 37, -1}, {0, 38, 3},  {49, 49, 3},  {50, 10, -1}, {25, 50, -1}};
    for (const auto& c : cases) {
        const ClickResult r = host.click(c.x, c.y);
        EXPECT_EQ(r.area, c.area) << c.x << "," << c.y;
        EXPECT_EQ(r.handled, c.area >= 0) << c.x << "," << c.y;
        if (c.area == 2) toggle();  // back off
        host.takeEvents();
    }
    host.update();
    EXPECT_EQ(word(kAut).foreground, autotrim::kUnlit);
}

}  // namespace
