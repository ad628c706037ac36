// Pictures at scales 2 to 4 drawn from art of their own resolution: which
// set a gauge takes, that its pixels are that set's, the same picture as
// the enlarged 1x art only sharper, scale 1 exactly as before, and a module
// without the sets enlarged as before with one note.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "host/pipeline/pipeline.h"
#include "host/render/density.h"
#include "host/render/render.h"
#include "host/render/render_stage.h"
#include "tests/support.h"

using namespace panelhost;
using testing_support::allModules;
using testing_support::modulePath;

namespace {

// The dense art off for one scope.
struct OneXArt {
    OneXArt() { useDenseArt(false); }
    ~OneXArt() { useDenseArt(true); }
};

bool samePixels(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return false;
    for (int y = 0; y < h; ++y)
        if (std::memcmp(cairo_image_surface_get_data(a) + std::size_t(y) * cairo_image_surface_get_stride(a),
                        cairo_image_surface_get_data(b) + std::size_t(y) * cairo_image_surface_get_stride(b),
                        std::size_t(w) * 4) != 0)
            return false;
    return true;
}

std::uint32_t at(cairo_surface_t* s, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                  std::size_t(y) * cairo_image_surface_get_stride(s))[x];
}

// The mean difference of a channel (0 to 255) over two images of one size,
// each averaged over blocks of block x block pixels first.
double meanDifference(cairo_surface_t* a, cairo_surface_t* b, int block = 1) {
    const int w = cairo_image_surface_get_width(a) / block, h = cairo_image_surface_get_height(a) / block;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                int ma = 0, mb = 0;
                for (int ky = 0; ky < block; ++ky)
                    for (int kx = 0; kx < block; ++kx) {
                        ma += (at(a, x * block + kx, y * block + ky) >> shift) & 0xFF;
                        mb += (at(b, x * block + kx, y * block + ky) >> shift) & 0xFF;
                    }
                sum += std::abs(ma - mb) / double(block * block);
            }
    return sum / (4.0 * w * h);
}

// The mean Sobel gradient magnitude of the luma (as bench/sharpness).
double meanGradient(cairo_surface_t* s) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const auto l = [&](int x, int y) {
        const std::uint32_t p = at(s, x, y);
        return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
    };
    double sum = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const double gx = l(x + 1, y - 1) + 2 * l(x + 1, y) + l(x + 1, y + 1) - l(x - 1, y - 1) - 2 * l(x - 1, y) -
                              l(x - 1, y + 1);
            const double gy = l(x - 1, y + 1) + 2 * l(x, y + 1) + l(x + 1, y + 1) - l(x - 1, y - 1) - 2 * l(x, y - 1) -
                              l(x + 1, y - 1);
            sum += std::hypot(gx, gy) / 4;
        }
    return sum / (double(w - 2) * (h - 2));
}

TEST(DenseRender, TheSmallestSetAtOrAboveTheGaugesScale) {
    const ModuleFile module(modulePath("Vemo.OILP"));
    const struct {
        double output, device;
        int density;
    } cases[] = {
        {1, 1, 1},    {1, 1.25, 1},  // a picture at scale 1: the 1x art, whatever the zoom
        {0.5, 2, 1},  {2, 0.9, 1},   // shrunk
        {2, 2, 2},    {1.25, 1.1, 2}, {2, 2.5, 3}, {3, 3, 3},
        {3, 3.75, 4}, {4, 4, 4},      {8, 8, 4},  // beyond the largest set
    };
    for (const auto& c : cases)
        EXPECT_EQ(artDensity(module, c.output, c.device), c.density) << c.output << ", " << c.device;
    const OneXArt off;
    EXPECT_EQ(artDensity(module, 3, 3), 1);
}

