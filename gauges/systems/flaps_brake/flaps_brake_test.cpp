// Vemo.FLAPS and Vemo.BRAKE loaded from their built module files: every
// position and the values between them pick their picture; neither gauge has
// a mouse list, so install and kill only hand over and release the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauges/systems/flaps_brake/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// Checks the two built indicator modules with one parameterised suite, each parameter pairing a
// module with its data set and a table of input values and expected pictures. The fixture's
// installed host serves the record and picture tests, while the mouse test loads a gauge of its
// own to follow it from install to kill. Node 0 is the background and node 1 the icon, whose state
// is the picture number its callback chose.
constexpr size_t kPicture = 1;

struct Case {
    double value;
    int picture;
};

struct IndicatorGauge {
    const char* module;
    const flaps_brake::Indicator& indicator;
    std::vector<Case> cases;
};

void PrintTo(const IndicatorGauge& g, std::ostream* os) { *os << g.module; }

// A picture's number is also that of the window whose word it lights, and the number after the
// last window is the bars picture: 3 with three flaps windows, 2 with two brake windows.
constexpr int kUp = 0, kTakeOff = 1, kDown = 2, kFlapsBars = 3;
constexpr int kIn = 0, kOut = 1, kBrakeBars = 2;

// The values crowd the edges of each range. 1e-300 gives bars because the test for zero has no
// tolerance, while -0.0 compares equal to 0 and counts as zero. For the flaps, 8188 and 8192 both
// belong to take-off, but down is the single value 16382, so 16383 is between positions again. The
// brake has no upper limit: from 16300 to infinity it is out, and a negative value gives bars.
const IndicatorGauge kGauges[] = {
    {"Vemo.FLAPS",
     flaps_brake::kFlaps,
     {{0, kUp},
      {-0.0, kUp},
      {kNaN, kUp},
      {1e-300, kFlapsBars},
      {8187.9, kFlapsBars},
      {8188, kTakeOff},
      {8191.5, kTakeOff},
      {8192, kTakeOff},
      {8192.1, kFlapsBars},
      {16381.9, kFlapsBars},
      {16382, kDown},
      {16382.0001, kFlapsBars},
      {16383, kFlapsBars},
      {16384, kFlapsBars},
      {-1, kFlapsBars},
      {-8190, kFlapsBars},
      {kInf, kFlapsBars},
      {-kInf, kFlapsBars}}},
    {"Vemo.BRAKE",
     flaps_brake::kBrake,
     {{0, kIn},
      {-0.0, kIn},
      {kNaN, kIn},
      {0.5, kBrakeBars},
      {16299.9, kBrakeBars},
      {16300, kOut},
      {16383, kOut},
      {1e300, kOut},
      {kInf, kOut},
      {-1, kBrakeBars},
      {-16300, kBrakeBars},
      {-kInf, kBrakeBars}}},
};

class Indicator : public ::testing::TestWithParam<IndicatorGauge> {
protected:
    Indicator() : host(modulePath(GetParam().module)) {}
    // The qualifier is needed, since plain Indicator here names the fixture.
    const flaps_brake::Indicator& indicator() const { return GetParam().indicator; }
    InstalledHost host;
};

TEST_P(Indicator, Records) {
    EXPECT_STREQ(host.gauge().name, indicator().gaugeName);
    EXPECT_EQ(host.gauge().defaultWidth, flaps_brake::kDefaultWidthMm);
    // Stops the test before the icon's node is read from a list that is too short.
    ASSERT_EQ(host.nodes().size(), 2u);
    const ElementHeader& root = *host.nodes()[0].element;
    EXPECT_EQ(root.bitmap, flaps_brake::kBackgroundId);
    EXPECT_EQ(root.imageFlags, kImageTransparent);
    EXPECT_EQ(root.failures, nullptr);
    EXPECT_EQ(host.background().width, indicator().background.width);
    EXPECT_EQ(host.background().height, indicator().background.height);
    // Valid only while the header is the first member of IconElement, as the node points at that
    // header.
    const auto& icon = *reinterpret_cast<const IconElement*>(host.nodes()[kPicture].element);
    EXPECT_EQ(icon.header.bitmap, flaps_brake::kFirstPictureId);
    EXPECT_EQ(icon.header.position.x, 0);
    EXPECT_EQ(icon.header.position.y, 0);
    EXPECT_EQ(icon.header.imageFlags, kImageTransparent);
    EXPECT_EQ(icon.var.token, indicator().token);
    // One picture for each window's word and one for the bars: 4 states for the flaps, 3 for the
    // brake.
    EXPECT_EQ(icon.states, u32(indicator().windows + 1));
    ASSERT_NE(icon.header.failures, nullptr);
    EXPECT_EQ(icon.header.failures[0].key, 1u);
    // The icon's action is 3, face only, where the dial needles use 2.
    EXPECT_EQ(icon.header.failures[0].action, 3u);
    EXPECT_EQ(icon.header.failures[1].key, 0u);
    // Every picture is the gauge's full size.
    for (int k = 0; k <= indicator().windows; ++k) {
        const Bitmap& b = host.module().bitmap(flaps_brake::pictureId(k));
        EXPECT_EQ(b.width, indicator().background.width) << k;
        EXPECT_EQ(b.height, indicator().background.height) << k;
    }
}

TEST_P(Indicator, PositionsAndTheValuesBetween) {
    for (const Case& c : GetParam().cases) {
        host.variables().set(indicator().token, c.value);
        host.update();
        EXPECT_EQ(host.state(kPicture).state, c.picture) << c.value;
    }
}

// No mouse list: install hands over the tree only, kill releases it only,
// and a click or the pointer anywhere finds nothing.
TEST_P(Indicator, NoMouseAreas) {
    // The fixture's host is already installed, so a separate gauge is needed to see the log from
    // its first call.
    LoadedGauge fresh(modulePath(GetParam().module));
    fresh.install(0x51);
    fresh.initialize();
    fresh.update();
    EXPECT_FALSE(fresh.mouseRegistered());
    EXPECT_TRUE(fresh.mouseAreas().empty());
    for (auto [x, y] : {std::pair{0, 0}, {87, 55}, {174, indicator().background.height - 1}}) {
        const ClickResult r = fresh.click(x, y);
        EXPECT_EQ(r.area, -1);
        // Even help is absent here, unlike on the dials, whose mouse area returns a help id for
        // every point tried.
        EXPECT_EQ(r.help, 0u);
    }
    fresh.kill();
    // The log has not been emptied since loading, so this is the gauge's whole life: no mouse list
    // is installed, registered or unregistered, and the clicks add no call.
    EXPECT_EQ(serviceNames(fresh.takeCalls()),
              (std::vector<std::string>{"installElements", "initializeElements", "updateElements", "killElements"}));
    EXPECT_TRUE(fresh.takeEvents().empty());
    EXPECT_TRUE(fresh.takeViolations().empty());
}

// Cuts off "Vemo.", as a dot is not allowed in a test name, leaving FLAPS and BRAKE.
INSTANTIATE_TEST_SUITE_P(Gauges, Indicator, ::testing::ValuesIn(kGauges),
                         [](const auto& info) { return std::string(info.param.module).substr(5); });

}  // namespace
