// The oil gauges as panelhost draws them: the needle on each calibration mark.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/needle.h"
#include "gauges/engine/oil/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace testing_support;

namespace {

struct OilCase {
    const char* module;
    const oil::Dial& dial;
};

class RenderOil : public ::testing::TestWithParam<OilCase> {};

// For the needle at each calibration value, the needle's centre line is white
// in that point's direction and the face is dark beside it; in the other
// points' directions the face shows.
TEST_P(RenderOil, NeedleLiesOnEachCalibrationMark) {
    const oil::Dial& d = GetParam().dial;
    Drawn g(modulePath(GetParam().module));
    const double cx = d.pivot.x + 0.5, cy = d.pivot.y + 0.5;
    for (const auto& at : d.calibration) {
        Surface s = g.frame({{d.token, at.value * d.divisor}});
        for (const auto& towards : d.calibration) {
            const double a = jetpanel::direction(d.pivot, towards.point);
            for (double r : {35.0, 40.0, 44.0}) {  // inside the numerals
                auto probe = [&](double side) { return along(s.get(), cx, cy, a, r, side); };
                const Rgba centre = probe(0);
                const bool lit = std::min({centre.r, centre.g, centre.b}) > 200;
                EXPECT_EQ(lit, &at == &towards)
                    << at.value << " towards " << towards.value << " r " << r << show(centre);
                if (&at != &towards || r < 40) continue;  // the unit caption sits near the hub
                for (double side : {-3.5, 3.5})
                    EXPECT_LT(std::max({probe(side).r, probe(side).g, probe(side).b}), 80)
                        << at.value << " r " << r << " side " << side << show(probe(side));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Gauges, RenderOil,
                         ::testing::Values(OilCase{"Vemo.OILP", oil::kPressure},
                                           OilCase{"Vemo.OILT", oil::kTemperature}),
                         [](const auto& info) { return std::string(info.param.module).substr(5); });

}  // namespace
