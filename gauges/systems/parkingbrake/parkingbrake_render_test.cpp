// The parking-brake handle as panelhost draws it over a panel colour, which
// shows through the transparent background around the handle in both
// positions.
#include <gtest/gtest.h>

#include "gauges/systems/parkingbrake/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr int kPanelR = 40, kPanelG = 90, kPanelB = 160;  // a colour no part of the handle has

Surface overPanel(Drawn& g, double brake) {
    g.frame({{TOK_PARKING_BRAKE, brake}});
    return drawImage(parkingbrake::kSize.width, parkingbrake::kSize.height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, kPanelR / 255.0, kPanelG / 255.0, kPanelB / 255.0);
        cairo_paint(cr);
        g.renderer->draw(cr);
    });
}

bool panel(Rgba p) { return near(p, kPanelR, kPanelG, kPanelB, 1); }
bool yellow(Rgba p) { return p.r > 150 && p.g > 110 && p.b < 80; }

// Whether any grip yellow shows in the columns.
bool gripIn(cairo_surface_t* s, parkingbrake::Span columns) {
    for (int y = parkingbrake::kGripRows.first; y <= parkingbrake::kGripRows.last; ++y)
        for (int x = columns.first; x <= columns.last; ++x)
            if (yellow(pixel(s, x, y))) return true;
    return false;
}

TEST(RenderParkingBrake, HandleStowedAndPulledOverThePanel) {
    Drawn g(modulePath("Harlex_pk_b"));
    const int shaftRow = int(parkingbrake::kShaftRows.centre());
    for (double brake : {0.0, 1.0, 0.0}) {
        Surface s = overPanel(g, brake);
        const bool pulled = brake != 0;
        EXPECT_EQ(gripIn(s.get(), parkingbrake::kStowedGrip), !pulled) << brake;
        EXPECT_EQ(gripIn(s.get(), parkingbrake::kPulledGrip), pulled) << brake;
        // The housing in both, grey and ribbed: not the panel, not yellow.
        const Rgba housing = pixel(s.get(), parkingbrake::kHousingColumns.first + 6, 12);
        EXPECT_FALSE(panel(housing) || yellow(housing)) << show(housing);
        // The panel shows above and below the handle, and where the grip is not.
        for (auto [x, y] : {std::pair{30, 0}, {30, 62}, {0, 60}, {70, 30}})
            EXPECT_TRUE(panel(pixel(s.get(), x, y))) << brake << " at " << x << "," << y;
        const int besideGrip = pulled ? 40 : 9;  // the shaft's column when pulled, nothing when stowed
        const Rgba beside = pixel(s.get(), besideGrip, 10);
        EXPECT_TRUE(panel(beside)) << brake << " " << show(beside);
        const Rgba shaft = pixel(s.get(), 30, shaftRow);
        EXPECT_EQ(panel(shaft), !pulled) << brake << " " << show(shaft);
    }
}

}  // namespace
