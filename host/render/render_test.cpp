// What panelhost draws, probed at the pixels that matter: needles on their
// marks, transparency, icon states, the drum in its window, the slider, the
// sprite's turn, the readout's colours, panels and the render command.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include "framework/catalogue.h"
#include "framework/needle.h"
#include "gauges/engine/oil/geometry.h"
#include "host/panel/panel.h"
#include "host/render/placement.h"
#include "host/render/render.h"
#include "tests/drawing.h"
#include "tests/fixtures/elements.h"
#include "tests/support.h"

using namespace panelhost;
using namespace jetpanel;
using namespace testing_support;
using testing_support::fixturePath;
using testing_support::modulePath;

namespace {

// Fontconfig and cairo keep caches for the life of the process.
class ReleaseCaches : public ::testing::Environment {
    // gtest calls an environment's TearDown after the last test has finished, by which time each
    // fixture and its surfaces are gone.
    void TearDown() override { releaseRenderCaches(); }
};
// The variable exists for its initialiser: the environment is registered during static
// initialisation, before the tests start. gtest takes ownership of the object, so nothing here
// deletes it.
const auto* const kReleaseCaches = ::testing::AddGlobalTestEnvironment(new ReleaseCaches);

// Sets a record field for one scope; the module's records outlive the test.
template <class T>
class Scoped {
public:
    // The old value is copied into saved_ by the initialiser list, before the body overwrites the
    // field. The field is held by reference and must outlive this object.
    Scoped(T& field, T value) : field_(field), saved_(field) { field_ = value; }
    // A destructor restores the field even when a failed ASSERT returns from the test early.
    // Several Scoped objects in one test are undone in reverse order.
    ~Scoped() { field_ = saved_; }

private:
    T& field_;
    T saved_;
};

// ---- the all-kinds fixture ----

constexpr size_t kRoot = 0, kReadout = 3, kHidden = 8;
// The colour of the fixture's background face. Probes expect it wherever no other element covers
// the face, so it also serves as the sign that nothing was drawn there.
constexpr Rgba kGrey{90, 90, 90, 255};

// Each test gets a new Drawn, but changes to the module's records would carry over to the next
// test, so they go through Scoped.
class RenderFixture : public ::testing::Test {
protected:
    RenderFixture() : g(fixturePath("elements")) {}
    Drawn g;
};

TEST_F(RenderFixture, TransparentBlackHasNoAlpha) {
    for (double scale : {1.0, 2.0}) {
        Surface s = g.frame({}, 0, scale);
        // Probe points are given in unscaled gauge pixels: at scale 2 the point (115, 4) reads the
        // image pixel (230, 8).
        auto at = [&](int x, int y) { return pixel(s.get(), int(x * scale), int(y * scale)); };
        EXPECT_EQ(at(115, 4).a, 0) << scale;  // the background's cut-out corner
        EXPECT_EQ(at(119, 0).a, 0) << scale;
        // Eleven rows below the first probe, in the same column, the face is opaque, so the
        // transparency belongs to the corner and not to the whole edge.
        EXPECT_TRUE(near(at(115, 15), 90, 90, 90)) << scale << show(at(115, 15));
    }
}

TEST_F(RenderFixture, IconShowsItsStateClampedIntoRange) {
    const struct {
        double state;
        u32 rgb;
    } cases[] = {{0, 0xFF0000}, {1, 0x00FF00}, {2, 0x0000FF}, {-1, 0xFF0000}, {3, 0x0000FF}, {1e6, 0x0000FF}};
    // States below the first show the first bitmap and states above the last show the last: -1
    // gives red like 0, while 3 and 1e6 give blue like 2.
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_NAV_SOURCE, c.state}});
        const Rgba p = pixel(s.get(), 10, 10);
        // The expected colour is split into bytes from 0xRRGGBB: 0x00FF00 becomes 0, 255, 0.
        EXPECT_TRUE(near(p, c.rgb >> 16, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF)) << c.state << show(p);
    }
}

TEST_F(RenderFixture, HiddenElementIsNotDrawn) {
    Surface hidden = g.frame({});
    // With its own flags the element leaves its place untouched, so the face shows through at
    // (114, 94).
    EXPECT_TRUE(near(pixel(hidden.get(), 114, 94), kGrey.r, kGrey.g, kGrey.b)) << show(pixel(hidden.get(), 114, 94));
    // The next frame picks up the new flags from the record without loading the module again, and
    // the same pixel turns orange. The change lasts to the end of the test, so the lamp is still
    // shown in the third frame.
    Scoped<u32> shown(g.record<ElementHeader>(kHidden).imageFlags, 0x3);
    Surface drawn = g.frame({});
    EXPECT_TRUE(near(pixel(drawn.get(), 114, 94), 255, 128, 0)) << show(pixel(drawn.get(), 114, 94));
    // A hidden parent still has its children drawn: without the background
    // the lamp and the icon remain.
    Scoped<u32> noFace(g.record<ElementHeader>(kRoot).imageFlags, 0x40000001);
    Surface bare = g.frame({{TOK_NAV_SOURCE, 0}});
    // This point is opaque grey while the background is drawn; alpha 0 shows that the face really
    // is gone before the children are probed.
    EXPECT_EQ(pixel(bare.get(), 115, 15).a, 0);
    EXPECT_TRUE(near(pixel(bare.get(), 114, 94), 255, 128, 0)) << show(pixel(bare.get(), 114, 94));
    EXPECT_TRUE(near(pixel(bare.get(), 10, 10), 255, 0, 0)) << show(pixel(bare.get(), 10, 10));
}

