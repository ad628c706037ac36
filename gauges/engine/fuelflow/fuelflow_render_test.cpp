// The fuel flow gauge as panelhost draws it: the needle on each calibration
// mark, the four drums reading as one counter through their windows, and the
// pressed button only in the test display.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "gauges/engine/fuelflow/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

// The needle's bar lies one row off the pivot's, on the counter-clockwise side.
TEST(RenderFuelFlow, NeedleOnEachCalibrationMark) {
    expectNeedleOnEachMark({"vemo.ff",
                            TOK_FUEL_FLOW,
                            fuelflow::kPivot,
                            {std::begin(fuelflow::kCalibration), std::end(fuelflow::kCalibration)},
                            [](double v) { return v; },
                            [](double v) { return v > 1400 ? v - 1400 : v + 1400; },
                            {37, 39.5, 42},  // inside the numerals
                            double(fuelflow::kNeedleBarRow - fuelflow::kNeedlePivot.y)});
}

// Each window shows exactly its digit's cell of the strip, so the four read
// as one counter, each digit centred in its window. The drums hang below the
// hidden button in the chain and are drawn all the same.
TEST(RenderFuelFlow, DrumsReadTheirDigits) {
    Drawn g(modulePath("vemo.ff"));
    const Bitmap& strip = g.host.module().bitmap(fuelflow::kDrums[0].id);
    const struct {
        double reference, fuel;
        const char* digits;
    } cases[] = {{2000.7, 765.2, "1234"}, {2000.7, 2000.7, "0000"}, {20000, 7655, "2345"}, {9999.5, 0, "9999"}};
    for (const auto& c : cases) {
        g.host.variables().set(TOK_FUEL_QUANTITY, c.reference);
        g.host.variables().set(TOK_FUEL_FLOW, 0);
        g.host.initialize();
        g.host.variables().set(TOK_FUEL_QUANTITY, c.fuel);
        g.host.update();
        Surface s = g.renderer->render(1.0);
        for (size_t k = 0; k < 4; ++k) {
            const fuelflow::Drum& d = fuelflow::kDrums[k];
            const int digit = c.digits[k] - '0';
            const int row0 = int(fuelflow::drumOffsetOfDigit(digit));
            int mismatches = 0;
            for (int y = 0; y < fuelflow::kWindowSize.height; ++y)
                for (int x = 0; x < fuelflow::kWindowSize.width; ++x) {
                    const std::uint32_t want = strip.at(x, row0 + y);
                    const Rgba got = pixel(s.get(), d.position.x + x, d.position.y + y);
                    mismatches += !near(got, want >> 16, (want >> 8) & 0xFF, want & 0xFF, 1);
                }
            EXPECT_EQ(mismatches, 0) << c.digits << " drum " << k;
            const Ink ink = inkIn(s.get(), d.position.x, d.position.y, fuelflow::kWindowSize.width,
                                  fuelflow::kWindowSize.height, [](Rgba p) { return luminance(p) > 160; });
            EXPECT_NEAR(ink.centreX(), d.position.x + fuelflow::kWindowSize.width / 2.0, 1.0) << c.digits << " " << k;
            EXPECT_NEAR(ink.centreY(), d.position.y + fuelflow::kWindowSize.height / 2.0, 1.0) << c.digits << " " << k;
            EXPECT_GE(ink.bottom - ink.top, 11) << "a whole digit";
        }
        // Between the windows the plate shows, not the strips.
        for (size_t k = 0; k + 1 < 4; ++k) {
            const int x = fuelflow::kDrums[k].position.x + fuelflow::kWindowSize.width + 1;
            EXPECT_LT(luminance(pixel(s.get(), x, fuelflow::kDrums[k].position.y + 10)), 120) << k;
        }
    }
}

// The pressed button's own picture shows over the released one during the
// test display only.
TEST(RenderFuelFlow, PressedButtonOnlyInTheTestDisplay) {
    Drawn g(modulePath("vemo.ff"));
    const Bitmap& face = g.host.module().bitmap(fuelflow::kBackgroundId);
    const Bitmap& pressed = g.host.module().bitmap(fuelflow::kPressedButtonId);
    const Box b = fuelflow::kButtonBox;
    // Points on the button's round centre, where the two pictures differ.
    const std::pair<int, int> points[] = {{b.x + 22, b.y + 18}, {b.x + 38, b.y + 36}, {b.x + 30, b.y + 26}};
    auto shows = [](cairo_surface_t* s, int x, int y, std::uint32_t rgb) {
        return near(pixel(s, x, y), rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, 1);
    };
    Surface normal = g.frame({{TOK_TICK_COUNT, 10}});
    g.host.click(b.x + 40, b.y + 30);
    g.host.update();
    Surface test = g.renderer->render(1.0);
    g.host.click(b.x + 40, b.y + 30);
    g.host.update();
    Surface after = g.renderer->render(1.0);
    for (auto [x, y] : points) {
        const std::uint32_t released = face.at(x, y), down = pressed.at(x - b.x, y - b.y);
        EXPECT_NE(released, down) << x << "," << y;
        EXPECT_TRUE(shows(normal.get(), x, y, released)) << x << "," << y << show(pixel(normal.get(), x, y));
        EXPECT_TRUE(shows(test.get(), x, y, down)) << x << "," << y << show(pixel(test.get(), x, y));
        EXPECT_TRUE(shows(after.get(), x, y, released)) << x << "," << y << show(pixel(after.get(), x, y));
    }
}

}  // namespace
