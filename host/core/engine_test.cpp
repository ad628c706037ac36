// The element engine, the variable store and the mouse, driven through the
// all-kinds test gauge and the sound fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "host/core/loaded_gauge.h"
#include "host/json/report.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// Element indices of the all-kinds gauge, depth-first.
enum { kRoot, kDial, kCompass, kReadout, kLamp, kDrum, kPointer, kCard, kHidden };

class Elements : public ::testing::Test {
protected:
    Json show(size_t i) const { return elementState(host, i); }
    InstalledHost host{fixturePath("elements")};
};

TEST_F(Elements, TreeIsRootFirstChildrenInListOrder) {
    const char* kinds[] = {"static", "needle", "needle", "string", "icon", "moving", "slider", "sprite", "icon"};
    ASSERT_EQ(host.nodes().size(), std::size(kinds));
    for (size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_STREQ(kindName(host.nodes()[i].element->kind), kinds[i]);
        EXPECT_EQ(host.nodes()[i].depth, i == 0 ? 0 : 1);
    }
}

TEST_F(Elements, CalibratedNeedleFollowsItsPoints) {
    // Points (20,50) -> 0, (60,10) -> 50, (100,50) -> 100 about the pivot (60,50).
    const struct {
        double value, angle;
    } cases[] = {{0, 180}, {25, 225}, {50, 270}, {75, 315}, {100, 0}, {120, 36}, {-10, 162}};
    for (const auto& c : cases) {
        host.initialize();  // the next update places the needle without the rate limit
        host.variables().set(TOK_AIRSPEED, c.value);
        host.update();
        EXPECT_NEAR(show(kDial)["angle"].get<double>(), c.angle, 1e-9) << c.value;
        EXPECT_EQ(show(kDial)["value"].get<double>(), c.value);
    }
}

TEST_F(Elements, NeedleTurnsAtMostItsLimitPerUpdate) {
    host.update();                            // placed at 0: 180 degrees
    host.variables().set(TOK_AIRSPEED, 100);  // 360 degrees, unwrapped: clockwise through the top
    for (int i = 1; i <= 30; ++i) {
        host.update();
        EXPECT_NEAR(host.state(kDial).angle, 180 + 6 * i, 1e-9);
    }
    host.update();
    EXPECT_NEAR(host.state(kDial).angle, 360, 1e-9);
    host.variables().set(TOK_AIRSPEED, kNaN);  // NaN: the needle stays
    host.update();
    EXPECT_NEAR(host.state(kDial).angle, 360, 1e-9);
    EXPECT_TRUE(show(kDial)["value"].is_null());
}

TEST_F(Elements, NeedleWithoutCalibrationTakesDegrees) {
    for (double heading : {45.5, -30.0, 725.0}) {
        host.variables().set(TOK_HEADING, heading);
        host.update();
        const double expected = std::fmod(std::fmod(heading, 360) + 360, 360);
        EXPECT_NEAR(show(kCompass)["angle"].get<double>(), expected, 1e-9);
    }
}

TEST_F(Elements, ReadoutTextAndHighlight) {
    host.variables().setRaw(TOK_COM_FREQUENCY, integerValue(0x2350));
    host.update();
    EXPECT_EQ(show(kReadout)["text"], "12350");
    EXPECT_EQ(show(kReadout)["fg"], 0x0000FF);
    const struct {
        int selection;
        std::vector<int> highlighted;
    } cases[] = {{0, {}}, {4, {0, 1, 2}}, {5, {3, 4}}, {9, {}}};
    for (const auto& c : cases) {
        host.select(c.selection);
        EXPECT_EQ(show(kReadout)["highlighted"].get<std::vector<int>>(), c.highlighted) << c.selection;
    }
    // A value too long for the box is cut at the maximum length, never past it.
    host.variables().setRaw(TOK_COM_FREQUENCY, integerValue(0x12345));
    host.update();
    EXPECT_EQ(show(kReadout)["text"], "11234");
}

