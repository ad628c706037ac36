// vemo.volt and vemo.hp1 loaded from their built module files and driven as
// the simulator drives them: the voltmeter's three voltages and its N1
// variable bound at initialise, the hydraulic clamp in raw units, the root
// at (9, 0), the help-only mouse area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/needle.h"
#include "gauges/systems/dial/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// Checks the two built dial modules through a host: a parameterised suite covers what both share
// (records, clicks, reinstalling), then plain tests cover each needle callback with its own
// numbers. A test sets simulator variables, runs an update and reads the needle's state, where
// value is the callback's result and target and angle are what the needle makes of it. The take
// functions empty their logs, so a test drops or reads the earlier entries before the step it
// wants to judge. Expected records come from the geometry constants the modules are built from, so
// only the literal numbers in the later tests would notice a changed constant.
constexpr size_t kFace = 0, kNeedle = 1;

struct DialGauge {
    const char* module;
    const dial::Dial& dial;
};

// GoogleTest finds this by argument-dependent lookup and prints the module name for a parameter,
// not its raw bytes.
void PrintTo(const DialGauge& g, std::ostream* os) { *os << g.module; }

const DialGauge kGauges[] = {{"vemo.volt", dial::kVolts}, {"vemo.hp1", dial::kHydraulic}};

double direction(Point p) { return jetpanel::direction(dial::kPivot, p); }
// Brings an angle into 0 up to but not including 360. fmod keeps the sign of its input, hence the
// added turn and second fmod: -90 stays -90, becomes 270 and remains 270, while 450 gives 90, then
// 450, then 90 again.
double wrapped(double a) { return std::fmod(std::fmod(a, 360) + 360, 360); }

class Dial : public ::testing::TestWithParam<DialGauge> {
protected:
    Dial() : host(modulePath(GetParam().module)) {}
    // This member shares its name with the namespace, yet dial::kPivot still works inside the
    // tests, because a lookup before :: ignores functions. The return type needs its qualifier,
    // since plain Dial here is the fixture.
    const dial::Dial& dial() const { return GetParam().dial; }
    InstalledHost host;
};

TEST_P(Dial, RecordsWithTheRootAtNineZero) {
    EXPECT_STREQ(host.gauge().name, dial().gaugeName);
    EXPECT_EQ(host.gauge().defaultWidth, dial::kDefaultWidthMm);
    const ElementHeader& root = *host.nodes()[kFace].element;
    EXPECT_EQ(root.bitmap, dial::kBackgroundId);
    EXPECT_EQ(root.position.x, dial::kRootPosition.x);
    EXPECT_EQ(root.position.y, dial::kRootPosition.y);
    EXPECT_EQ(root.imageFlags, kImageTransparent);
    EXPECT_EQ(host.background().width, dial::kBackgroundSize.width);
    EXPECT_EQ(host.background().height, dial::kBackgroundSize.height);

    // Must be an ASSERT: the lines below index the needle's node and would read past a shorter
    // list.
    ASSERT_EQ(host.nodes().size(), 2u);
    // The node points at the element's header. The cast holds only while the header is the first
    // member of NeedleElement.
    const auto& n = *reinterpret_cast<const NeedleElement*>(host.nodes()[kNeedle].element);
    EXPECT_EQ(n.header.bitmap, dial::kNeedleId);
    EXPECT_EQ(n.header.position.x, dial::kPivot.x);
    EXPECT_EQ(n.header.position.y, dial::kPivot.y);
    // Position is the pivot in the gauge's frame, offset the same pivot inside the needle bitmap:
    // (2, 11) for the voltmeter, (0, 4) for the hydraulic gauge.
    EXPECT_EQ(n.header.offset.x, dial().needle.pivot.x);
    EXPECT_EQ(n.header.offset.y, dial().needle.pivot.y);
    EXPECT_EQ(n.header.imageFlags, kImageTransparent | kImageMoving);
    EXPECT_EQ(n.var.token, dial().token);
    EXPECT_EQ(n.reference.x, dial().reference.x);
    EXPECT_EQ(n.reference.y, dial().reference.y);
    EXPECT_EQ(n.maxDegreesPerTick, dial::kMaxDegreesPerTick);
    // The record holds a pointer and a count, so the count is settled before the loop reads four
    // points through the pointer.
    ASSERT_EQ(n.calibrationCount, 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(n.calibration[i].point.x, dial().calibration[i].point.x) << i;
        EXPECT_EQ(n.calibration[i].point.y, dial().calibration[i].point.y) << i;
        EXPECT_EQ(n.calibration[i].value, dial().calibration[i].value) << i;
    }
    EXPECT_EQ(host.module().bitmap(dial::kNeedleId).width, dial().needle.size.width);
    EXPECT_EQ(host.module().bitmap(dial::kNeedleId).height, dial().needle.size.height);
    // Root and needle share one failure list: (1, 2).
    for (size_t i : {kFace, kNeedle}) {
        const FailureRecord* f = host.nodes()[i].element->failures;
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f[0].key, 1u);
        EXPECT_EQ(f[0].action, 2u);
        // A zero key ends the list, so this also proves that there is just one failure record.
        EXPECT_EQ(f[1].key, 0u);
    }
}

