// vemo.xpdr loaded from its built module file: the four-digit code, one
// highlighted digit per selection, the digit knobs' events, the VFR button
// and the whole story of the test state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/loaded_gauge.h"
#include "tests/radio_checks.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr size_t kReadout = 1;
constexpr u32 kHelp = 0xA12A;
constexpr std::pair<int, int> kTest{76, 84}, kVfr{227, 170};
constexpr std::pair<int, int> kKnobs[] = {{76, 151}, {178, 151}, {277, 151}, {377, 151}};

class Xpdr : public ::testing::Test {
protected:
    // The code the simulator holds, and the readout once updated.
    void setCode(u32 code) { host.variables().setRaw(TOK_TRANSPONDER_CODE, integerValue(static_cast<s32>(code))); }
    std::string shown() {
        host.update();
        return host.text(kReadout);
    }
    // What a click on a push-button sends (each handler returns 0).
    std::vector<u32> press(std::pair<int, int> at) {
        const ClickResult r = host.click(at.first, at.second);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.result, 0);
        std::vector<u32> sent;
        for (const SentEvent& e : host.takeEvents()) {
            EXPECT_EQ(e.id, EVT_XPDR_SET);
            sent.push_back(e.value);
        }
        return sent;
    }
    InstalledHost host{modulePath("vemo.xpdr")};
};

using Sent = std::vector<u32>;

TEST_F(Xpdr, Records) {
    expectGauge(host, "vemo Transpondedor", 57, 458, 203, 2);
    expectRadioReadout(host, kReadout, {132, 24, 199, 64}, TOK_TRANSPONDER_CODE, 4,
                       {{10, 0, 0}, {11, 1, 1}, {12, 2, 2}, {13, 3, 3}});
    expectOuterParent(host, kHelp, 7);
    expectChild(host, 1, {44, 119, 64, 64}, 5, 0x20200000, EVT_XPDR_THOUSANDS_STEP);
    expectChild(host, 2, {146, 119, 64, 64}, 5, 0x20200000, EVT_XPDR_HUNDREDS_STEP);
    expectChild(host, 3, {245, 119, 64, 64}, 5, 0x20200000, EVT_XPDR_TENS_STEP);
    expectChild(host, 4, {345, 119, 64, 64}, 5, 0x20200000, EVT_XPDR_UNITS_STEP);
    expectChild(host, 5, {64, 72, 25, 25}, 5, 0x20000000, 0);
    expectChild(host, 6, {211, 142, 33, 59}, 5, 0x20000000, 0);
    expectReinstall(host, TOK_TRANSPONDER_CODE);
}

// Leading zeros at every length; codes too large for four characters pin
// at the largest text the field holds.
TEST_F(Xpdr, CodeText) {
    const struct {
        u32 code;
        const char* text;
    } cases[] = {{0x1200, "1200"}, {0x0000, "0000"}, {0x7777, "7777"},  {0x0070, "0070"},
                 {0x0007, "0007"}, {0x0777, "0777"}, {0x000F, "000F"},  {0x00FF, "00FF"},
                 {0x0FFF, "0FFF"}, {0xFFFF, "FFFF"}, {0x10000, "FFFF"}, {0xFFFFFFFF, "FFFF"}};
    for (const auto& c : cases)
        EXPECT_EQ(radioText(host, kReadout, TOK_TRANSPONDER_CODE, c.code), c.text) << std::hex << c.code;
}

TEST_F(Xpdr, OneDigitPerSelection) {
    radioText(host, kReadout, TOK_TRANSPONDER_CODE, 0x4521);
    const struct {
        s32 selection;
        std::vector<int> lit;
    } cases[] = {{0, {}}, {10, {0}}, {11, {1}}, {12, {2}}, {13, {3}}, {14, {}}, {9, {}}, {20, {}}};
    for (const auto& c : cases) {
        host.select(c.selection);
        EXPECT_EQ(host.highlighted(kReadout), c.lit) << c.selection;
    }
}