// The background, where no needle or text covers it, is its set's bitmap
// pixel for pixel at the set's own scale.
TEST(DenseRender, AGaugeAtTheScaleOfASetShowsThatSetsPixels) {
    testing_support::InstalledHost host(modulePath("Vemo.OILP"));
    host.update();
    const Renderer renderer(host);
    const bool transparent = host.nodes()[0].element->imageFlags & jetpanel::kImageTransparent;
    for (int d = 2; d <= kMaxArtDensity; ++d) {
        SCOPED_TRACE(std::to_string(d) + "x");
        const std::optional<Bitmap> art = host.module().denseBitmap(0x1000, d);
        ASSERT_TRUE(art);
        const Surface picture = renderer.render(d);
        cairo_surface_flush(picture.get());
        // The top-left corner with its screw: 24 x 24 pixels of the 1x art.
        int differing = 0;
        for (int y = 0; y < 24 * d; ++y)
            for (int x = 0; x < 24 * d; ++x) {
                const std::uint32_t rgb = art->at(x, y) & 0xFFFFFF;
                const std::uint32_t expected = transparent && rgb == 0 ? 0 : 0xFF000000u | rgb;
                differing += at(picture.get(), x, y) != expected;
            }
        EXPECT_EQ(differing, 0);
    }
}

// Every module at 2x, 3x and 4x: the picture of its 1x art enlarged, in the
// same place, and sharper.
TEST(DenseRender, EveryGaugeIsTheSamePictureOnlySharper) {
    double denseSum = 0, enlargedSum = 0;
    for (const auto& m : allModules()) {
        testing_support::InstalledHost host(modulePath(m.name));
        host.update();
        const Renderer renderer(host);
        for (double scale : {2.0, 3.0, 4.0}) {
            SCOPED_TRACE(m.name + " at " + std::to_string(scale));
            const Surface dense = renderer.render(scale);
            Surface enlarged;
            {
                const OneXArt off;
                enlarged = renderer.render(scale);
            }
            // Compared at the 1x grid's pixels: the edges of the same
            // shapes, sharp or soft, average to about the same colours
            // there (a small gauge's bevels, a pixel or two wide at 1x,
            // differ the most: the pushbuttons by about 7 levels).
            EXPECT_LT(meanDifference(dense.get(), enlarged.get(), int(scale)), 8.0);
            const double g = meanGradient(dense.get()), e = meanGradient(enlarged.get());
            EXPECT_GE(g, e * 0.999);
            denseSum += g;
            enlargedSum += e;
        }
    }
    EXPECT_GT(denseSum, enlargedSum * 1.1);
}

struct Flight {
    Flight() : panel(loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR) {
        ScenarioSource source(loadScenario(testing_support::sourcePath("panels/demo-flight.flight")));
        Pipeline pipeline(source, aircraft, panel);
        pipeline.run(163);
    }
    Aircraft aircraft;
    Panel panel;
};

// Scale 1 never touches the sets: the same bytes with them and without, in
// the whole repaint and in the retained frame.
TEST(DenseRender, ScaleOneIsTheSame) {
    Flight f;
    PanelRenderer withSets(f.panel, 1), without(f.panel, 1);
    const Surface whole = withSets.render(1);
    cairo_surface_t* frame = withSets.frame();
    const OneXArt off;
    EXPECT_TRUE(samePixels(whole.get(), without.render(1).get()));
    EXPECT_TRUE(samePixels(frame, without.frame()));
}

