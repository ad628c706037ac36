// The needle rule that the host turns needles by and the artwork prints
// marks by: its cases, and every calibrated gauge's needle standing where
// its face's marks are drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "art/toolkit.h"
#include "framework/catalogue.h"
#include "framework/needle.h"
#include "framework/two_segment.h"
#include "gauges/engine/fuelflow/geometry.h"
#include "gauges/engine/itt/geometry.h"
#include "gauges/engine/oil/geometry.h"
#include "gauges/engine/tachometer/geometry.h"
#include "gauges/flight/ias/geometry.h"
#include "gauges/systems/dial/geometry.h"
#include "host/core/loaded_gauge.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

struct Calibration {
    Point point;
    double value;
};

double wrap(double degrees) { return std::remainder(degrees, 360.0); }

TEST(NeedleRule, Cases) {
    const std::vector<Calibration> quarter = {{{10, 0}, 0}, {{0, 10}, 10}, {{-10, 0}, 20}};
    const std::vector<Calibration> acrossWest = {{{-10, 1}, 0}, {{-10, -1}, 1}};
    const std::vector<Calibration> halfFromEast = {{{10, 0}, 0}, {{-10, 0}, 1}};
    const std::vector<Calibration> halfFromWest = {{{-10, 0}, 0}, {{10, 0}, 1}};
    const std::vector<Calibration> step = {{{10, 0}, 0}, {{0, 10}, 10}, {{-10, 0}, 10}, {{0, -10}, 20}};
    const std::vector<Calibration> flatEnd = {{{10, 0}, 0}, {{0, 10}, 10}, {{-10, 0}, 10}};
    const std::vector<Calibration> flatStart = {{{10, 0}, 5}, {{0, 10}, 5}, {{-10, 0}, 15}};
    const std::vector<Calibration> one = {{{0, 10}, 7}};
    const std::vector<Calibration> far = {{{-2147483647 - 1, 0}, 0}, {{0, 2147483647}, 1}};
    const struct {
        const char* name;
        const std::vector<Calibration>& points;
        Point pivot;
        double value, expected;
    } cases[] = {
        {"first point", quarter, {0, 0}, 0, 0},
        {"between", quarter, {0, 0}, 5, 45},
        {"middle point", quarter, {0, 0}, 10, 90},
        {"last point", quarter, {0, 0}, 20, 180},
        {"beyond the last: the last rate", quarter, {0, 0}, 30, 270},
        {"below the first: the first rate", quarter, {0, 0}, -10, -90},
        {"short way across the left", acrossWest, {0, 0}, 0.5, 180},
        {"half a turn from the right goes clockwise", halfFromEast, {0, 0}, 0.5, 90},
        {"half a turn from the left goes clockwise", halfFromWest, {0, 0}, 0.5, 270},
        {"equal values: the first of the two", step, {0, 0}, 10, 90},
        {"equal values: below the step", step, {0, 0}, 5, 45},
        {"equal values: above the step", step, {0, 0}, 15, 225},
        {"flat last segment holds beyond", flatEnd, {0, 0}, 30, 180},
        {"flat last segment at its value", flatEnd, {0, 0}, 10, 90},
        {"flat first segment holds below", flatStart, {0, 0}, 0, 0},
        {"flat first segment at its value", flatStart, {0, 0}, 5, 0},
        {"after a flat first segment", flatStart, {0, 0}, 10, 135},
        {"one point: its direction", one, {0, 0}, 100, 90},
        {"one point, pivot elsewhere", one, {0, 20}, 100, -90},
        {"far-off points do not overflow", far, {1, 0}, 0, 180},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(needleAngle(c.pivot, c.points.data(), c.points.size(), c.value), c.expected, 1e-9) << c.name;
    const Calibration* none = nullptr;
    EXPECT_EQ(needleAngle({5, 5}, none, 0, 123.5), 123.5) << "no points: the value is the angle";
    EXPECT_TRUE(std::isnan(needleAngle({0, 0}, quarter.data(), quarter.size(), kNaN)));
    EXPECT_TRUE(std::isnan(needleAngle({0, 0}, flatEnd.data(), flatEnd.size(), kNaN)));
}

// A calibrated gauge as the artwork draws its face: the geometry's pivot and
// calibration table, and the values of the marks printed within the needle's
// reach.
struct NeedleGauge {
    const char* module;
    u32 token;
    double rawPerUnit;  // variable units per needle value unit
    Point pivot;
    std::vector<art::ScalePoint> calibration;
    double firstMark, lastMark, markStep;
    const TwoSegment* map = nullptr;  // the needle's mapping of the raw value, if not linear
};

// The raw value that a two-segment mapping turns into v.
double unmap(const TwoSegment& m, double v) {
    return v <= m.atKnee ? v * m.knee / m.atKnee : (v - m.atKnee) * m.span / m.rise + m.knee;
}

template <class P, size_t N>
std::vector<art::ScalePoint> table(const P (&points)[N]) {
    std::vector<art::ScalePoint> out;
    for (const P& p : points) out.push_back({p.point, p.value});
    return out;
}

void PrintTo(const NeedleGauge& g, std::ostream* os) { *os << g.module; }

const NeedleGauge kNeedleGauges[] = {
    {"Vemo.OILP", oil::kPressure.token, oil::kPressure.divisor, oil::kPressure.pivot, table(oil::kPressure.calibration),
     0, oil::kPressure.scaleEnd, oil::kPressure.minorStep},
    {"Vemo.OILT", oil::kTemperature.token, oil::kTemperature.divisor, oil::kTemperature.pivot,
     table(oil::kTemperature.calibration), 0, oil::kTemperature.scaleEnd, oil::kTemperature.majorStep},
    {"vemo.ias", TOK_AIRSPEED, 1.0, ias::kPivot, table(ias::kCalibration), ias::kScaleStart, ias::kMaxKnots, 10},
    {"Vemo.N1", tachometer::kN1.token, 1.0, tachometer::kN1.pivot, table(tachometer::kN1.calibration), 0,
     tachometer::kScaleEnd, tachometer::kMinorStep, &tachometer::kN1.needleMap},
    {"Vemo.N2", tachometer::kN2.token, 1.0, tachometer::kN2.pivot, table(tachometer::kN2.calibration), 0,
     tachometer::kScaleEnd, tachometer::kMinorStep, &tachometer::kN2.needleMap},
    {"vemo.ITT", TOK_TURBINE_TEMPERATURE, 1.0, itt::kPivot, table(itt::kCalibration), itt::kScaleStart, itt::kScaleEnd,
     itt::kMinorStep, &itt::kMap},
    {"vemo.ff", TOK_FUEL_FLOW, 1.0, fuelflow::kPivot, table(fuelflow::kCalibration), 0, fuelflow::kScaleEnd,
     fuelflow::kTickStep},
    // Raw units: a tick every 100 psi. (The voltmeter's needle takes only
    // three values; its probes are in gauges/systems/dial.)
    {"vemo.hp1", dial::kHydraulic.token, 1.0, dial::kPivot, table(dial::kHydraulic.calibration), 0, dial::kHydraulicMax,
     100 * dial::kRawPerPsi},
};

class NeedleAgreement : public ::testing::TestWithParam<NeedleGauge> {};

// The module's needle record carries the table the face is drawn from; at
// every calibration value and every printed mark the needle stands at the
// angle at which the artwork draws that mark, and on each calibration value
// it points at its point.
TEST_P(NeedleAgreement, NeedleStandsOnEveryMark) {
    const NeedleGauge& g = GetParam();
    LoadedGauge host(modulePath(g.module));
    size_t node = 0;
    while (node < host.nodes().size() && host.nodes()[node].element->kind != kNeedle) ++node;
    ASSERT_LT(node, host.nodes().size());
    const auto* needle = reinterpret_cast<const NeedleElement*>(host.nodes()[node].element);
    EXPECT_EQ(needle->header.position.x, g.pivot.x);
    EXPECT_EQ(needle->header.position.y, g.pivot.y);
    ASSERT_EQ(needle->calibrationCount, g.calibration.size());
    for (size_t k = 0; k < g.calibration.size(); ++k) {
        EXPECT_EQ(needle->calibration[k].point.x, g.calibration[k].point.x) << k;
        EXPECT_EQ(needle->calibration[k].point.y, g.calibration[k].point.y) << k;
        EXPECT_EQ(needle->calibration[k].value, g.calibration[k].value) << k;
    }

    const art::Scale scale(g.pivot, g.calibration.data(), int(g.calibration.size()));
    host.install();
    auto settle = [&](double value) {
        host.initialize();  // the first update after it places the needle at once
        host.variables().set(g.token, g.map ? unmap(*g.map, value) : value * g.rawPerUnit);
        host.update();
        const ElementState& s = host.state(node);
        EXPECT_NEAR(s.value, value, 1e-9 * std::max(1.0, std::fabs(value))) << g.module << " at " << value;
        EXPECT_EQ(s.angle, scale.angle(s.value)) << g.module << " at " << value;
        EXPECT_NEAR(s.angle, scale.angle(value), 1e-9) << g.module << " at " << value;
        return s.angle;
    };
    double previous = -kInf;
    for (const art::ScalePoint& p : g.calibration) {
        const double a = settle(p.value);
        EXPECT_NEAR(wrap(a - direction(g.pivot, p.point)), 0.0, 1e-9) << g.module << " at " << p.value;
        EXPECT_GT(a, previous) << g.module << ": the scale turns clockwise";
        previous = a;
    }
    for (double v = g.firstMark; v <= g.lastMark + 1e-9; v += g.markStep) settle(v);
}

INSTANTIATE_TEST_SUITE_P(Gauges, NeedleAgreement, ::testing::ValuesIn(kNeedleGauges), [](const auto& info) {
    std::string name = info.param.module;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
