// Vemo.N1 and Vemo.N2 loaded from their built module files and driven as the
// simulator drives them: the records, both segments and the knee of each
// mapping, the N2 readout's own constants, the restart above 99.9 %, the
// pins of the three-character readout, NaN, the needle on its points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/needle.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using testing_support::kInf;
using testing_support::kNaN;
using testing_support::modulePath;

namespace {

enum Node : size_t { kFace, kNeedle, kReadout };

// The two data sets as the instruments define them, written out here
// rather than taken from the gauge's geometry.
struct Expected {
    const char* module;
    const char* gauge;
    u32 token;
    Size background;
    Point pivot;
    std::vector<CalibrationPoint> calibration;
    u32 help;
    double knee, needleAtKnee, needleRise, span;  // the needle's mapping
    double readoutAtKnee;

    // The raw value at which the needle shows percent p.
    double raw(double p) const {
        return p <= needleAtKnee ? p * knee / needleAtKnee : (p - needleAtKnee) * span / needleRise + knee;
    }
};

void PrintTo(const Expected& e, std::ostream* os) { *os << e.module; }

const Expected kGauges[] = {
    {.module = "Vemo.N1",
     .gauge = "vemo.n1",
     .token = 136,
     .background = {190, 189},
     .pivot = {90, 90},
     .calibration = {{{178, 67}, 0}, {{122, 183}, 55}, {{30, 70}, 110}},
     .help = 0xA10B,
     .knee = 4238,
     .needleAtKnee = 25,
     .needleRise = 73,
     .span = 13323,
     .readoutAtKnee = 25},
    {.module = "Vemo.N2",
     .gauge = "vemo.n2",
     .token = 135,
     .background = {189, 188},
     .pivot = {95, 95},
     .calibration = {{{164, 61}, 0}, {{116, 168}, 48}, {{33, 145}, 80}, {{22, 62}, 110}},
     .help = 0xA109,
     .knee = 9133,
     .needleAtKnee = 50,
     .needleRise = 48,
     .span = 8199,
     .readoutAtKnee = 48},
};

class Tachometer : public ::testing::TestWithParam<Expected> {
protected:
    Tachometer() : host(modulePath(GetParam().module)) {}
    void set(double raw) {
        host.variables().set(GetParam().token, raw);
        host.update();
    }
    testing_support::InstalledHost host;
};

TEST_P(Tachometer, Records) {
    const Expected& x = GetParam();
    EXPECT_STREQ(host.gauge().name, x.gauge);
    EXPECT_EQ(host.gauge().defaultWidth, 90u);
    EXPECT_EQ(host.background().width, x.background.width);
    EXPECT_EQ(host.background().height, x.background.height);
    ASSERT_EQ(host.nodes().size(), 3u);
    for (size_t i : {kNeedle, kReadout}) EXPECT_EQ(host.nodes()[i].parent, 0) << i;

    const auto* face = reinterpret_cast<const StaticElement*>(host.nodes()[kFace].element);
    EXPECT_EQ(face->header.bitmap, 0x1000u);
    EXPECT_EQ(face->header.imageFlags, 0x1u);
    EXPECT_EQ(face->header.failures[0].key, 1u);
    EXPECT_EQ(face->header.failures[0].action, 2u);

    const auto* n = reinterpret_cast<const NeedleElement*>(host.nodes()[kNeedle].element);
    EXPECT_EQ(n->header.kind, jetpanel::kNeedle);
    EXPECT_EQ(n->header.bitmap, 0x2000u);
    EXPECT_EQ(n->header.position.x, x.pivot.x);
    EXPECT_EQ(n->header.position.y, x.pivot.y);
    EXPECT_EQ(n->header.offset.x, 1);
    EXPECT_EQ(n->header.offset.y, 6);
    EXPECT_EQ(n->header.imageFlags, 0x3u);
    EXPECT_EQ(n->header.failures[0].action, 2u);
    EXPECT_EQ(n->var.token, x.token);
    EXPECT_EQ(n->reference.x, 81);
    EXPECT_EQ(n->reference.y, 6);
    EXPECT_EQ(n->maxDegreesPerTick, 3u);
    ASSERT_EQ(n->calibrationCount, x.calibration.size());
    for (size_t k = 0; k < x.calibration.size(); ++k) {
        EXPECT_EQ(n->calibration[k].point.x, x.calibration[k].point.x) << k;
        EXPECT_EQ(n->calibration[k].point.y, x.calibration[k].point.y) << k;
        EXPECT_EQ(n->calibration[k].value, x.calibration[k].value) << k;
    }

    const auto* t = reinterpret_cast<const StringElement*>(host.nodes()[kReadout].element);
    EXPECT_EQ(t->header.bitmap, kNoBitmap);
    EXPECT_EQ(t->header.position.x, 60);
    EXPECT_EQ(t->header.position.y, 49);
    EXPECT_EQ(t->size.width, 69);
    EXPECT_EQ(t->size.height, 36);
    EXPECT_EQ(t->header.imageFlags, 0x6u);
    EXPECT_EQ(t->header.failures[0].key, 1u);
    EXPECT_EQ(t->header.failures[0].action, 3u);
    EXPECT_EQ(t->vars[0].token, x.token);
    EXPECT_EQ(t->vars[1].token, 0u);
    EXPECT_EQ(t->vars[2].token, 0u);
    EXPECT_EQ(t->varCallbacks[0], nullptr);
    EXPECT_STREQ(t->fontName, "Arial");
    EXPECT_EQ(t->fontWeight, 400u);
    EXPECT_EQ(t->charset, 1u);
    EXPECT_EQ(t->formatFlags, 0x25u);
    EXPECT_EQ(t->maxLength, 3u);
    EXPECT_EQ(t->foreground, 0x00FF00u);
    EXPECT_EQ(t->background, 0x000000u);
    EXPECT_EQ(t->highlight, 0x5C5C5Cu);
    EXPECT_EQ(t->highlights, nullptr);
}

// Either side of the knee and on it: the needle takes the lower segment up
// to and at the knee, the upper one above it, with no step between them.
TEST_P(Tachometer, BothSegmentsMeetAtTheKnee) {
    const Expected& x = GetParam();
    set(x.knee);
    EXPECT_DOUBLE_EQ(host.state(kNeedle).value, x.needleAtKnee);
    EXPECT_EQ(host.text(kReadout), std::to_string(int(x.readoutAtKnee * 10)));
    const double below = std::nextafter(x.knee, 0.0), above = std::nextafter(x.knee, kInf);
    set(below);
    const double low = host.state(kNeedle).value;
    set(above);
    const double high = host.state(kNeedle).value;
    EXPECT_LT(low, x.needleAtKnee);
    EXPECT_GT(high, x.needleAtKnee);
    EXPECT_NEAR(high - low, 0.0, 1e-9);
    EXPECT_TRUE(host.takeViolations().empty());
}

// The needle's value and the readout's text and result for raw values. The
// expected percentages follow the mapping's own formula with the instrument's
// constants; the readout restarts above 99.9 % and pins at its three
// characters.
struct Reading {
    double raw;
    double needle;  // percent
    const char* text;
    double result;  // tenths, after the restart
};

void check(LoadedGauge& host, u32 token, const std::vector<Reading>& cases) {
    for (const Reading& c : cases) {
        host.variables().set(token, c.raw);
        host.update();
        if (std::isnan(c.needle))
            EXPECT_TRUE(std::isnan(host.state(kNeedle).value)) << c.raw;
        else
            EXPECT_DOUBLE_EQ(host.state(kNeedle).value, c.needle) << c.raw;
        EXPECT_EQ(host.text(kReadout), c.text) << c.raw;
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(host.state(kReadout).value)) << c.raw;
        else
            EXPECT_DOUBLE_EQ(host.state(kReadout).value, c.result) << c.raw;
    }
    EXPECT_TRUE(host.takeViolations().empty());
}