// Starting the test saves the code and sends 0001, the readout shows 8888
// whatever the code; digit changes during the test are lost, VFR is ignored;
// ending it sends the saved code back. The TEST routine refreshes the code
// before it reads it.
TEST_F(Xpdr, TestStateSavesAndRestoresTheCode) {
    setCode(0x4521);
    EXPECT_EQ(shown(), "4521");
    host.takeCalls();
    EXPECT_EQ(press(kTest), Sent{1});
    const auto calls = host.takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].service, "lookupVar");
    EXPECT_EQ(callArgs(calls[0].args), Json::array({TOK_TRANSPONDER_CODE}));
    setCode(0x0001);  // the host applies the event
    EXPECT_EQ(shown(), "8888");
    // A knob still makes the host step its digit; the readout stays 8888.
    host.click(kKnobs[3].first, kKnobs[3].second);
    const auto events = host.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, EVT_XPDR_UNITS_STEP);
    setCode(0x0002);
    EXPECT_EQ(shown(), "8888");
    EXPECT_EQ(press(kVfr), Sent{});
    EXPECT_EQ(shown(), "8888");
    EXPECT_EQ(press(kTest), Sent{0x4521});
    setCode(0x4521);
    EXPECT_EQ(shown(), "4521");
    EXPECT_EQ(press(kVfr), Sent{0x1200});
}

TEST_F(Xpdr, TestFromCodeZeroSendsZeroBothWays) {
    setCode(0x0000);
    EXPECT_EQ(press(kTest), Sent{0});
    EXPECT_EQ(shown(), "8888");
    EXPECT_EQ(press(kTest), Sent{0});
    EXPECT_EQ(shown(), "0000");
}

// Any code but 0000 counts as set, also one beyond four digits, which comes
// back whole.
TEST_F(Xpdr, TestSavesTheWholeValue) {
    setCode(0x12345);
    EXPECT_EQ(press(kTest), Sent{1});
    setCode(0x0001);
    EXPECT_EQ(press(kTest), Sent{0x12345});
}

// Kill and install during the test: nothing is sent, the readout shows the
// code again, the code the simulator holds is not restored; a new test
// saves the code then in force.
TEST_F(Xpdr, ReinstallDuringTheTestEndsItWithoutRestoring) {
    setCode(0x7000);
    EXPECT_EQ(press(kTest), Sent{1});
    setCode(0x0001);
    EXPECT_EQ(shown(), "8888");
    host.kill();
    host.install();
    host.initialize();
    EXPECT_TRUE(host.takeEvents().empty());
    EXPECT_EQ(shown(), "0001");
    EXPECT_EQ(press(kVfr), Sent{0x1200});
    EXPECT_EQ(press(kTest), Sent{1});
    setCode(0x0001);
    EXPECT_EQ(press(kTest), Sent{0x0001});
}

// The digit knobs are event areas; the OFF switch, the OFF/VOL knob, the two
// unlabelled grey buttons and the window do nothing.
TEST_F(Xpdr, KnobsAndTheClicksThatDoNothing) {
    expectEventClicks(host, kHelp,
                      {{44, 119, EVT_XPDR_THOUSANDS_STEP},
                       {107, 182, EVT_XPDR_THOUSANDS_STEP},
                       {146, 119, EVT_XPDR_HUNDREDS_STEP},
                       {209, 182, EVT_XPDR_HUNDREDS_STEP},
                       {245, 119, EVT_XPDR_TENS_STEP},
                       {308, 182, EVT_XPDR_TENS_STEP},
                       {345, 119, EVT_XPDR_UNITS_STEP},
                       {408, 182, EVT_XPDR_UNITS_STEP},
                       {210, 140, 0},
                       {244, 150, 0},
                       {76, 46, 0},
                       {396, 50, 0},
                       {227, 124, 0},
                       {327, 185, 0},
                       {230, 56, 0},
                       {76, 110, 0}});
}

}  // namespace
