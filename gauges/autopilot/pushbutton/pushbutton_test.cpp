// vemo.apSBY and vemo.apgoaround loaded from their built module files: one
// picture, one click area, two events of value 0 in order per click.
#include <gtest/gtest.h>

#include "host/core/loaded_gauge.h"
#include "tests/radio_checks.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// What one built module must show. The module's file name and the gauge's own name are separate
// fields because they can differ: vemo.apSBY reports itself as vemo.appat.
struct Button {
    const char* module;
    const char* gaugeName;
    u32 width;
    Size size;
    u32 first, second;
};

// GoogleTest finds this by argument-dependent lookup and names the module in a failure instead of
// dumping the struct's bytes.
void PrintTo(const Button& b, std::ostream* os) { *os << b.module; }

const Button kButtons[] = {
    {"vemo.apSBY", "vemo.appat", 39, {39, 39}, EVT_AP_SBY_FIRST, EVT_AP_SBY_SECOND},
    {"vemo.apgoaround", "vemo.apgoaround", 56, {56, 39}, EVT_GO_AROUND_FIRST, EVT_GO_AROUND_SECOND},
};

class Pushbutton : public ::testing::TestWithParam<Button> {
protected:
    // The host member is constructed before this body runs, so the update reaches an installed
    // gauge.
    Pushbutton() { host.update(); }
    const Button& button() const { return GetParam(); }
    InstalledHost host{modulePath(GetParam().module)};
};

TEST_P(Pushbutton, Records) {
    expectGauge(host, button().gaugeName, button().width, button().size.width, button().size.height, 1);
    const ElementHeader& root = *host.nodes()[0].element;
    EXPECT_EQ(root.bitmap, 0x1000u);
    EXPECT_EQ(root.imageFlags, 0x1u);
    EXPECT_EQ(root.failures, nullptr);
    EXPECT_EQ(root.children, nullptr);
    expectOuterParent(host, 0xA51F, 2);
    expectChild(host, 1, {0, 0, button().size.width, button().size.height}, 5, 0x20000000, 0);
    expectReinstall(host, 0);
}

// Every click anywhere on the button runs the handler once: both events, in
// order, value 0, and the result 1; nothing outside it.
TEST_P(Pushbutton, EachClickSendsBothEventsInOrder) {
    const Size s = button().size;
    // Drops the calls recorded so far, so that the service check after the loop sees those of the
    // clicks alone.
    host.takeCalls();
    // For the 39 by 39 button these are (0,0), (38,38), (19,19) and (0,38): three corners, with
    // the last row and column inside, and the middle.
    for (auto [x, y] : {std::pair{0, 0}, {s.width - 1, s.height - 1}, {s.width / 2, s.height / 2}, {0, s.height - 1}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const ClickResult r = host.click(x, y);
        EXPECT_TRUE(r.handled);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.help, 0xA51Fu);
        const auto events = host.takeEvents();
        // ASSERT ends the test here on a wrong count, before events[1] could be read past the end.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].id, button().first);
        EXPECT_EQ(events[1].id, button().second);
        EXPECT_EQ(events[0].value, 0u);
        EXPECT_EQ(events[1].value, 0u);
    }
    EXPECT_TRUE(host.takeWindows().empty());
    for (const auto& c : host.takeCalls()) EXPECT_EQ(c.service, "sendEvent");  // nothing else
    // x equal to the width is the first column past the picture, 39 or 56, so no area is hit.
    const ClickResult outside = host.click(s.width, s.height / 2);
    EXPECT_EQ(outside.area, -1);
    EXPECT_TRUE(host.takeEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(Autopilot, Pushbutton, ::testing::ValuesIn(kButtons));

}  // namespace