// The strip's ten 11-row bands are grey 20 + 20 k; the 10-row window at
// (100, 4) moves over 0..100.
TEST_F(RenderFixture, DrumShowsTheBandForTheValueClampedToItsEnds) {
    // Each value keeps the whole window inside one band, so one grey fits all ten rows. For 44.5
    // the window starts at strip row 44 or 45, however the half is rounded, and ends at 53 or 54,
    // within band 4 (rows 44 to 54). NaN counts as the low end and infinity as the high one.
    const struct {
        double value;
        int band;
    } cases[] = {{0.5, 0}, {44.5, 4}, {99.5, 9}, {0, 0}, {100, 9}, {-50, 0}, {1000, 9}, {kNaN, 0}, {kInf, 9}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_ALTITUDE, c.value}});
        // Band 4 gives 20 + 20 * 4 = 100. The bands next to the face's grey of 90 are 80 and 100,
        // so no band has the face's own colour.
        const int grey = 20 + 20 * c.band;
        // The rows run from the window's first to its last, so a strip one row out of place at a
        // band's edge shows up here.
        for (int y = 4; y < 14; ++y)
            for (int x : {100, 104, 109})
                EXPECT_TRUE(near(pixel(s.get(), x, y), grey, grey, grey))
                    << c.value << " at " << x << "," << y << show(pixel(s.get(), x, y));
        // Outside the window the strip is not seen.
        EXPECT_TRUE(near(pixel(s.get(), 104, 14), kGrey.r, kGrey.g, kGrey.b)) << c.value;
        EXPECT_TRUE(near(pixel(s.get(), 99, 8), kGrey.r, kGrey.g, kGrey.b)) << c.value;
    }
}

// The 6 x 6 slider at (4, 60) moves down by twice the glide slope.
TEST_F(RenderFixture, SliderMovesByResultTimesScale) {
    // The expected top row is 60 + 2 * value: 5 gives 70 and -3 gives 54. NaN leaves the slider at
    // its rest position.
    const struct {
        double value;
        int top;
    } cases[] = {{0, 60}, {5, 70}, {-3, 54}, {kNaN, 60}};
    for (const auto& c : cases) {
        Surface s = g.frame({{TOK_NAV1_GLIDE_SLOPE, c.value}});
        // Two opposite corners in yellow and the face just above and below fix both place and
        // height: for value 5 the slider fills rows 70 to 75, and rows 69 and 76 are grey.
        EXPECT_TRUE(near(pixel(s.get(), 4, c.top), 255, 255, 0)) << c.value;
        EXPECT_TRUE(near(pixel(s.get(), 9, c.top + 5), 255, 255, 0)) << c.value;
        EXPECT_TRUE(near(pixel(s.get(), 6, c.top - 1), kGrey.r, kGrey.g, kGrey.b)) << c.value;
        EXPECT_TRUE(near(pixel(s.get(), 6, c.top + 6), kGrey.r, kGrey.g, kGrey.b)) << c.value;
    }
}

// The card's texture is red left of its centre column line, blue right of
// it. Its x axis shifts it 7 texture pixels along its own x; heading h turns
// it h degrees clockwise (scale -1, positive counter-clockwise) about the
// offset (60, 50), the texture's centre pinned there. So at every angle the
// boundary runs through (60, 50) + 7 u, u the turned x axis, square to u.
TEST_F(RenderFixture, SpriteTurnsAboutItsOffsetWithoutWobble) {
    for (double heading : {0.0, 30.0, 90.0, 135.0, 200.0, -45.0}) {
        Surface s = g.frame({{TOK_HEADING, heading}});
        // Image y grows downwards, so (cos a, sin a) turns clockwise on the screen as the heading
        // grows: heading 90 gives u = (0, 1), pointing down.
        const double a = heading * M_PI / 180, ux = std::cos(a), uy = std::sin(a);
        // (fx, fy) is the point of the red and blue boundary nearest the offset: (67, 50) at
        // heading 0 and (60, 57) at heading 90.
        const double fx = 60 + 7 * ux, fy = 50 + 7 * uy;
        for (double along : {-6.0, 0.0, 6.0})
            for (double side : {-2.0, 2.0}) {
                // The probe goes side pixels along u, across the boundary, and along pixels on the
                // line square to it. At heading 90, side 2 and along 6 give (60 - 6, 57 + 2) =
                // (54, 59). Two pixels of distance keep the probes off the blended edge.
                const double x = fx + side * ux - along * uy, y = fy + side * uy + along * ux;
                const Rgba p = pixel(s.get(), int(std::floor(x)), int(std::floor(y)));
                const bool red = side < 0;
                EXPECT_TRUE(near(p, red ? 255 : 0, 0, red ? 0 : 255, 8))
                    << "heading " << heading << " at " << x << "," << y << show(p);
            }
    }
    // The 30 x 30 clip at (45, 35) bounds the texture: at heading 0 it spans
    // x 51..83 (red up to 67), y 34..66.
    Surface s = g.frame({{TOK_HEADING, 0}});
    // The clip covers columns 45 to 74 and rows 35 to 64. Columns 74 and 75 both lie within the
    // texture's span, so the change from blue to grey between them can come from the clip alone;
    // rows 35 and 34 show the same at the top.
    EXPECT_TRUE(near(pixel(s.get(), 74, 45), 0, 0, 255));
    EXPECT_TRUE(near(pixel(s.get(), 75, 45), kGrey.r, kGrey.g, kGrey.b)) << show(pixel(s.get(), 75, 45));
    EXPECT_TRUE(near(pixel(s.get(), 60, 35), 255, 0, 0));
    EXPECT_TRUE(near(pixel(s.get(), 60, 34), kGrey.r, kGrey.g, kGrey.b)) << show(pixel(s.get(), 60, 34));
}