TEST_P(Dial, HelpOnlyMouseArea) {
    ASSERT_EQ(host.mouseAreas().size(), 1u);
    EXPECT_EQ(host.mouseAreas()[0].width, dial::kBackgroundSize.width);
    EXPECT_EQ(host.mouseAreas()[0].height, dial::kBackgroundSize.height);
    // Discards the calls made while the host was set up, so the empty log expected at the end
    // speaks for the clicks alone.
    host.takeCalls();
    // (301, 301) is the last pixel of the 302 square. (4, 150) lies left of the root's 9 pixel
    // shift, where no background is drawn, and must still give help: the mouse area does not move
    // with the root.
    for (auto [x, y] : {std::pair{0, 0}, {dial::kPivot.x, dial::kPivot.y}, {301, 301}, {4, 150}}) {
        const ClickResult r = host.click(x, y);
        EXPECT_EQ(r.help, dial().helpId) << x << "," << y;
        EXPECT_EQ(r.area, -1);
        EXPECT_FALSE(r.handled);
    }
    EXPECT_TRUE(host.takeEvents().empty());
    EXPECT_TRUE(host.takeCalls().empty());
}

// After kill the gauge installs again: the voltmeter binds its variable again
// at the next initialise, the hydraulic gauge binds none.
TEST_P(Dial, InstallsAgainAfterKill) {
    host.kill();
    // Drops everything logged so far, so that the tokens gathered below come from the second
    // install and initialise only.
    host.takeCalls();
    host.install();
    host.initialize();
    const std::vector<u32> bound = variableTokens(host.takeCalls());
    // The needle's own token tells the two modules apart: only the voltmeter's needle is driven by
    // N2.
    EXPECT_EQ(bound, dial().token == TOK_N2_SPEED ? std::vector<u32>{TOK_N1_SPEED} : std::vector<u32>{});
    host.variables().set(dial().token, 1000);
    host.update();
    // Finite is enough for both gauges: the voltmeter returns one of its three constants, and the
    // hydraulic callback passes 1000 through.
    EXPECT_TRUE(std::isfinite(host.state(kNeedle).value));
    EXPECT_TRUE(host.takeViolations().empty());
}

// Test names may not contain a dot, so the first five characters, "vemo.", are cut off, leaving
// volt and hp1.
INSTANTIATE_TEST_SUITE_P(Gauges, Dial, ::testing::ValuesIn(kGauges),
                         [](const auto& info) { return std::string(info.param.module).substr(5); });

// ---- voltmeter ----

TEST(Voltmeter, ThreeVoltagesFromTheEngineSpeeds) {
    InstalledHost host(modulePath("vemo.volt"));
    // Both comparisons in the callback are strict and false for NaN. So N1 at 1600 still gives 17
    // and 1600.0001 gives 24, a NaN N1 counts as low, and a NaN N2 counts as stopped whatever N1
    // is.
    const struct {
        double n2, n1, volts;
    } cases[] = {
        {0, 0, 0.01},       {0, 5000, 0.01}, {-0.0, 5000, 0.01}, {-1, 5000, 0.01}, {-kInf, 5000, 0.01},
        {kNaN, 5000, 0.01}, {1, 0, 17},      {1, 1600, 17},      {1, 1601, 24},    {1, 1600.0001, 24},
        {9133, 16000, 24},  {0.001, -5, 17}, {1, kNaN, 17},      {kInf, kInf, 24}, {1e300, -kInf, 17},
    };
    for (const auto& c : cases) {
        host.variables().set(TOK_N2_SPEED, c.n2);
        host.variables().set(TOK_N1_SPEED, c.n1);
        host.update();
        // One update is enough, and exact equality holds, because value is the constant the
        // callback returned; the limit on degrees per tick slows only the angle.
        EXPECT_EQ(host.state(kNeedle).value, c.volts) << "N2 " << c.n2 << ", N1 " << c.n1;
    }
}

