// galdo loaded from its built module file: each lamp follows its own gear
// variable by exact comparisons, and a click anywhere on the face makes the
// host send the gear event without calling the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauges/systems/gear/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// GoogleTest builds the fixture anew for each test, so every test starts with a host of its own
// that has just installed galdo.
class Gear : public ::testing::Test {
protected:
    Gear() : host(modulePath("galdo")) {}
    // Node 0 is the face and its children follow in kLamps order, so the right lamp, index 2, is
    // node 3.
    static size_t node(int lamp) { return 1 + size_t(lamp); }
    InstalledHost host;
};

TEST_F(Gear, Records) {
    EXPECT_STREQ(host.gauge().name, "galdo");
    EXPECT_EQ(host.gauge().defaultWidth, gear::kDefaultWidthMm);
    // One face and three lamps make 4; an ASSERT, because the loop below indexes up to node 3.
    ASSERT_EQ(host.nodes().size(), 1u + gear::kLampCount);
    EXPECT_EQ(host.background().width, gear::kBackgroundSize.width);
    EXPECT_EQ(host.background().height, gear::kBackgroundSize.height);
    const FailureRecord* shared = host.nodes()[node(0)].element->failures;
    for (int i = 0; i < gear::kLampCount; ++i) {
        // The cast relies on the header being the first member of IconElement and on node(i) being
        // a lamp: node 0 is a StaticElement.
        const auto& icon = *reinterpret_cast<const IconElement*>(host.nodes()[node(i)].element);
        const gear::Lamp& l = gear::kLamps[i];
        EXPECT_EQ(icon.header.bitmap, l.id) << i;
        EXPECT_EQ(icon.header.position.x, l.position.x) << i;
        EXPECT_EQ(icon.header.position.y, l.position.y) << i;
        EXPECT_EQ(icon.header.imageFlags, 0x7u) << i;
        EXPECT_EQ(icon.var.token, l.token) << i;
        EXPECT_EQ(icon.states, 3u) << i;
        EXPECT_EQ(icon.callback, reinterpret_cast<const IconElement*>(host.nodes()[node(0)].element)->callback);
        // Compares addresses, not contents: the three lamps point at one failure list.
        EXPECT_EQ(icon.header.failures, shared) << i;
        for (int k : {gear::kGreen, gear::kRed}) {
            EXPECT_EQ(host.module().bitmap(gear::stateId(l.id, k)).width, gear::kLampSize.width);
            EXPECT_EQ(host.module().bitmap(gear::stateId(l.id, k)).height, gear::kLampSize.height);
        }
        EXPECT_EQ(host.module().bitmap(gear::stateId(l.id, gear::kDark)).width, gear::kDarkSize.width);
    }
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared[0].key, 1u);
    EXPECT_EQ(shared[0].action, 3u);
    EXPECT_EQ(shared[1].key, 0u);
}

// Each lamp on its own variable while the other two keep theirs.
TEST_F(Gear, EachLampOnItsOwnVariable) {
    // Neither position has a tolerance: 1e-300 is already red, as are 16382.9 and 16383.0001 on
    // either side of 16383. NaN differs even from itself, which is how the callback finds it and
    // turns the lamp dark.
    const struct {
        double value;
        int state;
    } cases[] = {{0, gear::kDark},   {-0.0, gear::kDark},  {kNaN, gear::kDark},   {16383, gear::kGreen},
                 {8000, gear::kRed}, {16384, gear::kRed},  {16382.9, gear::kRed}, {16383.0001, gear::kRed},
                 {-1, gear::kRed},   {-16383, gear::kRed}, {1e-300, gear::kRed}};
    // Both values are needed: a lamp reading a neighbour's variable would still pass case 0 with
    // the others at 0, and case 16383 with them at 16383.
    const double others[] = {16383, 0};
    for (int lamp = 0; lamp < gear::kLampCount; ++lamp)
        for (double other : others)
            for (const auto& c : cases) {
                // All three variables are written before the update, so nothing is left over from
                // the previous case.
                for (int i = 0; i < gear::kLampCount; ++i)
                    host.variables().set(gear::kLamps[i].token, i == lamp ? c.value : other);
                host.update();
                for (int i = 0; i < gear::kLampCount; ++i)
                    EXPECT_EQ(host.state(node(i)).state, i == lamp    ? c.state
                                                         : other == 0 ? gear::kDark
                                                                      : gear::kGreen)
                        << "lamp " << lamp << " at " << c.value << ", lamp " << i;
            }
}

TEST_F(Gear, ClickAnywhereSendsTheGearEvent) {
    // Two nested parents and the event area inside them; the end entries make no areas.
    ASSERT_EQ(host.mouseAreas().size(), 3u);
    const MouseArea& area = host.mouseAreas()[2];
    EXPECT_EQ(area.rect->cursor, kCursorHand);
    EXPECT_EQ(area.rect->flags, kMousePush);
    EXPECT_EQ(host.mouseAreas()[0].rect->help, 0u);
    // Drops the calls recorded during installation, so the check at the end sees those of the
    // clicks alone.
    host.takeCalls();
    for (auto [x, y] : {std::pair{0, 0}, {109, 69}, {54, 35}, {0, 69}, {109, 0}}) {
        const ClickResult r = host.click(x, y);
        EXPECT_EQ(r.area, 2) << x << "," << y;
        // The help id comes from the enclosing parent, although the area hit is the event's.
        EXPECT_EQ(r.help, gear::kHelpId);
        EXPECT_FALSE(r.handled);
        const auto events = host.takeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, u32(EVT_GEAR_BUTTON));
    }
    // Just past the right, bottom and left edges: a 110 x 70 box from 0,0 ends at 109,69.
    for (auto [x, y] : {std::pair{110, 35}, {54, 70}, {-1, 0}}) {
        EXPECT_EQ(host.click(x, y).area, -1) << x << "," << y;
        EXPECT_TRUE(host.takeEvents().empty());
    }
    EXPECT_TRUE(host.takeCalls().empty());  // no module code ran
}

// The first three calls come from the fixture's own installation. initializeElements comes with
// the first update, so the second round, killed without one, has neither it nor updateElements.
TEST_F(Gear, ServiceCallsKeepTheirOrder) {
    host.update();
    host.kill();
    host.install();
    host.kill();
    const std::vector<std::string> expected = {"installElements",    "installMouseRects",    "registerMouseRects",
                                               "initializeElements", "updateElements",       "unregisterMouseRects",
                                               "killElements",       "installElements",      "installMouseRects",
                                               "registerMouseRects", "unregisterMouseRects", "killElements"};
    EXPECT_EQ(serviceNames(host.takeCalls()), expected);
    EXPECT_TRUE(host.takeViolations().empty());
}

}  // namespace
