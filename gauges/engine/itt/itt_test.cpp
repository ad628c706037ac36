// vemo.ITT loaded from its built module file: the records, the mapping's two
// segments and knee, the whole-degree readout with its pins and NaN, and the
// needle on its points and beyond them.
#include <gtest/gtest.h>

#include <cmath>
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

constexpr Point kPivot{95, 95};
const CalibrationPoint kPoints[] = {{{165, 58}, 100}, {{95, 170}, 550}, {{22, 61}, 1000}};

// The instrument's mapping, and the raw value for a temperature.
double celsius(double raw) { return raw > 8924 ? (raw - 8924) * 605 / 10835 + 250 : raw * 250 / 8924; }
double raw(double c) { return c <= 250 ? c * 8924 / 250 : (c - 250) * 10835 / 605 + 8924; }

class Itt : public ::testing::Test {
protected:
    Itt() : host(modulePath("vemo.ITT")) {}
    void set(double v) {
        host.variables().set(TOK_TURBINE_TEMPERATURE, v);
        host.update();
    }
    testing_support::InstalledHost host;
};

TEST_F(Itt, Records) {
    EXPECT_STREQ(host.gauge().name, "vemo.itt");
    EXPECT_EQ(host.gauge().defaultWidth, 90u);
    EXPECT_EQ(host.background().width, 189);
    EXPECT_EQ(host.background().height, 190);
    ASSERT_EQ(host.nodes().size(), 3u);
    for (size_t i : {kNeedle, kReadout}) EXPECT_EQ(host.nodes()[i].parent, 0) << i;
    const ElementHeader* face = host.nodes()[kFace].element;
    EXPECT_EQ(face->bitmap, 0x1000u);
    EXPECT_EQ(face->imageFlags, 0x1u);
    EXPECT_EQ(face->failures[0].action, 2u);

    const auto* n = reinterpret_cast<const NeedleElement*>(host.nodes()[kNeedle].element);
    EXPECT_EQ(n->header.kind, jetpanel::kNeedle);
    EXPECT_EQ(n->header.bitmap, 0x2000u);
    EXPECT_EQ(n->header.position.x, 95);
    EXPECT_EQ(n->header.position.y, 95);
    EXPECT_EQ(n->header.offset.x, 1);
    EXPECT_EQ(n->header.offset.y, 6);
    EXPECT_EQ(n->header.imageFlags, 0x3u);
    EXPECT_EQ(n->header.failures[0].action, 2u);
    EXPECT_EQ(n->var.token, 144u);
    EXPECT_EQ(n->reference.x, 81);
    EXPECT_EQ(n->reference.y, 6);
    EXPECT_EQ(n->maxDegreesPerTick, 3u);
    ASSERT_EQ(n->calibrationCount, std::size(kPoints));
    for (size_t k = 0; k < std::size(kPoints); ++k) {
        EXPECT_EQ(n->calibration[k].point.x, kPoints[k].point.x) << k;
        EXPECT_EQ(n->calibration[k].point.y, kPoints[k].point.y) << k;
        EXPECT_EQ(n->calibration[k].value, kPoints[k].value) << k;
    }

    const auto* t = reinterpret_cast<const StringElement*>(host.nodes()[kReadout].element);
    EXPECT_EQ(t->header.position.x, 60);
    EXPECT_EQ(t->header.position.y, 49);
    EXPECT_EQ(t->size.width, 69);
    EXPECT_EQ(t->size.height, 36);
    EXPECT_EQ(t->header.imageFlags, 0x6u);
    EXPECT_EQ(t->header.failures[0].action, 3u);
    EXPECT_EQ(t->vars[0].token, 144u);
    EXPECT_EQ(t->varCallbacks[0], nullptr);
    EXPECT_STREQ(t->fontName, "Arial");
    EXPECT_EQ(t->formatFlags, 0x25u);
    EXPECT_EQ(t->maxLength, 3u);
    EXPECT_EQ(t->foreground, 0x00FF00u);
    EXPECT_EQ(t->background, 0x000000u);
    EXPECT_EQ(t->highlight, 0x5C5C5Cu);

    ASSERT_EQ(host.mouseAreas().size(), 1u);
    EXPECT_EQ(host.mouseAreas()[0].rect->help, 0xA10Au);
    host.takeCalls();
    EXPECT_EQ(host.click(95, 95).area, -1);
    EXPECT_TRUE(host.takeCalls().empty());
}