// The extent of the text's pixels in image coordinates, by colour. The starting values mean that
// none was found: a last of -1 is below any column, and a first of 1000 is beyond any column
// scanned.
struct Ink {
    int highlightFirst = 1000, highlightLast = -1, foregroundFirst = 1000, foregroundLast = -1;
    int top = 1000, bottom = -1;
};

// The readout box is (30, 70) 60 x 20: background dark red, text red, the
// highlight yellow (the only colour with green in it).
Ink readInk(cairo_surface_t* s) {
    Ink ink;
    for (int y = 70; y < 90; ++y)
        for (int x = 30; x < 90; ++x) {
            const Rgba p = pixel(s, x, y);
            // Green has to be tested first: yellow has as much red as the plain text and would
            // otherwise be counted as foreground.
            if (p.g > 60) {
                ink.highlightFirst = std::min(ink.highlightFirst, x);
                ink.highlightLast = std::max(ink.highlightLast, x);
            } else if (p.r > 150) {
                // The red bound of 150 lies well above the background's 0x40 (64), so faint
                // blended edges of the red text are left out of its extent.
                ink.foregroundFirst = std::min(ink.foregroundFirst, x);
                ink.foregroundLast = std::max(ink.foregroundLast, x);
            } else {
                // Background pixels skip the row update below, so top and bottom span the text and
                // not the box.
                continue;
            }
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

TEST_F(RenderFixture, ReadoutDrawsTheSelectedRangeInTheHighlightColour) {
    // Ids 4 and 5 name the two ranges of the text; 0 and 9 name none and must leave the whole text
    // in its plain colour.
    for (std::int32_t selection : {0, 4, 5, 9}) {
        Surface s = g.frame({{TOK_COM_FREQUENCY, 0x2345}}, selection);
        // The ranges below count on five characters, so the text is checked before its pixels are.
        ASSERT_EQ(g.host.text(kReadout), "12345");
        // The four corners and a point on the top row stay background: the box is filled right to
        // its edges and the text keeps clear of these points.
        for (auto [x, y] : {std::pair{30, 70}, {89, 70}, {30, 89}, {89, 89}, {60, 70}})
            EXPECT_TRUE(near(pixel(s.get(), x, y), 0x40, 0, 0)) << selection << " at " << x << "," << y;
        const Ink ink = readInk(s.get());
        SCOPED_TRACE(selection);
        // Without this check an empty readout would pass the default case, which looks only for
        // missing highlight.
        ASSERT_GE(ink.foregroundLast, 0);
        switch (selection) {
            case 4:  // characters 0-2
                // The strict comparison allows no shared column: the last yellow column ends
                // before the first red one begins.
                EXPECT_LT(ink.highlightLast, ink.foregroundFirst);
                EXPECT_GE(ink.highlightFirst, 30);
                break;
            case 5:  // characters 3-4
                EXPECT_LT(ink.foregroundLast, ink.highlightFirst);
                EXPECT_LT(ink.highlightLast, 90);
                break;
            default:  // no range has this id
                EXPECT_EQ(ink.highlightLast, -1);
        }
        // Centred in the box's height; too wide for the height, the text is
        // shrunk to the box's width, its last digit at the right edge.
        EXPECT_NEAR((ink.top + ink.bottom + 1) / 2.0, 80.0, 1.5);
        // The last digit may be in either colour, highlighted for selection 5 and plain otherwise,
        // so the larger of the two extents is taken. The box's last column is 89.
        EXPECT_GE(std::max(ink.foregroundLast, ink.highlightLast), 86);
        EXPECT_LT(ink.bottom - ink.top + 1, 20);
    }
}

TEST_F(RenderFixture, ReadoutColoursAreReadAtDrawTime) {
    // Record colours keep red in the lowest byte: 0x400000 is drawn as blue 0x40, which the probe
    // at (31, 71) confirms.
    Scoped<u32> fg(g.record<StringElement>(kReadout).foreground, 0x00FF00);  // green
    Scoped<u32> bg(g.record<StringElement>(kReadout).background, 0x400000);  // dark blue
    Surface s = g.frame({{TOK_COM_FREQUENCY, 0x2345}});
    EXPECT_TRUE(near(pixel(s.get(), 31, 71), 0, 0, 0x40));
    int green = 0;
    for (int y = 70; y < 90; ++y)
        for (int x = 30; x < 90; ++x) green += pixel(s.get(), x, y).g > 200;
    EXPECT_GT(green, 30);
}

// A root away from (0, 0) moves the background only; the other elements
// keep the background bitmap's frame.
TEST_F(RenderFixture, RootPositionShiftsTheBackgroundOnly) {
    // Shifted by 9, image column 115 shows the bitmap's column 106, which is face, and column 119
    // shows column 110, still in the cut-out corner. Column 4 lies left of the shifted bitmap and
    // stays transparent.
    Scoped<Point> moved(g.record<ElementHeader>(kRoot).position, Point{9, 0});
    Surface s = g.frame({{TOK_NAV_SOURCE, 0}});
    EXPECT_EQ(pixel(s.get(), 4, 50).a, 0);
    EXPECT_TRUE(near(pixel(s.get(), 115, 4), kGrey.r, kGrey.g, kGrey.b));
    EXPECT_EQ(pixel(s.get(), 119, 4).a, 0);
    EXPECT_TRUE(near(pixel(s.get(), 10, 10), 255, 0, 0));  // the icon at (4, 4)
}

// The rule that lets a shrunk gauge's textures go through the card
// sampler holds only while cairo's averaging filter is bilinear there:
// pinned against cairo itself, a noisy texture drawn both ways at scales
// (per axis, card-like shrinks included) and turns either side of the
// bound.
TEST(Render, AveragingFilterIsBilinearWhereTheRuleSays) {
    const Surface texture{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 48)};
    auto* texels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(texture.get()));
    // The unsigned product wraps, which is well defined, and scatters neighbouring texels over
    // unrelated colours, so a filter that averages more of them gives a different picture. With
    // alpha 0xFF any colour is valid premultiplied data. The loop runs straight through because 48
    // four-byte pixels leave no padding in a row.
    for (int i = 0; i < 48 * 48; ++i) texels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8 & 0xFFFFFF);
    // cairo has to be told that the pixels were written behind its back before it draws from the
    // surface.
    cairo_surface_mark_dirty(texture.get());
    // The filter is the one thing that differs between two pictures made with the same matrix.
    const auto drawn = [&](const cairo_matrix_t& m, cairo_filter_t filter) {
        return drawImage(96, 96, [&](cairo_t* cr) {
            cairo_set_matrix(cr, &m);
            cairo_set_source_surface(cr, texture.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), filter);
            cairo_paint(cr);
        });
    };
    const struct {
        double sx, sy, turn, shrink;
    } cases[] = {{0.99, 0.99, 0, 1},     {0.92, 0.92, 0.4, 1},   {0.78, 0.78, 1.1, 1},  {0.76, 0.76, 2.0, 1},
                 {0.74, 0.74, 0, 1},     {0.6, 0.6, 0.3, 1},     {0.9, 0.7, 0, 1},      {0.7, 0.95, 0.8, 1},
                 {0.95, 0.95, 0.5, 1.2}, {0.95, 0.95, 0.5, 1.3}, {1.0, 1.0, 0.2, 1.62}, {2.0, 2.0, 0.2, 1.62}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + " x " + std::to_string(c.sy) + ", turn " + std::to_string(c.turn) +
                     ", shrink " + std::to_string(c.shrink));
        cairo_matrix_t gauge;
        cairo_matrix_init_translate(&gauge, 48.3, 47.6);
        cairo_matrix_scale(&gauge, c.sx, c.sy);
        // From here to the end of the loop body this matrix hides the surface of the same name;
        // the lambda above still draws from the surface.
        cairo_matrix_t texture;  // the card's turn and shrink, then the gauge's
        cairo_matrix_init_rotate(&texture, c.turn);
        cairo_matrix_scale(&texture, 1 / c.shrink, 1 / c.shrink);
        // cairo puts each new step in front of the earlier ones, so a texel is first moved by this
        // offset to bring the texture's middle near the origin, then shrunk, then turned.
        cairo_matrix_translate(&texture, -24.2, -23.9);
        cairo_matrix_t m;
        // The first operand is applied first: texture to gauge, then gauge to image.
        cairo_matrix_multiply(&m, &texture, &gauge);
        const Surface good = drawn(m, CAIRO_FILTER_GOOD), bilinear = drawn(m, CAIRO_FILTER_BILINEAR);
        const bool same = std::memcmp(cairo_image_surface_get_data(good.get()),
                                      cairo_image_surface_get_data(bilinear.get()), 96 * 96 * 4) == 0;
        // The rule may say no where cairo agrees (its bound is for any
        // turn), never yes where cairo does not.
        if (averagesAsBilinear(gauge, 1, c.shrink)) {
            EXPECT_TRUE(same);
        }
        // The image pixels that one texel spans along the tighter axis. A scale of 0.95 with
        // shrink 1.2 gives 0.79, above the bound; with shrink 1.3 it gives 0.73, below it.
        const double least = std::min(c.sx, c.sy) / c.shrink;
        if (c.sx == c.sy) {
            // With equal scales the turn makes no difference, so the rule has to answer exactly:
            // yes at 0.76, no at 0.74.
            EXPECT_EQ(averagesAsBilinear(gauge, 1, c.shrink), least > 0.751);
        }
        // (A turn between two unequal scales can keep both axes above it.)
        if (least < 0.74 && (c.sx == c.sy || c.turn == 0)) {
            EXPECT_FALSE(same) << "cairo averages a box there";
        }
    }
    cairo_matrix_t dense;
    cairo_matrix_init_scale(&dense, 1.8, 1.8);
    // The second argument is how many texels the art has per gauge pixel: 1.8 / 2 = 0.9 is above
    // the bound, while 1.8 / 4 = 0.45 in the next check is below it.
    EXPECT_TRUE(averagesAsBilinear(dense, 2, 1));  // 2x art at 0.9 of its size
    EXPECT_FALSE(averagesAsBilinear(dense, 4, 1));
    cairo_matrix_t flat;
    cairo_matrix_init_scale(&flat, 0, 1);
    // A gauge squeezed to no width has a smallest scale of 0, so the answer is no.
    EXPECT_FALSE(averagesAsBilinear(flat, 1, 1));
}