TEST_F(Elements, AxesAndStates) {
    host.variables().set(TOK_ALTITUDE, 42.5);
    host.variables().set(TOK_NAV1_GLIDE_SLOPE, -3);
    host.variables().set(TOK_HEADING, 90);
    host.variables().set(TOK_NAV_SOURCE, 4294967298.0);  // integer form keeps the low 32 bits: 2
    host.update();
    EXPECT_EQ(show(kLamp)["state"], 2);
    EXPECT_TRUE(show(kDrum)["x"].is_null());  // neither variable nor callback
    EXPECT_EQ(show(kDrum)["y"], 42.5);
    EXPECT_TRUE(show(kPointer)["x"].is_null());
    EXPECT_EQ(show(kPointer)["y"], -6.0);
    EXPECT_EQ(show(kCard)["x"], 7.0);  // a callback without a variable is still called
    EXPECT_TRUE(show(kCard)["y"].is_null());
    EXPECT_EQ(show(kCard)["rotation"], 90.0);
    EXPECT_EQ(show(kHidden)["visible"], false);
    EXPECT_EQ(show(kLamp)["visible"], true);
}

TEST_F(Elements, TextBufferIsExactlyMaximumLengthPlusOne) {
    auto* readout = reinterpret_cast<StringElement*>(host.nodes()[kReadout].element);
    ASSERT_NE(readout->buffer, nullptr);
    EXPECT_EQ(readout->buffer, host.state(kReadout).buffer.get());
    host.kill();
    EXPECT_EQ(readout->buffer, nullptr);  // released with the elements
}

TEST_F(Elements, LookupServesRecordsThatWereNeverBound) {
    ModuleVar loose{TOK_HEADING, {}, {}, {}};
    host.variables().set(TOK_HEADING, 123.25);
    host.lookupVar(&loose);
    EXPECT_EQ(loose.value.number, 123.25);
    ModuleVar code{TOK_TRANSPONDER_CODE, {}, {}, {}};
    host.variables().set(TOK_TRANSPONDER_CODE, 0x1200);
    host.initVar(&code);
    EXPECT_EQ(code.value.integer, 0x1200);
    const auto calls = host.takeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].service, "lookupVar");
    EXPECT_EQ(callArgs(calls.back().args), Json::array({38}));
}

TEST_F(Elements, ClicksHitTheFirstChildInListOrder) {
    host.takeCalls();
    // (15, 15) lies in both areas: the handler area comes first.
    ClickResult r = host.click(15, 15);
    EXPECT_TRUE(r.handled);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.help, 0xA51Fu);
    auto events = host.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, EVT_AP_SBY_FIRST);
    EXPECT_EQ(events[1].id, EVT_AP_SBY_SECOND);
    EXPECT_EQ(host.takeWindows(), std::vector<u32>{300});
    host.takeCalls();
    // An event area makes the host send its event without module code.
    r = host.click(25, 25);
    EXPECT_FALSE(r.handled);
    events = host.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, EVT_GEAR_BUTTON);
    EXPECT_TRUE(host.takeCalls().empty());  // no call into the module
    // Outside every child: only the help text.
    r = host.click(100, 90);
    EXPECT_EQ(r.area, -1);
    EXPECT_EQ(r.help, 0xA51Fu);
    EXPECT_TRUE(host.takeEvents().empty());
    // After kill the list no longer takes clicks.
    host.kill();
    r = host.click(15, 15);
    EXPECT_FALSE(r.handled);
    EXPECT_TRUE(host.takeEvents().empty());
}

