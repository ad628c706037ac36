// The voltmeter and the hydraulic gauge as panelhost draws them: each dial
// centred on the needle's pivot although its root stands at (9, 0), each
// needle along its value's direction with the printed mark beyond its tip.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "framework/needle.h"
#include "gauges/systems/dial/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr double kCx = dial::kPivot.x + 0.5, kCy = dial::kPivot.y + 0.5;

// The pixel at radius r from the pivot in direction degrees.
Rgba along(cairo_surface_t* s, double degrees, double r) { return testing_support::along(s, kCx, kCy, degrees, r); }

double direction(Point p) { return jetpanel::direction(dial::kPivot, p); }

double tipReach(const dial::Dial& d) { return d.needle.tipColumn + 1.0 - (d.needle.pivot.x + 0.5); }

// The brightest pixel along a direction between two radii.
double brightest(cairo_surface_t* s, double degrees, double from, double to) {
    double best = 0;
    for (double r = from; r <= to; r += 0.5) best = std::max(best, luminance(along(s, degrees, r)));
    return best;
}

// The case ends 141 pixels from the pivot on every side: the host draws the
// background 9 pixels right of the bitmap's own frame, and the art drew the
// dial 9 pixels left of the pivot, so the two meet on the pivot.
TEST(RenderDial, FaceCentredOnThePivot) {
    for (const char* module : {"vemo.volt", "vemo.hp1"}) {
        Drawn g(modulePath(module));
        Surface s = g.frame({});
        for (double a : {0.0, 90.0, 180.0, 270.0}) {
            EXPECT_EQ(along(s.get(), a, 138.5).a, 255) << module << " at " << a;
            EXPECT_EQ(along(s.get(), a, 143.5).a, 0) << module << " at " << a;
        }
        // The columns the shifted root leaves empty, and the ones it cuts off, hold nothing.
        for (int y : {0, 150, 301}) EXPECT_EQ(pixel(s.get(), 4, y).a, 0) << module << " row " << y;
    }
}

// At 0, 2000, 4000 and 4500 psi the needle's bar lies along the point's
// direction, dark face where it is elsewhere; its tip points into the
// printed tick for the value.
TEST(RenderDial, HydraulicNeedleOnItsMarks) {
    const dial::Dial& d = dial::kHydraulic;
    Drawn g(modulePath("vemo.hp1"));
    for (const CalibrationPoint& c : d.calibration) {
        const double a = direction(c.point);
        Surface there = g.frame({{TOK_HYDRAULIC_PRESSURE, c.value}});
        Surface away = g.frame({{TOK_HYDRAULIC_PRESSURE, c.value < 9000 ? c.value + 9000 : c.value - 9000}});
        for (double r : {45.0, 65.0, 85.0})
            EXPECT_GT(luminance(along(there.get(), a, r)), 180) << c.value << " r " << r;
        // (Further out the numerals stand on the points' directions.)
        for (double r : {40.0, 44.0}) EXPECT_LT(luminance(along(away.get(), a, r)), 90) << c.value << " r " << r;
        EXPECT_GT(brightest(away.get(), a, tipReach(d) + 1, tipReach(d) + 11), 180) << c.value;
    }
}

// The arrow stands on the value the engine gives (0.01, 17 or 24 V), with
// the volt's tick beyond its point; the 0, 15, 25 and 35 marks sit on the
// calibration points' directions; red bands from 0 to 15 and 30 to 35, the
// grey sector on the right.
TEST(RenderDial, VoltmeterArrowOnItsMarks) {
    const dial::Dial& d = dial::kVolts;
    Drawn g(modulePath("vemo.volt"));
    const struct { double n2, n1; } engines[] = {{0, 0}, {5000, 1000}, {5000, 5000}};
    for (const auto& e : engines) {
        Surface s = g.frame({{TOK_N2_SPEED, e.n2}, {TOK_N1_SPEED, e.n1}});
        const double a = g.host.state(1).angle;
        for (double r : {20.0, 40.0, 58.0}) EXPECT_GT(luminance(along(s.get(), a, r)), 200) << e.n1 << " r " << r;
        for (double side : {-45.0, 45.0})  // face or the grey sector beside it
            EXPECT_LT(luminance(along(s.get(), a + side, 40)), 150) << e.n1 << " side " << side;
        EXPECT_GT(brightest(s.get(), a, tipReach(d) + 1, tipReach(d) + 8), 200) << e.n1;
    }
    Surface s = g.frame({{TOK_N2_SPEED, 5000}, {TOK_N1_SPEED, 0}});  // the arrow at 17 V, clear of the points
    for (const CalibrationPoint& c : d.calibration)
        EXPECT_GT(brightest(s.get(), direction(c.point), tipReach(d) + 1, tipReach(d) + 10), 200) << c.value;

    auto redAt = [&](double degrees) {
        for (double r = tipReach(d) + 10; r < tipReach(d) + 26; r += 0.5) {
            const Rgba p = along(s.get(), degrees, r);
            if (p.r > 170 && p.g < 80 && p.b < 80) return true;
        }
        return false;
    };
    const auto& n = g.record<NeedleElement>(1);
    auto angleOf = [&](double volts) { return needleAngle(dial::kPivot, n.calibration, n.calibrationCount, volts); };
    for (double v : {2.0, 8.0, 14.0, 31.0, 34.0}) EXPECT_TRUE(redAt(angleOf(v))) << v;
    for (double v : {17.0, 20.0, 24.0, 27.0}) EXPECT_FALSE(redAt(angleOf(v))) << v;
    const Rgba sector = along(s.get(), 0, 100);
    EXPECT_TRUE(sector.a == 255 && std::abs(sector.r - sector.b) < 10 && sector.r > 90 && sector.r < 140)
        << show(sector);
}

}  // namespace
