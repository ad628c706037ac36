// The retained renderer (PanelRenderer::frame: layers, changed gauges only,
// cards through their prepared masks) against the full repaint of every
// element, over the whole demo flight, at 1:1, enlarged and shrunk.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "host/pipeline/pipeline.h"
#include "host/render/card_sampler.h"
#include "host/render/render.h"
#include "tests/support.h"

using namespace panelhost;

namespace {

// The largest difference of any colour channel between two images of one
// size, and where it is.
struct Difference {
    int most = 0, x = 0, y = 0;
    long pixels = 0;  // pixels that differ at all
};

Difference compare(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    Difference d;
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    for (int y = 0; y < h; ++y) {
        const auto* ra = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(a) +
                                                                y * cairo_image_surface_get_stride(a));
        const auto* rb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b) +
                                                                y * cairo_image_surface_get_stride(b));
        for (int x = 0; x < w; ++x) {
            if (ra[x] == rb[x]) continue;
            ++d.pixels;
            for (int shift = 0; shift < 32; shift += 8) {
                const int delta = std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF));
                if (delta > d.most) d = {delta, x, y, d.pixels};
            }
        }
    }
    return d;
}

// The demo flight on our panel. Declared before the sink it plays into, so
// that the sink's renderers go before the panel they draw.
struct DemoFlight {
    Aircraft aircraft;
    ScenarioSource source{loadScenario(testing_support::sourcePath("panels/demo-flight.flight"))};
    Panel panel{loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true};
    void play(Sink& sink) {
        Pipeline pipeline(source, aircraft, panel);
        pipeline.addSink(sink);
        pipeline.run();
    }
};

// Every wanted update: the retained frame against a full repaint.
class Comparison : public Sink {
public:
    Comparison(double scale, int every) : scale_(scale), every_(every) {}
    void begin(const Panel& panel, std::optional<double>) override {
        full_ = std::make_unique<PanelRenderer>(panel);
        retained_ = std::make_unique<PanelRenderer>(panel, scale_);
    }
    bool wants(std::int64_t update) const override { return update % every_ == 0; }
    bool wantsCalls() const override { return false; }
    void frame(const Frame& f) override {
        const Surface whole = full_->render(scale_);
        const Difference d = compare(whole.get(), retained_->frame());
        ++frames;
        if (d.most > worst.most) {
            worst = d;
            worstTime = f.time;
        }
        if (d.pixels > 0) ++differing;
    }
    int frames = 0, differing = 0;
    Difference worst;
    double worstTime = 0;

private:
    double scale_;
    int every_;
    std::unique_ptr<PanelRenderer> full_, retained_;
};

// A channel may differ by this much (of 255) where a layer's or a card's
// edge is partly transparent: the same colours composited in another order
// round differently. No person sees 3 levels.
constexpr int kTolerance = 3;

