// Vemo.HSI and Vemo.HSI1 loaded from their built module files and driven as
// the simulator drives them: sprite results, readouts, knob events and the
// two builds' differences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gauges/flight/hsi/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// Nodes, depth first: the bezel, the sprite chain, the readouts, the slider.
enum Node : size_t { kBezel, kCard, kArrow, kBar, kToFrom, kBug, kCourseText, kDistanceText, kGlide };

// What one of the two modules is expected to hold. The test bodies take tokens and events from
// here through build(), so the same checks run on both modules.
struct Build {
    const char* module;
    const char* gaugeName;
    u32 course, toFrom, deviation;
    u32 courseDown, courseUp;
    bool glideSlope;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Build's namespace;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Build& b, std::ostream* os) { *os << b.module; }

// The tokens and events are written out apart from kReceiver in hsi.cpp, so a change to either
// table has to be made in the other too.
const Build kBuilds[] = {
    {"Vemo.HSI", "vemo.hsi", TOK_NAV1_COURSE, TOK_NAV1_TO_FROM, TOK_NAV1_DEVIATION, EVT_COURSE1_DEC, EVT_COURSE1_INC,
     true},
    {"Vemo.HSI1", "vemo.hsi1", TOK_NAV2_COURSE, TOK_NAV2_TO_FROM, TOK_NAV2_DEVIATION, EVT_COURSE2_DEC, EVT_COURSE2_INC,
     false},
};

// GoogleTest builds a new fixture for each test and parameter, so values set in one test don't
// reach the next. Within a test they stay set from one update() to the next.
class Hsi : public ::testing::TestWithParam<Build> {
protected:
    Hsi() : host(modulePath(GetParam().module)) {}
    const Build& build() const { return GetParam(); }
    // Sets all the values before the single host update, because the relative angles combine two
    // variables and must see both new ones together.
    void update(std::initializer_list<std::pair<u32, double>> values) {
        for (auto [token, v] : values) host.variables().set(token, v);
        host.update();
    }
    double rotation(Node n) const { return host.state(n).rotation.value(); }
    InstalledHost host;
};

TEST_P(Hsi, RecordsOfTheBuild) {
    EXPECT_STREQ(host.gauge().name, build().gaugeName);
    EXPECT_EQ(host.gauge().defaultWidth, 176u);
    const auto& nodes = host.nodes();
    // The second build puts a null where the slider would be in rootChildren, which ends that list
    // one entry early: 8 nodes instead of 9.
    ASSERT_EQ(nodes.size(), build().glideSlope ? 9u : 8u);
    for (size_t i = kCard; i <= kBug; ++i) {
        // The header is the sprite's first member, so the node's element pointer is also the
        // sprite's address.
        const auto* s = reinterpret_cast<const SpriteElement*>(nodes[i].element);
        EXPECT_EQ(s->header.kind, kSprite);
        // Node numbers run depth first, so each sprite's parent is the node just before it; for
        // the card (1) that is the bezel (0).
        EXPECT_EQ(nodes[i].parent, int(i) - 1) << "the sprites form a chain";
        EXPECT_EQ(s->textureScale[0], 1.62f);
        EXPECT_EQ(s->textureScale[1], 1.62f);
        EXPECT_EQ(s->integers[0], 2);
        EXPECT_EQ(s->integers[1], 2);
        EXPECT_EQ(s->header.offset.x, 119);
        EXPECT_EQ(s->header.offset.y, 142);
    }
    for (size_t i : {kCourseText, kDistanceText}) EXPECT_EQ(nodes[i].parent, int(kBezel));
}

// The card turns by the heading with one wrap step each way; the arrow, bar
// and bug by heading minus their value, wrapped into (0, 360].
TEST_P(Hsi, CardAndRelativeAngles) {
    // These are the callback's results before the element's scale of -1: heading 90 gives 360 - 90
    // = 270. One wrap step leaves 721 at 361, hence -1, and -400 at -40, hence 400.
    const struct {
        double heading, card;
    } cards[] = {{0, 0}, {360, 0}, {720, 0}, {721, -1}, {90, 270}, {-90, 90}, {-400, 400}};
    for (const auto& c : cards) {
        update({{TOK_HEADING, c.heading}});
        EXPECT_EQ(rotation(kCard), c.card) << c.heading;
    }
    // Heading 1000005 less 5 is 1000000, which is 2777 turns and 280 degrees. A difference that is
    // NaN or infinite gives 360, which draws as no turn.
    const struct {
        double heading, value, angle;
    } relative[] = {{20, 20, 360},   {10, 20, 350},     {0, 0, 360},     {90, 0, 90},
                    {5, 725, 360},   {1000005, 5, 280}, {-710, 20, 350}, {370.5, 0, 10.5},
                    {kNaN, 10, 360}, {kInf, 10, 360},   {10, -kInf, 360}};
    for (const auto& c : relative) {
        update({{TOK_HEADING, c.heading}, {build().course, c.value}, {TOK_HEADING_BUG, c.value}});
        for (Node n : {kArrow, kBar, kBug})
            EXPECT_EQ(rotation(n), c.angle) << c.heading << " - " << c.value << " node " << n;
    }
}

// The wrap is an exact remainder: the same as fmod at every magnitude.
TEST_P(Hsi, WrapMatchesTheExactRemainder) {
    // With the course at 0 the wrapped difference is the heading itself. At 1e300 subtracting 360
    // no longer changes a double, and the last value is the nearest double below 360, which must
    // come back unchanged.
    for (double a : {1e6 + 0.1, 12345.678, -12345.678, 1e15 + 0.5, 7.2e9, 1e300, -1e300, 1.7e308, 5e-324, -5e-324,
                     360.0 * (1 << 30), 359.99999999999994}) {
        update({{TOK_HEADING, a}, {build().course, 0}});
        double expected = std::fmod(a, 360.0);
        // fmod keeps the sign of its first argument, so a negative remainder, or the zero of a
        // whole multiple, needs one more turn to land in (0, 360].
        if (expected <= 0) expected += 360.0;
        EXPECT_EQ(rotation(kArrow), expected) << a;
    }
}

TEST_P(Hsi, ToFromPointer) {
    // Heading 100 less course 10 is 90. State 2 takes off 180 and wraps -90 to 270; state 0 adds
    // 90 and shifts the pointer out of its clip disc; other states leave 90 as it is.
    const struct {
        s32 state;
        double angle, shift;
    } cases[] = {{2, 270, 0}, {0, 180, 137}, {1, 90, 0}, {3, 90, 0}, {-1, 90, 0}};
    for (const auto& c : cases) {
        host.variables().set(build().toFrom, double(c.state));
        update({{TOK_HEADING, 100}, {build().course, 10}});
        EXPECT_EQ(rotation(kToFrom), c.angle) << c.state;
        EXPECT_EQ(host.state(kToFrom).y.value(), c.shift) << c.state;
        EXPECT_FALSE(host.state(kToFrom).x.has_value());
    }
    // State 2 with heading equal to the course: 360 - 180.
    host.variables().set(build().toFrom, 2.0);
    update({{TOK_HEADING, 40}, {build().course, 40}});
    EXPECT_EQ(rotation(kToFrom), 180);
}

TEST_P(Hsi, DeviationBarClampsBeyondTwoDots) {
    // 132 gives about 49.9, just inside the limit of 50, while 200 would give 75.6 and is held.
    // NaN fails both comparisons as written in the callback, so it ends at -50. The signs are
    // those before the element's scale of -1.
    const struct {
        double deviation, x;
    } cases[] = {{127, 48},   {-127, -48}, {0, 0},      {200, 50}, {-200, -50}, {132, 132 * 48.0 / 127},
                 {kNaN, -50}, {kInf, 50},  {-kInf, -50}};
    for (const auto& c : cases) {
        update({{build().deviation, c.deviation}});
        EXPECT_EQ(host.state(kBar).x.value(), c.x) << c.deviation;
    }
}

TEST_P(Hsi, GlideSlopePointerOnlyInTheFirstBuild) {
    if (!build().glideSlope) {
        for (size_t i = 0; i < host.nodes().size(); ++i) EXPECT_NE(host.nodes()[i].element->kind, kSlider) << i;
        return;
    }
    // The offset is (value + 120) * 62 / 240 and has no clamp, so twice full scale runs past the
    // ends of the scale, to 93 and -31.
    const struct { double value, y; } cases[] = {{-120, 0}, {0, 31}, {120, 62}, {240, 93}, {-240, -31}};
    for (const auto& c : cases) {
        update({{TOK_NAV1_GLIDE_SLOPE, c.value}});
        EXPECT_EQ(host.state(kGlide).y.value(), c.y) << c.value;
        EXPECT_FALSE(host.state(kGlide).x.has_value());
    }
}

TEST_P(Hsi, CourseAndDistanceTexts) {
    // Fractions are cut toward zero, and the minus sign counts in the width of three, so -1 reads
    // -01. Out-of-range values stop at -99 or 999.
    const struct {
        double course;
        const char* text;
    } courses[] = {{5.9, "005"},  {359.9, "359"}, {0, "000"},    {-1, "-01"},   {-99.9, "-99"},
                   {-100, "-99"}, {999.9, "999"}, {1000, "999"}, {1e12, "999"}, {kNaN, "000"}};
    for (const auto& c : courses) {
        update({{build().course, c.course}});
        EXPECT_EQ(host.text(kCourseText), c.text) << c.course;
    }
    // Only the exact bits of -1.0 blank the readout: -1.0000001 becomes -10 tenths and reads -010.
    // Four digits are the minimum, so 1000 miles takes all five characters.
    const struct {
        double distance;
        const char* text;
    } distances[] = {{-1.0, "     "},
                     {-1.0000001, "-010"},
                     {999.99, "9999"},
                     {1000, "10000"},
                     {12.34, "0123"},
                     {0, "0000"},
                     {-0.0, "0000"},
                     {9999.99, "99999"},
                     {10000, "99999"},
                     {-999.95, "-9999"},
                     {-1000, "-9999"},
                     {kInf, "99999"},
                     {kNaN, "0000"},
                     // Products just below a whole number in a wider format:
                     // the tenths are those of the double product.
                     {0.3, "0003"},
                     {999.9, "9999"},
                     {-999.9, "-9999"},
                     {0.7, "0007"},
                     {-9998.9, "-9999"}};
    for (const auto& c : distances) {
        update({{TOK_NAV_DISTANCE, c.distance}});
        EXPECT_EQ(host.text(kDistanceText), c.text) << c.distance;
    }
    EXPECT_TRUE(host.takeViolations().empty());
}

// Each half of each knob sends its one event with value 1; the left half
// steps down, the right half up.
TEST_P(Hsi, KnobsSendOneEventEach) {
    // The clicks fall on the outermost pixels of the halves: the left course half covers columns 4
    // to 24 and rows 194 to 233, and column 25 already belongs to the right half.
    const struct {
        int x, y;
        u32 event;
    } clicks[] = {{4, 194, build().courseDown},    {24, 233, build().courseDown},   {25, 194, build().courseUp},
                  {45, 233, build().courseUp},     {175, 210, EVT_HEADING_BUG_DEC}, {195, 210, EVT_HEADING_BUG_DEC},
                  {196, 210, EVT_HEADING_BUG_INC}, {216, 233, EVT_HEADING_BUG_INC}};
    for (const auto& c : clicks) {
        const ClickResult r = host.click(c.x, c.y);
        EXPECT_TRUE(r.handled) << c.x << "," << c.y;
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.help, 0xA42Au);
        const auto events = host.takeEvents();
        // An assertion that ends the test, since the lines below read events[0].
        ASSERT_EQ(events.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(events[0].id, c.event) << c.x << "," << c.y;
        EXPECT_EQ(events[0].value, 1u);
    }
    // Outside the knobs nothing happens, and the other receiver's course
    // events are never sent.
    for (auto [x, y] : {std::pair{119, 142}, {3, 210}, {46, 210}, {100, 234}, {217, 210}, {30, 193}}) {
        EXPECT_EQ(host.click(x, y).area, -1) << x << "," << y;
        EXPECT_TRUE(host.takeEvents().empty());
    }
}

TEST_P(Hsi, VariablesBoundAtInstallAndRefreshedAtUpdate) {
    // A host of its own, so that the call log covers one install, one update and one kill.
    InstalledHost fresh(modulePath(build().module));
    fresh.update();
    fresh.kill();
    const std::vector<ServiceCall> calls = fresh.takeCalls();
    // Both lookups have to come before updateElements, because the sprite callbacks read the
    // heading and course variables directly. A gauge with another bound variable would add one
    // initVar and one lookupVar.
    const std::vector<std::string> expected = {
        "initVar",   "initVar",   "installElements", "installMouseRects",    "registerMouseRects", "initializeElements",
        "lookupVar", "lookupVar", "updateElements",  "unregisterMouseRects", "killElements"};
    EXPECT_EQ(serviceNames(calls), expected);
    // The tokens follow the order of BoundVariables in hsi.cpp, once for installing and once for
    // the update.
    EXPECT_EQ(variableTokens(calls), (std::vector<u32>{TOK_HEADING, build().course, TOK_HEADING, build().course}));
    EXPECT_TRUE(fresh.takeViolations().empty());
}

// GoogleTest allows no dot in a test name, so the five characters of "Vemo." are dropped, leaving
// HSI and HSI1.
INSTANTIATE_TEST_SUITE_P(Builds, Hsi, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.module).substr(5); });

}  // namespace