double n1(double raw) { return raw > 4238 ? (raw - 4238) * 73 / 13323 + 25 : raw * 25 / 4238; }
// The raw N1 value of a percentage on the lower segment.
double n1Raw(double percent) { return percent * 4238 / 25; }

TEST(TachometerN1, Readings) {
    testing_support::InstalledHost host(modulePath("Vemo.N1"));
    const double over = 1200;  // percent
    const double overRaw = (over - 25) * 13323 / 73 + 4238;
    check(host, TOK_N1_SPEED,
          {{0, 0, "000", 0},
           {4238, 25, "250", 250},
           {17561, 98, "980", 980},
           {17900, n1(17900), "998", n1(17900) * 10},
           // Above 99.9 % the readout shows the whole percent above 100.
           {18000, n1(18000), "000", n1(18000) - 100},
           {18500, n1(18500), "003", n1(18500) - 100},
           // Truncated toward zero; the minus sign is one of the three characters.
           {n1Raw(-0.05), -0.05, "000", -0.5},
           {n1Raw(-0.5), -0.5, "-05", -5},
           {n1Raw(-9.9), -9.9, "-99", -99},
           // What three characters cannot hold stays at the end it left by.
           {n1Raw(-10.5), -10.5, "-99", -105},
           {-1e12, n1(-1e12), "-99", n1(-1e12) * 10},
           {overRaw, over, "999", over - 100},
           {1e300, n1(1e300), "999", n1(1e300) - 100},
           {kInf, kInf, "999", kInf},
           {-kInf, -kInf, "-99", -kInf},
           {kNaN, kNaN, "000", kNaN}});
}