TEST(RetainedRenderer, SamePictureAsTheFullRepaintThroughTheDemoFlight) {
    const struct {
        double scale;
        int every;  // compared at every n-th update
    } cases[] = {{1.0, 9}, {2.0, 90}, {0.5, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        DemoFlight flight;
        Comparison comparison(c.scale, c.every);
        flight.play(comparison);
        EXPECT_GT(comparison.frames, 20);
        EXPECT_LE(comparison.worst.most, kTolerance)
            << "at " << comparison.worstTime << " s, pixel (" << comparison.worst.x << ", " << comparison.worst.y
            << "), " << comparison.worst.pixels << " pixels differ";
        std::cout << "scale " << c.scale << ": " << comparison.frames << " frames, " << comparison.differing
                  << " with any difference, at most " << comparison.worst.most << " levels\n";
    }
}

// Frames that change nothing draw nothing, and a gauge hidden with its
// window comes back when the window is shown again.
TEST(RetainedRenderer, ChangesOnlyWhatChanged) {
    Aircraft aircraft;
    Panel panel(loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true);
    panel.update();
    PanelRenderer retained(panel), full(panel);
    cairo_surface_t* first = retained.frame();
    EXPECT_LE(compare(full.render().get(), first).most, kTolerance);
    // Paint over the frame: an unchanged panel must leave it as it is.
    unsigned char* data = cairo_image_surface_get_data(first);
    data[0] ^= 0xFF;
    cairo_surface_mark_dirty(first);
    panel.update();
    EXPECT_EQ(retained.frame(), first);
    EXPECT_EQ(cairo_image_surface_get_data(first)[0], data[0]) << "an unchanged frame was drawn again";
    data[0] ^= 0xFF;
    cairo_surface_mark_dirty(first);
    // Failed systems blank readouts and hide elements; working again, they
    // come back.
    for (bool failed : {true, false}) {
        aircraft.variables().setAllFailed(failed);
        panel.update();
        EXPECT_LE(compare(full.render().get(), retained.frame()).most, kTolerance) << "failed " << failed;
    }
    for (const PanelWindow& w : panel.layout().windows) {
        panel.toggleWindow(w.id);
        EXPECT_LE(compare(full.render().get(), retained.frame()).most, kTolerance) << "window " << w.id;
        panel.toggleWindow(w.id);
        EXPECT_LE(compare(full.render().get(), retained.frame()).most, kTolerance) << "window " << w.id;
    }
}

// The cards' own sampler (each kernel this processor runs) against cairo's
// (pixman's) drawing of the same cards, through the same retained
// renderer, over the whole demo flight at three scales.
class KernelComparison : public Sink {
public:
    KernelComparison(double scale, int every) : scale_(scale), every_(every) {}
    void begin(const Panel& panel, std::optional<double>) override {
        pixman_ = std::make_unique<PanelRenderer>(panel, scale_);
        for (cards::Kernel k : cards::kernels())
            kernels_.push_back({k, std::make_unique<PanelRenderer>(panel, scale_), {}});
    }
    bool wants(std::int64_t update) const override { return update % every_ == 0; }
    bool wantsCalls() const override { return false; }
    void frame(const Frame& f) override {
        cards::setActiveKernel(cards::Kernel::Pixman);
        cairo_surface_t* reference = pixman_->frame();
        for (auto& k : kernels_) {
            cards::setActiveKernel(k.kernel);
            const Difference d = compare(reference, k.renderer->frame());
            if (d.most > k.worst.most) {
                k.worst = d;
                k.worstTime = f.time;
            }
        }
        cards::setActiveKernel(cards::bestKernel());
        ++frames;
    }
    struct Kernel {
        cards::Kernel kernel;
        std::unique_ptr<PanelRenderer> renderer;
        Difference worst;
        double worstTime = 0;
    };
    std::vector<Kernel> kernels_;
    int frames = 0;

private:
    double scale_;
    int every_;
    std::unique_ptr<PanelRenderer> pixman_;
};

TEST(CardSampler, SameCardsAsPixmanThroughTheDemoFlight) {
    const struct {
        double scale;
        int every;
    } cases[] = {{1.0, 12}, {1.5, 36}, {2.0, 54}, {3.0, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        DemoFlight flight;
        KernelComparison comparison(c.scale, c.every);
        flight.play(comparison);
        EXPECT_GT(comparison.frames, 100);
        ASSERT_GE(comparison.kernels_.size(), 2u);
        for (const auto& k : comparison.kernels_) {
            EXPECT_LE(k.worst.most, kTolerance) << cards::kernelName(k.kernel) << " at " << k.worstTime << " s, pixel ("
                                                << k.worst.x << ", " << k.worst.y << ")";
            std::cout << "scale " << c.scale << ", " << cards::kernelName(k.kernel) << ": at most " << k.worst.most
                      << " levels from pixman\n";
        }
    }
}

}  // namespace

// A frame kept over every update of the demo flight, drawn again only where
// its pixels may change, is at every moment, pixel for pixel, a new
// renderer's first frame, which draws everything: at 1:1, enlarged and
// shrunk (at 0.9 some gauges' needles and cards go through the card
// sampler, others through cairo's averaging filter), with cards and needles
// turning by fractions of a pixel and drums rolling (a drum cairo drew in
// part came out a level or two off at a few pixels).
class KeptFrame : public Sink {
public:
    KeptFrame(double scale, int every) : scale_(scale), every_(every) {}
    void begin(const Panel& panel, std::optional<double>) override {
        kept_ = std::make_unique<PanelRenderer>(panel, scale_);
    }
    bool wantsCalls() const override { return false; }
    void frame(const Frame& f) override {
        cairo_surface_t* kept = kept_->frame();
        for (const PixelBox& r : kept_->changed()) redrawn += long(r.width()) * r.height();
        ++frames;
        if (f.update % every_ != 0) return;
        PanelRenderer fresh(f.panel, scale_);
        const Difference d = compare(fresh.frame(), kept);
        ++checks;
        if (d.pixels > worst.pixels || d.most > worst.most) {
            worst = d;
            worstTime = f.time;
        }
    }
    int frames = 0, checks = 0;
    long redrawn = 0;
    Difference worst;
    double worstTime = 0;

private:
    double scale_;
    int every_;
    std::unique_ptr<PanelRenderer> kept_;
};

TEST(RetainedRenderer, KeptFrameIsAWholeFrameThroughTheDemoFlight) {
    const struct {
        double scale;
        int every;
    } cases[] = {{1.0, 25}, {1.5, 120}, {2.0, 180}, {0.9, 120}, {0.5, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        DemoFlight flight;
        KeptFrame kept(c.scale, c.every);
        flight.play(kept);
        EXPECT_GT(kept.checks, 30);
        EXPECT_EQ(kept.worst.pixels, 0) << "at " << kept.worstTime << " s, pixel (" << kept.worst.x << ", "
                                        << kept.worst.y << "), " << kept.worst.most << " levels";
        std::cout << "scale " << c.scale << ": " << kept.frames << " frames, "
                  << kept.redrawn / std::max(1, kept.frames) << " pixels drawn again a frame\n";
    }
}