// A nested parent offsets its children; a child may reach past the background,
// but only its part on the gauge takes clicks.
TEST(Mouse, NestedParentOffsetsItsChildren) {
    LoadedGauge host(fixturePath("broken_none"));
    host.install();
    const auto& areas = host.mouseAreas();
    ASSERT_EQ(areas.size(), 5u);
    EXPECT_EQ(areas[0].width, 178);  // the outer parent covers the background
    EXPECT_EQ(areas[2].x, 100);
    EXPECT_EQ(areas[3].x, 105);
    EXPECT_EQ(areas[3].y, 105);
    const struct {
        int x, y;
        int area;
        u32 help;
    } cases[] = {{107, 107, 3, 0xA002},
                 {130, 120, -1, 0xA002},
                 {50, 50, -1, 0xA001},
                 {5, 5, 1, 0xA001},
                 {175, 170, 4, 0xA001},
                 {177, 175, 4, 0xA001},
                 // Past the background's edge the area that reaches there takes no click.
                 {178, 170, -1, 0},
                 {175, 176, -1, 0},
                 {210, 200, -1, 0},
                 {300, 300, -1, 0}};
    for (const auto& c : cases) {
        const ClickResult r = host.click(c.x, c.y);
        EXPECT_EQ(r.area, c.area) << c.x << "," << c.y;
        EXPECT_EQ(r.help, c.help) << c.x << "," << c.y;
    }
    auto events = host.takeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, EVT_BARO_INC);
    EXPECT_EQ(events[1].id, EVT_NAV_BUTTON);
    EXPECT_EQ(events[2].id, EVT_NAV_BUTTON);
}

TEST(OrderRules, ViolationsAreReported) {
    {
        LoadedGauge host(fixturePath("broken_kill_order"));
        host.install();
        EXPECT_TRUE(host.takeViolations().empty());
        host.kill();
        EXPECT_EQ(host.takeViolations(), std::vector<std::string>{"killElements before unregisterMouseRects"});
    }
    {
        LoadedGauge host(fixturePath("broken_none"));
        host.update();
        host.install();
        host.install();
        EXPECT_EQ(host.takeViolations(),
                  (std::vector<std::string>{"updateElements before installElements",
                                            "installElements while the elements are installed"}));
    }
}

TEST(Variables, ParseValuesInTheTokensForm) {
    std::string why;
    EXPECT_EQ(parseValue("0x1795", ValueForm::Integer, why)->integer, 0x1795);
    EXPECT_EQ(parseValue("4294967295", ValueForm::Integer, why)->integer, -1);
    EXPECT_FALSE(parseValue("1.5", ValueForm::Integer, why));
    EXPECT_FALSE(parseValue("nan", ValueForm::Integer, why));
    EXPECT_FALSE(parseValue("4294967296", ValueForm::Integer, why));
    EXPECT_TRUE(std::isnan(parseValue("nan", ValueForm::Double, why)->number));
    EXPECT_EQ(parseValue("-inf", ValueForm::Double, why)->number, -HUGE_VAL);
    EXPECT_TRUE(std::signbit(parseValue("-0", ValueForm::Double, why)->number));
    EXPECT_EQ(parseValue("0x10", ValueForm::Double, why)->number, 16.0);
    EXPECT_EQ(parseValue("1e3", ValueForm::Double, why)->number, 1000.0);
    EXPECT_FALSE(parseValue("infinity", ValueForm::Double, why));
    EXPECT_FALSE(parseValue("12abc", ValueForm::Double, why));
    EXPECT_EQ(parseToken("TOK_HEADING"), 81u);
    EXPECT_EQ(parseToken("0x51"), 81u);
    EXPECT_FALSE(parseToken("TOK_NOPE"));
}

}  // namespace