TEST(Render, RefusesAGaugeThatIsNotInstalled) {
    LoadedGauge host(fixturePath("elements"));
    // The module is loaded but its gauge was not installed, and the constructor must throw. The
    // braces matter: Renderer(host) as a statement would declare a new variable called host.
    EXPECT_THROW(Renderer{host}, HostError);
}

// ---- panels ----

// A path in the temporary folder, named after the running test and process,
// so that tests running side by side never share one.
std::string tempPath(const std::string& name) {
    // current_test_info() is null outside a running test, so this may be called from a test's body
    // but not from a static initialiser.
    return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(::getpid()) + "_" + name;
}

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = tempPath(name);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before its path is handed on. An existing file is truncated, so loops can reuse one
    // name.
    std::ofstream(path) << text;
    return path;
}

std::string fixtureSection(const std::string& extra = "") {
    return "[gauge]\nmodule = elements\nname = fixture elements\nposition = 10, 20\n" + extra;
}

// A panel file's gauges after one update, and their renderer.
struct LoadedPanel {
    explicit LoadedPanel(const std::string& file, const std::string& modules = "")
        : panel(loadPanel(file), aircraft, modules) {
        // Values flow from the aircraft into the gauges, so the aircraft is updated before the
        // panel, and both before anything is drawn.
        aircraft.update();
        panel.update();
        renderer = std::make_unique<PanelRenderer>(panel);
    }
    Surface render(double scale = 1.0) const { return renderer->render(scale); }
    size_t size() const { return panel.size(); }
    // The order of these members matters: the panel is built with the aircraft and the renderer
    // with the panel, so each is constructed after what it uses and destroyed before it.
    Aircraft aircraft;
    Panel panel;
    std::unique_ptr<PanelRenderer> renderer;
};