// Needle value, readout text and result. Whole degrees, truncated toward
// zero, no tenths and no restart; three characters hold -99 .. 999 and the
// text stays at the end it leaves by.
TEST_F(Itt, Readings) {
    const struct {
        double raw, celsius;
        const char* text;
    } cases[] = {{0, 0, "000"},
                 {4462, 125, "125"},
                 {8924, 250, "250"},  // the knee takes the lower branch
                 {19759, 855, "855"},
                 {raw(99.9), celsius(raw(99.9)), "099"},
                 {raw(-0.5), -0.5, "000"},
                 {raw(-99.9), celsius(raw(-99.9)), "-99"},
                 {raw(-100.5), celsius(raw(-100.5)), "-99"},
                 {raw(999.9), celsius(raw(999.9)), "999"},
                 {22356, celsius(22356), "999"},  // 1000 degrees and more
                 {1e300, celsius(1e300), "999"},
                 {-1e300, celsius(-1e300), "-99"},
                 {kInf, kInf, "999"},
                 {-kInf, -kInf, "-99"}};
    for (const auto& c : cases) {
        set(c.raw);
        EXPECT_DOUBLE_EQ(host.state(kNeedle).value, c.celsius) << c.raw;
        EXPECT_EQ(host.text(kReadout), c.text) << c.raw;
        EXPECT_DOUBLE_EQ(host.state(kReadout).value, c.celsius) << c.raw;
    }
    set(kNaN);
    EXPECT_TRUE(std::isnan(host.state(kNeedle).value));
    EXPECT_EQ(host.text(kReadout), "000");
    EXPECT_TRUE(std::isnan(host.state(kReadout).value));
    EXPECT_TRUE(host.takeViolations().empty());
}

// Either side of the knee the segments meet without a step.
TEST_F(Itt, SegmentsMeetAtTheKnee) {
    set(std::nextafter(8924.0, 0.0));
    const double below = host.state(kNeedle).value;
    set(std::nextafter(8924.0, kInf));
    const double above = host.state(kNeedle).value;
    EXPECT_LT(below, 250.0);
    EXPECT_GT(above, 250.0);
    EXPECT_NEAR(above - below, 0.0, 1e-9);
}

// On each calibration value the needle points at its point. Below 100 and
// above 1000 degrees it goes on at the end segments' rates: 0 degrees lies
// before the scale's start, 1216 degrees past its end.
TEST_F(Itt, NeedleOnItsPointsAndBeyond) {
    for (const CalibrationPoint& p : kPoints) {
        host.initialize();
        set(raw(p.value));
        EXPECT_NEAR(std::remainder(host.state(kNeedle).angle - direction(kPivot, p.point), 360), 0, 1e-6) << p.value;
    }
    double first = direction(kPivot, kPoints[1].point) - direction(kPivot, kPoints[0].point);
    double last = std::remainder(direction(kPivot, kPoints[2].point) - direction(kPivot, kPoints[1].point), 360);
    if (last < 0) last += 360;
    const struct {
        double celsius, angle;
    } beyond[] = {{0, direction(kPivot, kPoints[0].point) - 100 * first / 450},
                  {celsius(30000), direction(kPivot, kPoints[1].point) + last * (celsius(30000) - 550) / 450}};
    for (const auto& b : beyond) {
        host.initialize();
        set(raw(b.celsius));
        EXPECT_NEAR(std::remainder(host.state(kNeedle).angle - b.angle, 360), 0, 1e-6) << b.celsius;
    }
}

}  // namespace