// N1 is bound once at initialise (not at install) and refreshed only by the
// needle's callback, once per update, so the reading follows the current N1.
TEST(Voltmeter, N1BoundAtInitialiseRefreshedInTheCallback) {
    // Starts from a gauge that is loaded but not installed, so the calls of install and initialise
    // can be read separately.
    LoadedGauge host(modulePath("vemo.volt"));
    host.install();
    auto services = [&] { return serviceNames(host.takeCalls(), true); };
    EXPECT_EQ(services(), (std::vector<std::string>{"installElements", "installMouseRects", "registerMouseRects"}));
    host.initialize();
    // The binding must come before the elements are initialised.
    EXPECT_EQ(services(), (std::vector<std::string>{"initVar 136", "initializeElements"}));
    host.variables().set(TOK_N2_SPEED, 9000);
    // N1 rises and then falls back to exactly 1600, so a reading kept from the update before would
    // fail in either direction.
    for (double n1 : {1000.0, 2000.0, 1600.0}) {
        host.variables().set(TOK_N1_SPEED, n1);
        host.update();
        EXPECT_EQ(services(), (std::vector<std::string>{"updateElements", "lookupVar 136"}));
        EXPECT_EQ(host.state(kNeedle).value, n1 > 1600 ? 24.0 : 17.0) << n1;
    }
    host.generate(3);
    host.draw();
    host.query();
    host.kill();
    // No lookupVar appears among these: generating, drawing and querying leave N1 alone.
    EXPECT_EQ(services(), (std::vector<std::string>{"generateElements", "plotElements", "queryElements",
                                                    "unregisterMouseRects", "killElements"}));
    EXPECT_TRUE(host.takeViolations().empty());
}

// ---- hydraulic pressure ----

// Raw units throughout (4.096 per psi): the callback only holds the value
// within 0 to 18432; NaN passes unchanged and leaves the needle where it was.
TEST(HydraulicPressure, ClampInRawUnits) {
    InstalledHost host(modulePath("vemo.hp1"));
    // The cases sit on both sides of each limit, and 4096.5 shows that a value in range keeps its
    // fraction.
    const struct {
        double raw, value;
    } cases[] = {{0, 0},         {8192, 8192},  {16384, 16384}, {18432, 18432}, {18432.5, 18432}, {20000, 18432},
                 {1e300, 18432}, {kInf, 18432}, {-1, 0},        {-0.0001, 0},   {-kInf, 0},       {4096.5, 4096.5}};
    for (const auto& c : cases) {
        host.variables().set(TOK_HYDRAULIC_PRESSURE, c.raw);
        host.update();
        EXPECT_EQ(host.state(kNeedle).value, c.value) << c.raw;
    }
    host.variables().set(TOK_HYDRAULIC_PRESSURE, 8192);
    // Settles the needle on 8192 first, so the target saved below is a known direction that the
    // NaN update could disturb.
    host.initialize();
    host.update();
    const double aim = host.state(kNeedle).target;
    host.variables().set(TOK_HYDRAULIC_PRESSURE, kNaN);
    host.update();
    EXPECT_TRUE(std::isnan(host.state(kNeedle).value));
    EXPECT_EQ(host.state(kNeedle).target, aim);
}

// 8192 raw is the 2000 psi mark, 20000 pins at 4500 psi, and the needle
// turns toward a new value at most 6 degrees an update.
TEST(HydraulicPressure, RawCalibrationOnTheMarks) {
    InstalledHost host(modulePath("vemo.hp1"));
    const struct {
        double raw;
        // The printed mark in the gauge's frame. Out of range inputs share the mark of the limit
        // they are held to: -50 has that of 0, and 20000 that of 18432.
        Point mark;
    } cases[] = {{0, {47, 196}}, {8192, {125, 47}}, {16384, {254, 156}}, {20000, {233, 202}}, {-50, {47, 196}}};
    for (const auto& c : cases) {
        host.variables().set(TOK_HYDRAULIC_PRESSURE, c.raw);
        host.initialize();  // places the needle at once
        host.update();
        // Both sides are wrapped because the needle's angle and the computed direction may differ
        // by whole turns.
        EXPECT_NEAR(wrapped(host.state(kNeedle).angle), wrapped(direction(c.mark)), 1e-9) << c.raw;
    }
    // Relies on the last case above, -50, having left the needle on the zero mark.
    const double start = host.state(kNeedle).angle;  // at 0 psi
    host.variables().set(TOK_HYDRAULIC_PRESSURE, 18432);
    host.update();
    // There is no initialise before this update, so the needle has to turn and covers one tick's
    // limit of the long way to 4500 psi. The difference is signed, so the sense of the turn is
    // checked too.
    EXPECT_NEAR(host.state(kNeedle).angle - start, 6.0, 1e-9);
}

}  // namespace