TEST(Panel, DrawsScaledGaugesOverThePanelColour) {
    const std::string file = writeFile("fixture.ini",
                                       "[panel]  # a fixture at twice its size\n"
                                       "size = 300, 260\n"
                                       "colour = 0x102030\n"
                                       "modules = " JETPANEL_FIXTURE_DIR "\n" +
                                           fixtureSection("width = 240\nset = TOK_NAV_SOURCE=1\n"));
    LoadedPanel panel(file);
    for (double scale : {1.0, 0.5}) {
        Surface s = panel.render(scale);
        ASSERT_EQ(cairo_image_surface_get_width(s.get()), int(300 * scale));
        // Points are in unscaled panel pixels. The fixture is 120 wide and drawn 240 wide at (10,
        // 20), so its point (115, 4) lands at (240, 28), and at scale 0.5 is read from (120, 14).
        auto at = [&](int x, int y) { return pixel(s.get(), int(x * scale), int(y * scale)); };
        EXPECT_TRUE(near(at(5, 5), 0x10, 0x20, 0x30)) << scale;
        // The cut-out corner lets the panel's colour through. The file's colour has red in its
        // highest byte: 0x102030 is 0x10, 0x20, 0x30.
        EXPECT_TRUE(near(at(10 + 2 * 115, 20 + 2 * 4), 0x10, 0x20, 0x30)) << scale << show(at(240, 28));
        EXPECT_TRUE(near(at(10 + 2 * 10, 20 + 2 * 10), 0, 255, 0)) << scale;  // icon state 1
        EXPECT_TRUE(near(at(10 + 2 * 60, 20 + 2 * 97), 90, 90, 90)) << scale;
    }
}

