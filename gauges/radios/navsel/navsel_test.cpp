// Vemo.NAVSEL loaded from its built module file: the lamps' state straight
// from TOK_NAV_SOURCE, the NAV event area, and the VOR/TAC button's event
// and window toggle.
#include <gtest/gtest.h>

#include "host/core/loaded_gauge.h"
#include "tests/radio_checks.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr size_t kLamps = 1;
constexpr u32 kHelp = 0xA51F;

class Navsel : public ::testing::Test {
protected:
    InstalledHost host{modulePath("Vemo.NAVSEL")};
};

TEST_F(Navsel, Records) {
    expectGauge(host, "vemo.navsel", 90, 200, 82, 2);
    ASSERT_EQ(host.nodes().size(), 2u);
    const ElementHeader& root = *host.nodes()[0].element;
    EXPECT_EQ(root.bitmap, 0x1000u);
    EXPECT_EQ(root.imageFlags, 0x1u);
    EXPECT_EQ(root.failures, nullptr);
    const auto& icon = *reinterpret_cast<const IconElement*>(host.nodes()[kLamps].element);
    EXPECT_EQ(icon.header.kind, kIcon);
    EXPECT_EQ(icon.header.bitmap, 0x2000u);
    EXPECT_EQ(icon.header.position.x | icon.header.position.y, 0);
    EXPECT_EQ(icon.header.imageFlags, 0x1u);
    EXPECT_EQ(icon.header.instrumentationFlags, 0u);
    ASSERT_NE(icon.header.failures, nullptr);
    EXPECT_EQ(icon.header.failures[0].key, 1u);
    EXPECT_EQ(icon.header.failures[0].action, 3u);
    EXPECT_EQ(icon.header.failures[1].key, 0u);
    EXPECT_EQ(icon.var.token, TOK_NAV_SOURCE);
    EXPECT_EQ(icon.callback, nullptr);
    EXPECT_EQ(icon.states, 3u);
    expectOuterParent(host, kHelp, 3);
    expectChild(host, 1, {0, 0, 84, 80}, 5, 0x20000000, EVT_NAV_BUTTON);
    expectChild(host, 2, {110, 0, 84, 80}, 5, 0x20000000, 0);
    expectReinstall(host, 0);
}

// The state is the variable's value as it stands: 0 VOR lit, 1 TAC lit,
// 2 dark (the host shows values beyond the last state as the last).
TEST_F(Navsel, LampsFollowTheSelectorState) {
    for (s32 state : {0, 1, 2, 1, 0}) {
        host.variables().setRaw(TOK_NAV_SOURCE, integerValue(state));
        host.update();
        EXPECT_EQ(host.state(kLamps).state, state);
    }
}

// Each click on VOR/TAC sends its event with value 0, then toggles window
// 300, whatever the lamps show; the handler returns 1.
TEST_F(Navsel, VorTacSendsItsEventAndTogglesWindow300) {
    for (s32 state : {0, 1, 2}) {
        host.variables().setRaw(TOK_NAV_SOURCE, integerValue(state));
        host.update();
        host.takeCalls();
        for (int click = 0; click < 2; ++click) {
            const ClickResult r = host.click(150, 40);
            EXPECT_TRUE(r.handled);
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.help, kHelp);
            const auto calls = host.takeCalls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].service, "sendEvent");
            EXPECT_EQ(callArgs(calls[0].args), Json::array({EVT_VOR_TAC_BUTTON, 0}));
            EXPECT_EQ(calls[1].service, "togglePanelWindow");
            EXPECT_EQ(callArgs(calls[1].args), Json::array({300}));
        }
        const auto events = host.takeEvents();
        ASSERT_EQ(events.size(), 2u);
        for (const SentEvent& e : events) {
            EXPECT_EQ(e.id, EVT_VOR_TAC_BUTTON);
            EXPECT_EQ(e.value, 0u);
        }
        EXPECT_EQ(host.takeWindows(), (std::vector<u32>{300, 300}));
    }
}

// NAV is an event area; the strip between the buttons belongs to neither.
TEST_F(Navsel, NavButtonAndTheStripBetween) {
    expectEventClicks(host, kHelp,
                      {{0, 0, EVT_NAV_BUTTON},
                       {83, 79, EVT_NAV_BUTTON},
                       {44, 55, EVT_NAV_BUTTON},
                       {84, 40, 0},
                       {100, 40, 0},
                       {109, 40, 0},
                       {40, 80, 0},
                       {150, 81, 0},
                       {196, 40, 0}});
}

}  // namespace
