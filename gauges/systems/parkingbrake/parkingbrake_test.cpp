// Harlex_pk_b loaded from its built module file (Harlex_pk_b.GAU under
// Windows): the handle's two states, the background 0x100 whose size the
// mouse list is installed with, and no click or help anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauges/systems/parkingbrake/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr size_t kHandle = 1;

TEST(ParkingBrake, Records) {
    LoadedGauge host(modulePath("Harlex_pk_b"));
    EXPECT_STREQ(host.gauge().name, "Harlex_pk_b");
    EXPECT_EQ(host.gauge().defaultWidth, parkingbrake::kDefaultWidthMm);
    const ElementHeader& root = *host.nodes()[0].element;
    EXPECT_EQ(root.bitmap, parkingbrake::kBackgroundId);
    EXPECT_EQ(root.imageFlags, kImageTransparent);
    ASSERT_EQ(host.nodes().size(), 2u);
    const auto& icon = *reinterpret_cast<const IconElement*>(host.nodes()[kHandle].element);
    EXPECT_EQ(icon.header.bitmap, parkingbrake::kHandleId);
    EXPECT_EQ(icon.header.imageFlags, kImageTransparent | kImageMoving);
    EXPECT_EQ(icon.header.failures, nullptr);
    EXPECT_EQ(icon.var.token, u32(TOK_PARKING_BRAKE));
    EXPECT_EQ(icon.states, 2u);
    for (u32 id : {parkingbrake::kBackgroundId, parkingbrake::kHandleId, parkingbrake::kPulledId}) {
        EXPECT_EQ(host.module().bitmap(id).width, parkingbrake::kSize.width);
        EXPECT_EQ(host.module().bitmap(id).height, parkingbrake::kSize.height);
    }
    // The background is pure black throughout: only its size counts.
    const Bitmap& bg = host.module().bitmap(parkingbrake::kBackgroundId);
    for (int y = 0; y < bg.height; ++y)
        for (int x = 0; x < bg.width; ++x) ASSERT_EQ(bg.at(x, y) & 0xFFFFFF, 0u) << x << "," << y;
}

// Stowed exactly at 0 (and -0, and NaN, which the test lets through as
// equal); pulled for every other value.
TEST(ParkingBrake, TwoStates) {
    InstalledHost host(modulePath("Harlex_pk_b"));
    const struct {
        double value;
        int state;
    } cases[] = {{0, 0}, {-0.0, 0}, {kNaN, 0},  {0.001, 1}, {-0.001, 1}, {5e-324, 1},
                 {1, 1}, {-1, 1},   {1e300, 1}, {kInf, 1},  {-kInf, 1},  {0, 0}};
    for (const auto& c : cases) {
        host.variables().set(TOK_PARKING_BRAKE, c.value);
        host.update();
        EXPECT_EQ(host.state(kHandle).state, c.state) << c.value;
    }
}

// The mouse list is only the whole gauge without help: installed with the
// background's 71 x 64, registered, unregistered before the tree goes.
TEST(ParkingBrake, NothingToClickAndNoHelp) {
    LoadedGauge host(modulePath("Harlex_pk_b"));
    host.install(0x77);
    host.initialize();
    for (auto [x, y] : {std::pair{0, 0}, {40, 30}, {70, 63}}) {
        const ClickResult r = host.click(x, y);
        EXPECT_EQ(r.area, -1);
        EXPECT_EQ(r.help, 0u);
    }
    EXPECT_TRUE(host.takeEvents().empty());
    host.kill();
    const std::vector<std::pair<std::string, Json>> expected = {{"installElements", {0, 0x77}},
                                                                {"installMouseRects", {"mouse", "gauge", {71, 64}}},
                                                                {"registerMouseRects", {"mouse", "gauge"}},
                                                                {"initializeElements", {0}},
                                                                {"unregisterMouseRects", {"mouse", "gauge"}},
                                                                {"killElements", {0}}};
    const auto calls = host.takeCalls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].service, expected[i].first);
        EXPECT_EQ(callArgs(calls[i].args), expected[i].second) << calls[i].service;
    }
    EXPECT_TRUE(host.takeViolations().empty());
}

}  // namespace