TEST(Panel, OilPanelShowsBothNeedlesOnTheirValues) {
    LoadedPanel panel(testing_support::sourcePath("panels/oil.ini"), JETPANEL_MODULE_DIR);
    Surface s = panel.render();
    ASSERT_EQ(panel.size(), 2u);
    const struct {
        const oil::Dial& dial;
        int x, y;
        oil::Point towards;
    } gauges[] = {{oil::kPressure, 10, 12, oil::kPressure.calibration[1].point},
                  {oil::kTemperature, 206, 10, oil::kTemperature.calibration[1].point}};
    for (const auto& g : gauges) {
        // The angle from the pivot to the calibration point, turned from degrees into radians.
        const double a = jetpanel::direction(g.dial.pivot, g.towards) * std::numbers::pi / 180;
        // The probe is 45 pixels out from the pivot along that angle. The 0.5 starts it at the
        // middle of the pivot's pixel, and floor turns the place into a pixel index.
        const Rgba p = pixel(s.get(), g.x + int(std::floor(g.dial.pivot.x + 0.5 + 45 * std::cos(a))),
                             g.y + int(std::floor(g.dial.pivot.y + 0.5 + 45 * std::sin(a))));
        // All three channels must be bright, so a saturated colour under the probe does not pass
        // for the needle.
        EXPECT_GT(std::min({p.r, p.g, p.b}), 200) << g.dial.gaugeName << show(p);
    }
}

TEST(Panel, FileFaultsNameTheFileAndLine) {
    const std::string head = "[panel]\nsize = 300, 200\nmodules = " JETPANEL_FIXTURE_DIR "\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {"[panel]\nsize = 10, 10\ncolr = 0x000000\n", "line 3: unknown key 'colr'"},
        {"[panel]\nsize 10, 10\n", "line 2: missing '=' in 'size 10, 10'"},
        {"size = 10, 10\n", "line 1: key 'size' outside a section"},
        {"[panel]\nsize = 10, x\n", "line 2: bad number 'x' for size"},
        {"[panel]\nsize = 10\n", "line 2: size needs two numbers separated by a comma"},
        {"[panel]\nsize = 0, 10\n", "line 2: size 0 is out of range (1 to 8192)"},
        {"[panel]\nsize = 10, 10\ncolour = 303438\n", "line 3: bad colour '303438'"},
        {"[panel]\nsize = 10, 10\ncolour = 0x 303438\n", "line 3: bad colour '0x 303438'"},
        {"[panel]\nsize = 10, 10\ncolour = 0x+30343\n", "line 3: bad colour '0x+30343'"},
        {"[panel]\nsize = 10, 10\ncolour = 0x1000000\n", "line 3: bad colour '0x1000000'"},
        {"[panel]\nsize = 10, 10\n[\x01\xFF]\n", "line 3: unknown section '[\\x01\\xFF]'"},
        {"[panel]\nsize = 10, 10\n" + std::string(5000, 'k') + "\n", "line 3: missing '=' in 'kkkk"},
        {"[panels]\n", "line 1: unknown section '[panels]'"},
        {"[panel]\n", "line 1: [panel] has no size"},
        {"# nothing\n", "no [panel] section"},
        {head + "[panel]\n", "line 4: a second [panel] section (the first is on line 1)"},
        {head + "[gauge]\nmodule = ../elements\n", "line 5: module '../elements' is not a plain file name"},
        {head + "[gauge]\nmodule = sub/elements\n", "line 5: module 'sub/elements' is not a plain file name"},
        {head + "[gauge]\nmodule = elements\nposition = 0, 0\n", "line 4: [gauge] has no name"},
        {head + fixtureSection("position = 1, 1\n"), "line 8: 'position' given twice (first on line 7)"},
        {head + fixtureSection("set = TOK_NOPE=1\n"), "line 8: unknown token 'TOK_NOPE'"},
        {head + fixtureSection("set = TOK_ALTITUDE\n"), "line 8: 'TOK_ALTITUDE' is not TOKEN=VALUE"},
        {head + fixtureSection("width = 0\n"), "line 8: width 0 is out of range (1 to 8192)"},
    };
    for (const auto& c : cases) {
        const std::string file = writeFile("faulty.ini", c.text);
        try {
            loadPanel(file);
            ADD_FAILURE() << "no fault for: " << c.text;
        } catch (const HostError& e) {
            // rfind with position 0 can match just at the start, so this compares a prefix. The
            // message may go on after the listed part: for the line of 5000 letters the first four
            // are enough.
            EXPECT_EQ(std::string(e.what()).rfind(file + ": " + c.message, 0), 0u) << e.what();
        }
    }
}

TEST(Panel, ReadsAFileWithAByteOrderMark) {
    // The three bytes before the bracket are the UTF-8 byte order mark; unless they are skipped,
    // the first line does not begin with '['.
    const PanelLayout layout = loadPanel(writeFile("bom.ini", "\xEF\xBB\xBF[panel]\nsize = 10, 20\n"));
    EXPECT_EQ(layout.width, 10);
    EXPECT_EQ(layout.height, 20);
}