double n2Needle(double raw) { return raw > 9133 ? (raw - 9133) * 48 / 8199 + 50 : raw * 50 / 9133; }
double n2Readout(double raw) { return raw > 9133 ? (raw - 9133) * 50 / 8199 + 48 : raw * 48 / 9133; }

// The N2 readout takes 48 at the knee and 50 above it, the needle 50 and 48:
// they agree at 0 and 98 % and differ in between, most at the knee.
TEST(TachometerN2, ReadoutHasItsOwnConstants) {
    testing_support::InstalledHost host(modulePath("Vemo.N2"));
    check(host, TOK_N2_SPEED,
          {{0, 0, "000", 0},
           {5000, n2Needle(5000), "262", n2Readout(5000) * 10},
           {9133, 50, "480", 480},
           {13000, n2Needle(13000), "715", n2Readout(13000) * 10},
           {17332, 98, "980", 980},
           {17400, n2Needle(17400), "984", n2Readout(17400) * 10},
           {17700, n2Needle(17700), "000", n2Readout(17700) - 100},
           // Above 98 % the readout runs ahead by 2 points per 8199 raw units.
           {17332 + 8199, 146, "048", 48},
           {kNaN, kNaN, "000", kNaN}});
}

// Settled at each calibration value the needle points at its point; on the
// way it turns at most 3 degrees per update.
TEST_P(Tachometer, NeedleOnEachPointAtThreeDegreesPerUpdate) {
    const Expected& x = GetParam();
    for (const CalibrationPoint& p : x.calibration) {
        host.initialize();  // the next update places the needle at once
        set(x.raw(p.value));
        EXPECT_NEAR(std::remainder(host.state(kNeedle).angle - direction(x.pivot, p.point), 360), 0, 1e-6) << p.value;
    }
    host.initialize();
    set(0);
    double previous = host.state(kNeedle).angle;
    host.variables().set(x.token, x.raw(110));
    for (int i = 0; i < 10; ++i) {
        host.update();
        EXPECT_NEAR(host.state(kNeedle).angle - previous, 3.0, 1e-9) << i;
        previous = host.state(kNeedle).angle;
    }
    // NaN leaves the needle aiming where it was.
    for (int i = 0; i < 200; ++i) host.update();
    previous = host.state(kNeedle).angle;
    set(kNaN);
    EXPECT_EQ(host.state(kNeedle).angle, previous);
}

// The mouse list is the help text alone: no click does anything.
TEST_P(Tachometer, HelpOnlyMouseArea) {
    const Expected& x = GetParam();
    ASSERT_EQ(host.mouseAreas().size(), 1u);
    EXPECT_EQ(host.mouseAreas()[0].width, x.background.width);
    EXPECT_EQ(host.mouseAreas()[0].height, x.background.height);
    host.takeCalls();
    for (auto [px, py] : {std::pair{0, 0}, {x.pivot.x, x.pivot.y}, {70, 60}}) {
        const ClickResult r = host.click(px, py);
        EXPECT_EQ(r.help, x.help);
        EXPECT_EQ(r.area, -1);
    }
    EXPECT_TRUE(host.takeEvents().empty());
    EXPECT_TRUE(host.takeCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Gauges, Tachometer, ::testing::ValuesIn(kGauges),
                         [](const auto& info) { return std::string(info.param.module).substr(5); });

}  // namespace