namespace {

// The framework's routine variants: what each routine asks of the host, in order.
struct Variant {
    const char* fixture;
    std::vector<std::string> install, initialize, update, kill;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.fixture; }

class RoutineVariant : public ::testing::TestWithParam<Variant> {};

std::vector<std::string> services(LoadedGauge& host) { return serviceNames(host.takeCalls(), true); }

TEST_P(RoutineVariant, CallsTheServicesInOrder) {
    const Variant& v = GetParam();
    LoadedGauge host(fixturePath(v.fixture));
    host.install();
    EXPECT_EQ(services(host), v.install);
    host.initialize();
    EXPECT_EQ(services(host), v.initialize);
    host.update();
    EXPECT_EQ(services(host), v.update);
    host.kill();
    EXPECT_EQ(services(host), v.kill);
    EXPECT_TRUE(host.takeViolations().empty());
}

const std::vector<std::string> kInstall = {"installElements", "installMouseRects", "registerMouseRects"};
const std::vector<std::string> kKill = {"unregisterMouseRects", "killElements"};

INSTANTIATE_TEST_SUITE_P(
    Framework, RoutineVariant,
    ::testing::Values(
        Variant{"broken_none", kInstall, {"initializeElements"}, {"updateElements"}, kKill},
        Variant{"variant_bound",
                {"initVar 81", "initVar 45", "installElements", "installMouseRects", "registerMouseRects"},
                {"initializeElements"},
                {"lookupVar 81", "lookupVar 45", "updateElements"},
                kKill},
        Variant{"variant_at_install",
                {"initVar 81", "installElements", "installMouseRects", "registerMouseRects"},
                {"initializeElements"},
                {"updateElements"},
                kKill},
        Variant{"variant_at_initialize", kInstall, {"initVar 81", "initializeElements"}, {"updateElements"}, kKill},
        Variant{"variant_no_mouse", {"installElements"}, {"initializeElements"}, {"updateElements"}, {"killElements"}}),
    [](const auto& info) { return std::string(info.param.fixture); });

#if defined(__i386__)
// The x87's control word and the status word's exception flags (bits 0-5),
// set together through its environment image. The flags are set with every
// exception masked, so none of them is pending.
void setX87(std::uint16_t control, std::uint16_t flags) {
    std::uint16_t env[14];
    asm volatile("fnstenv %0" : "=m"(env));
    env[0] = control;
    env[2] = std::uint16_t((env[2] & ~0x80FF) | flags);
    asm volatile("fldenv %0" : : "m"(env) : "memory");
}
std::uint16_t x87Control() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
std::uint16_t x87Flags() {
    std::uint16_t sw;
    asm volatile("fnstsw %0" : "=m"(sw));
    return sw & 0x00FF;
}
#endif

// A call into the module gives the host its x87 back whole: the control word
// it runs under and the exception flags it had raised, and none of the flags
// the module's own arithmetic raised (the fixture's click handler divides 0
// by 0, 1 by 0 and 1 by 3: invalid, zero-divide and precision).
TEST(X87, ACallGivesTheHostItsControlWordAndFlagsBack) {
#if !defined(__i386__)
    GTEST_SKIP() << "a native module computes in SSE2";
#else
    InstalledHost host{fixturePath("broken_none")};
    ASSERT_GE(host.mouseAreas().size(), 2u);
    const MouseHandler handler = host.mouseAreas()[1].rect->handler;
    ASSERT_NE(handler, nullptr);
    const std::uint16_t own = x87Control();
    const struct {
        std::uint16_t control, flags;
    } cases[] = {
        {0x037F, 0x00},  // 64-bit, nothing raised
        {0x037F, 0x20},  // precision
        {0x027F, 0x01},  // invalid
        {0x007F, 0x3F},  // 24-bit, every flag
        {0x0C7F, 0x12},  // toward zero; underflow and denormal
    };
    for (const auto& c : cases) {
        setX87(c.control, c.flags);
        const s32 result = handler(0, 0);
        const std::uint16_t control = x87Control(), flags = x87Flags();
        asm volatile("fnclex");
        setX87(own, 0);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(control, c.control) << std::hex << c.control;
        EXPECT_EQ(flags, c.flags) << std::hex << c.control << " " << c.flags;
    }
#endif
}

}  // namespace