// Two names of one module file load one library, whose records are one
// gauge: the second name is refused as the first one is.
TEST(Panel, RefusesAModuleFileUnderASecondName) {
    const std::filesystem::path folder = tempPath("links");
    // Leftovers are removed first, because creating a link fails if its name is already taken.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The links are made to a copy in the same folder, since a hard link cannot cross to another
    // file system.
    std::filesystem::copy_file(fixturePath("elements"), folder / "first.so");
    std::filesystem::create_hard_link(folder / "first.so", folder / "hard.so");
    // A relative link target is looked up from the link's own folder, so the bare file name is
    // right here.
    std::filesystem::create_symlink("first.so", folder / "soft.so");
    for (const char* second : {"hard", "soft"}) {
        const std::string file = writeFile("twice.ini", "[panel]\nsize = 300, 200\nmodules = " + folder.string() +
                                                            "\n[gauge]\nmodule = first\nname = fixture elements\n"
                                                            "position = 0, 0\n[gauge]\nmodule = " +
                                                            second + "\nname = fixture elements\nposition = 0, 0\n");
        try {
            Aircraft aircraft;
            Panel panel(loadPanel(file), aircraft);
            // Reached when nothing was thrown; without it a panel that accepted both names would
            // pass unnoticed.
            ADD_FAILURE() << second << " was loaded twice";
        } catch (const HostError& e) {
            EXPECT_EQ(std::string(e.what()),
                      file + ": line 9: module '" + second + "' is already on this panel (line 5)");
        }
    }
}

TEST(Panel, LoadFaultsNameTheLine) {
    // These files read without fault; what is wrong with them appears when the Panel is built and
    // its modules are loaded. As before, the head has three lines.
    const std::string head = "[panel]\nsize = 300, 200\nmodules = " JETPANEL_FIXTURE_DIR "\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "[gauge]\nmodule = nowhere\nname = x\nposition = 0, 0\n", "line 5: module 'nowhere' not found"},
        {head + "[gauge]\nmodule = elements\nname = vemo.oilp\nposition = 0, 0\n",
         "line 6: module 'elements' holds gauge 'fixture elements', not 'vemo.oilp'"},
        {head + fixtureSection() + fixtureSection(), "line 9: module 'elements' is already on this panel (line 5)"},
        {head + "[gauge]\nmodule = not_a_module\nname = x\nposition = 0, 0\n", "line 5: "},
    };
    for (const auto& c : cases) {
        const std::string file = writeFile("faulty.ini", c.text);
        try {
            Aircraft aircraft;
            Panel panel(loadPanel(file), aircraft);
            ADD_FAILURE() << "no fault for: " << c.text;
        } catch (const HostError& e) {
            // Again a prefix: for not_a_module the file and line are pinned and the reason is left
            // open.
            EXPECT_EQ(std::string(e.what()).rfind(file + ": " + c.message, 0), 0u) << e.what();
        }
    }
}

// ---- the render command ----