// The largest difference of any channel between two images of one size.
int mostDifferent(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int most = 0;
    for (int y = 0; y < cairo_image_surface_get_height(a); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(a); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                most =
                    std::max(most, std::abs(int((at(a, x, y) >> shift) & 0xFF) - int((at(b, x, y) >> shift) & 0xFF)));
    return most;
}

// The retained frame at scales 3 and 4 (the 3x and 4x sets, shrunk a
// little for gauges zoomed below 1) against the whole repaint through the
// flight, as retained_render_test.cpp does at 2: at most 4 levels
// apart (its 3, plus one: the denser art's edges, sampled a little off
// 1:1, round another level apart where the layers are composited).
class RetainedAgainstWhole : public Sink {
public:
    explicit RetainedAgainstWhole(double scale) : scale_(scale) {}
    void begin(const Panel& panel, std::optional<double>) override {
        retained_ = std::make_unique<PanelRenderer>(panel, scale_);
        whole_ = std::make_unique<PanelRenderer>(panel, scale_);
    }
    bool wants(std::int64_t update) const override { return update % 1000 == 0; }
    bool wantsCalls() const override { return false; }
    void frame(const Frame&) override {
        most = std::max(most, mostDifferent(retained_->frame(), whole_->render(scale_).get()));
        ++frames;
    }
    int frames = 0, most = 0;

private:
    double scale_;
    std::unique_ptr<PanelRenderer> retained_, whole_;
};

TEST(DenseRender, TheRetainedFrameAtScalesThreeAndFourIsTheWholeRepaint) {
    for (double scale : {3.0, 4.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Aircraft aircraft;
        Panel panel(loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR);
        ScenarioSource source(loadScenario(testing_support::sourcePath("panels/demo-flight.flight")));
        RetainedAgainstWhole comparison(scale);
        Pipeline pipeline(source, aircraft, panel);
        pipeline.addSink(comparison);
        pipeline.run();
        EXPECT_GE(comparison.frames, 6);
        EXPECT_LE(comparison.most, 4);
        std::cout << "scale " << scale << ": " << comparison.frames << " frames, at most " << comparison.most
                  << " levels\n";
    }
}

// What the live page and the pictures get at scale 2 (the render stage)
// is drawn from the dense art.
TEST(DenseRender, TheStageAtScaleTwoDrawsTheDenseArt) {
    Flight f;
    RenderStage stage(f.panel);
    const StageFrame& frame = stage.frame(0, 2);
    const Surface dense = PanelRenderer(f.panel, 2).render(2);
    EXPECT_LT(meanDifference(frame.image, dense.get()), 0.05);
    const OneXArt off;
    const Surface enlarged = PanelRenderer(f.panel, 2).render(2);
    EXPECT_FALSE(samePixels(dense.get(), enlarged.get()));
    EXPECT_GT(meanGradient(dense.get()), meanGradient(enlarged.get()));
}

// A module that carries only its 1x art (a module of another make) is
// drawn from it enlarged, exactly as before, and the run says so once.
TEST(DenseRender, AModuleWithoutTheSetsIsEnlargedWithOneNote) {
    const std::string dir = testing_support::tempPath("one-x-modules");
    std::filesystem::create_directories(dir);
    for (const char* m : {"Vemo.OILP", "Vemo.OILT"}) {
        const std::string command = JETPANEL_OBJCOPY
                                    " --remove-section=.jetpanel.res2x --remove-section=.jetpanel.res3x "
                                    "--remove-section=.jetpanel.res4x '" +
                                    modulePath(m) + "' '" + dir + "/" + m + ".so'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    {
        testing_support::InstalledHost stripped(dir + "/Vemo.OILP.so");
        testing_support::InstalledHost original(modulePath("Vemo.OILP"));
        stripped.update();
        original.update();
        const Surface fallback = Renderer(stripped).render(3);
        const OneXArt off;
        EXPECT_TRUE(samePixels(fallback.get(), Renderer(original).render(3).get()));
    }
    const std::string out = dir + "/oil.png";
    const auto run = testing_support::panelhost("render --panel " + testing_support::sourcePath("panels/oil.ini") +
                                                " --modules " + dir + " --scale 2 -o " + out);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string note = "carries no art above 1x";
    const size_t first = run.err.find(note);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note, first + 1), std::string::npos) << run.err;
    // At scale 1 nothing needs them, and nothing is said.
    const auto plain = testing_support::panelhost("render --panel " + testing_support::sourcePath("panels/oil.ini") +
                                                  " --modules " + dir + " -o " + out);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
