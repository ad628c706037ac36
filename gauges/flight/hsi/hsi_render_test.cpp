// The HSI as panelhost draws it: the card, arrow, bar and pointers where
// their values put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framework/needle.h"
#include "gauges/flight/hsi/geometry.h"
#include "tests/drawing.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;

namespace {

constexpr double kCx = hsi::kTurnCentre.x, kCy = hsi::kTurnCentre.y;  // a pixel corner
constexpr double kGaugePerTexture = 1.0 / hsi::kTextureScale;

bool yellow(Rgba p) { return p.a == 255 && p.r > 200 && p.g > 160 && p.b < 110; }
bool white(Rgba p) { return p.a == 255 && std::min({p.r, p.g, p.b}) > 200; }

// A letter told apart by its strokes: the most runs of ink along any row
// and along any column of its box (N 3 and 1, E 1 and 3, S 2 and 3, W 4 and
// 1, in the card's bold condensed face).
std::pair<int, int> strokes(cairo_surface_t* s, int left, int top, int width, int height) {
    auto ink = [&](int x, int y) { return luminance(pixel(s, x, y)) > 160; };
    int across = 0, down = 0;
    for (int y = top; y < top + height; ++y) {
        int runs = 0;
        for (int x = left; x < left + width; ++x) runs += ink(x, y) && !ink(x - 1, y);
        across = std::max(across, runs);
    }
    for (int x = left; x < left + width; ++x) {
        int runs = 0;
        for (int y = top; y < top + height; ++y) runs += ink(x, y) && !ink(x, y - 1);
        down = std::max(down, runs);
    }
    return {across, down};
}

// Under the lubber line: N at heading 360, E at 90, S at 180, W at 270.
TEST(RenderHsi, CardLetterUnderTheLubberLine) {
    Drawn g(modulePath("Vemo.HSI"));
    const int top = int(std::ceil(kCy - hsi::kCardLabelOuter * kGaugePerTexture));
    const struct {
        double heading;
        const char* letter;
        std::pair<int, int> strokes;
    } cases[] = {{360, "N", {3, 1}}, {90, "E", {1, 3}}, {180, "S", {2, 3}}, {270, "W", {4, 1}}, {0, "N", {3, 1}}};
    for (const auto& c : cases) {
        // The arrow and the bug turned out of the way.
        Surface s = g.frame({{TOK_HEADING, c.heading},
                             {TOK_NAV1_COURSE, c.heading + 135},
                             {TOK_HEADING_BUG, c.heading + 200},
                             {TOK_NAV1_TO_FROM, 0}});
        EXPECT_EQ(strokes(s.get(), int(kCx) - 13, top, 26, 15), c.strokes) << c.letter << " at heading " << c.heading;
    }
}

// The arrow's head (broad) points at the course on the card, its tail
// (narrow) away from it.
TEST(RenderHsi, CourseArrowPointsAtTheCourse) {
    Drawn g(modulePath("Vemo.HSI"));
    for (auto [heading, course] : {std::pair{0.0, 75.0}, {30.0, 75.0}, {300.0, 10.0}, {90.0, 270.0}}) {
        Surface s = g.frame({{TOK_HEADING, heading},
                             {TOK_NAV1_COURSE, course},
                             {TOK_NAV1_DEVIATION, 127},
                             {TOK_NAV1_TO_FROM, 0},
                             {TOK_HEADING_BUG, course + 180}});
        const double a = course - heading - 90;  // on screen, from +x clockwise
        const double r = 84 * kGaugePerTexture, side = 7 * kGaugePerTexture;
        for (double offset : {-side, 0.0, side})
            EXPECT_TRUE(yellow(along(s.get(), kCx, kCy, a, r, offset)))
                << heading << " " << course << " head " << offset;
        EXPECT_TRUE(yellow(along(s.get(), kCx, kCy, a + 180, r))) << heading << " " << course << " tail";
        for (double offset : {-side, side})
            EXPECT_FALSE(yellow(along(s.get(), kCx, kCy, a + 180, r, offset)))
                << heading << " " << course << " tail " << offset;
    }
}

// With the course straight up the bar lies on the centre line at no
// deviation and on the second dot out at full scale.
TEST(RenderHsi, DeviationBarTwoDotsOutAtFullScale) {
    Drawn g(modulePath("Vemo.HSI"));
    const double dots = 2 * hsi::kDotSpacing * kGaugePerTexture;
    const struct {
        double deviation, x;
    } cases[] = {{0, kCx}, {127, kCx - dots}, {-127, kCx + dots}, {500, kCx - 50 * kGaugePerTexture}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_HEADING, 0},
                             {TOK_NAV1_COURSE, 0},
                             {TOK_NAV1_DEVIATION, c.deviation},
                             {TOK_NAV1_TO_FROM, 0},
                             {TOK_HEADING_BUG, 180}});
        for (double dy : {-25.0, -10.0, 10.0, 25.0}) {
            EXPECT_TRUE(yellow(pixel(s.get(), int(std::floor(c.x)), int(kCy + dy)))) << c.deviation << " dy " << dy;
            for (double beside : {-5.0, 5.0})
                EXPECT_FALSE(yellow(pixel(s.get(), int(std::floor(c.x + beside)), int(kCy + dy))))
                    << c.deviation << " dy " << dy << " beside " << beside;
        }
    }
}

// TO shows the white pointer toward the arrow's head, FROM toward its tail,
// no station neither.
TEST(RenderHsi, ToFromPointer) {
    Drawn g(modulePath("Vemo.HSI"));
    const double r = 30 * kGaugePerTexture;
    const struct {
        s32 state;
        bool ahead, behind;
    } cases[] = {{1, true, false}, {2, false, true}, {0, false, false}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_HEADING, 20},
                             {TOK_NAV1_COURSE, 50},
                             {TOK_NAV1_DEVIATION, 127},
                             {TOK_NAV1_TO_FROM, double(c.state)},
                             {TOK_HEADING_BUG, 230}});
        const double a = 50 - 20 - 90;
        EXPECT_EQ(white(along(s.get(), kCx, kCy, a, r)), c.ahead) << c.state;
        EXPECT_EQ(white(along(s.get(), kCx, kCy, a + 180, r)), c.behind) << c.state;
    }
}

// The glide-slope pointer's tip sits on the dot for its value.
TEST(RenderHsi, GlideSlopePointerOnItsDots) {
    Drawn g(modulePath("Vemo.HSI"));
    for (int k = 0; k < 5; ++k) {
        const double value = -hsi::kGlideSlopeFullScale + k * hsi::kGlideSlopeFullScale / 2;
        Surface s = g.frame({{TOK_NAV1_GLIDE_SLOPE, value}});
        const int row = int(std::floor(hsi::glideSlopeDotY(k)));
        const Rgba tip = pixel(s.get(), hsi::kGlideSlopePosition.x, row);
        EXPECT_TRUE(tip.a == 255 && tip.r > 200 && tip.g > 80 && tip.g < 170 && tip.b < 80) << value << show(tip);
        for (int off : {-4, 4}) {
            const Rgba p = pixel(s.get(), hsi::kGlideSlopePosition.x, row + off + (off > 0 ? 2 : -2));
            EXPECT_FALSE(p.r > 200 && p.b < 80 && p.g < 170) << value << " off " << off << show(p);
        }
    }
}

}  // namespace