// The size asked for, not a clamped one, is the size a refusal names.
TEST(RenderCli, NamesTheImageSizeAskedFor) {
    // The panel's own size is within the 8192 allowed in a file; it is the scale that takes it
    // past the image limit, with 8192 * 8 = 65536 and 4000 * 8 = 32000.
    const std::string file = writeFile("huge.ini", "[panel]\nsize = 8192, 4000\n");
    const auto r = testing_support::panelhost("render --panel " + file + " --scale 8 -o " + tempPath("huge.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "panelhost: an image of 65536 x 32000 pixels is out of range (1 to 16384 on a side)\n");
}

Surface readPng(const std::string& path) {
    Surface s(cairo_image_surface_create_from_png(path.c_str()));
    // cairo returns a surface in an error state, not null, when the file cannot be read. EXPECT
    // does not stop the caller, so a test that goes on to read pixels has to check the status
    // itself.
    EXPECT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS) << path;
    return s;
}

TEST(RenderCli, WritesThePngAtTheScale) {
    const std::string out = tempPath("render.png");
    // With any earlier picture removed, a readable file afterwards must come from this run.
    std::filesystem::remove(out);
    const auto r =
        testing_support::panelhost("render " + fixturePath("elements") + " --set TOK_NAV_SOURCE=2 --scale 2 -o " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    Surface s = readPng(out);
    ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    // The fixture is 120 x 100, so scale 2 gives 240 x 200. The probes below are (115, 4) in the
    // cut-out corner and (10, 10) on the icon, now at (231, 9) and (20, 20).
    EXPECT_EQ(cairo_image_surface_get_width(s.get()), 240);
    EXPECT_EQ(cairo_image_surface_get_height(s.get()), 200);
    EXPECT_EQ(pixel(s.get(), 231, 9).a, 0);
    EXPECT_TRUE(near(pixel(s.get(), 20, 20), 0, 0, 255));
    std::filesystem::remove(out);
}

TEST(RenderCli, DrawsAPanelFile) {
    const std::string out = tempPath("render.png");
    const auto r = testing_support::panelhost("render --panel " + testing_support::sourcePath("panels/oil.ini") +
                                              " --modules " JETPANEL_MODULE_DIR " --scale 0.5 -o " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    Surface s = readPng(out);
    EXPECT_EQ(cairo_image_surface_get_width(s.get()), 198);
    EXPECT_EQ(cairo_image_surface_get_height(s.get()), 100);
    std::filesystem::remove(out);
}

// The output goes through a temporary file of panelhost's own beside the
// target, renamed over the target: a symbolic link is written through, a
// file or folder of the user's with any name panelhost might pick is left
// alone, and a fault names its reason.
TEST(RenderCli, WritesThroughLinksAndLeavesOtherFilesAlone) {
    namespace fs = std::filesystem;
    const fs::path folder = tempPath("out");
    fs::remove_all(folder);
    fs::create_directories(folder / "real");
    // The target does not exist yet, so the link points at nothing until the run creates the
    // picture through it.
    fs::create_symlink("real/picture.png", folder / "link.png");
    std::ofstream(folder / "link.png.part") << "the user's own file";
    std::ofstream(folder / "real" / "picture.png.part") << "the user's own file";
    const std::string gauge = fixturePath("elements");
    const auto r = testing_support::panelhost("render " + gauge + " -o " + (folder / "link.png").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Renaming the temporary file over the link's own name would replace the link with a plain
    // file.
    EXPECT_TRUE(fs::is_symlink(folder / "link.png"));
    readPng((folder / "real" / "picture.png").string());
    for (const fs::path& part : {folder / "link.png.part", folder / "real" / "picture.png.part"}) {
        std::ifstream in(part);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "the user's own file") << part;
    }
    // The three entries are link.png, link.png.part and real; the two in real are picture.png and
    // its .part neighbour. Any temporary file left behind would raise a count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 2);

    // A failed run keeps a folder named like a temporary file.
    fs::create_directories(folder / "kept.png.part");
    // The unknown token makes the run fail, and tidying up after the failure must not touch the
    // folder with the .part name.
    const auto failed =
        testing_support::panelhost("render " + gauge + " --set TOK_NOPE=1 -o " + (folder / "kept.png").string());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(fs::is_directory(folder / "kept.png.part"));

    const struct {
        std::string out, reason;
    } faults[] = {
        {(folder / "missing" / "x.png").string(), "No such file or directory"},
        {(folder / "real").string(), "not a regular file but a directory"},
    };
    for (const auto& f : faults) {
        const auto e = testing_support::panelhost("render " + gauge + " -o " + f.out);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, "panelhost: cannot write " + f.out + ": " + f.reason + "\n");
    }
    // Permission bits do not hold back root, so the refusal can be tested just as an ordinary
    // user.
    if (::geteuid() != 0) {
        fs::create_directories(folder / "locked");
        // Without the write permission the folder can be entered and listed, but no file can be
        // created in it.
        fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const std::string out = (folder / "locked" / "x.png").string();
        const auto e = testing_support::panelhost("render " + gauge + " -o " + out);
        EXPECT_EQ(e.err, "panelhost: cannot write " + out + ": Permission denied\n");
        // The owner's rights are given back so that the folder does not stay locked after the
        // test.
        fs::permissions(folder / "locked", fs::perms::owner_all);
    }
    // The run told to write to the folder real itself has left nothing inside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 2);
}

TEST(RenderCli, RefusesBadArgumentsWithoutWriting) {
    const std::string out = tempPath("render.png");
    const std::string gauge = fixturePath("elements");
    // The inner quotes are for the shell: the program gets an empty argument and one with a
    // leading space, as the expected messages show. The first scale case pins the whole sentence,
    // the others just the value it quotes.
    const struct {
        std::string args, message;
    } cases[] = {
        {gauge + " --scale 0", "the scale must be from 0.01 to 8, not '0'"},
        {gauge + " --scale 0.001", "not '0.001'"},
        {gauge + " --scale 9", "not '9'"},
        {gauge + " --scale nan", "not 'nan'"},
        {gauge + " --scale ''", "not ''"},
        {gauge + " --scale ' 2'", "not ' 2'"},
        {gauge + " --set TOK_NOPE=1", "--set TOK_NOPE=1: unknown token 'TOK_NOPE'"},
        {gauge + " --set TOK_COM_FREQUENCY=1.5", "--set TOK_COM_FREQUENCY=1.5: "},
        {fixturePath("nowhere"), fixturePath("nowhere")},
        {"--panel " + ::testing::TempDir() + "no_such.ini",
         "no_such.ini: cannot open the file: No such file or directory"},
    };
    for (const auto& c : cases) {
        // Removed before each case, so the check for the file at the end speaks of this run alone.
        std::filesystem::remove(out);
        const auto r = testing_support::panelhost("render " + c.args + " -o " + out);
        EXPECT_EQ(r.status, 1) << c.args << r.err;
        // The message is looked for anywhere in the error output, since several cases give no more
        // than a part from its middle or end.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
}

}  // namespace
