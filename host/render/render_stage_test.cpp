// The render stage: one renderer per scale for every sink of a run, each
// frame drawn at most once per update and scale, handed out with the
// rectangles that changed since that scale's frame before.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/pipeline/pipeline.h"
#include "host/render/render_stage.h"
#include "tests/support.h"

using namespace panelhost;

namespace {

// An image's pixels, row by row.
std::vector<std::uint32_t> pixelsOf(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<std::uint32_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * w], cairo_image_surface_get_data(image) + size_t(y) * stride, size_t(w) * 4);
    return out;
}

// A picture kept only from the changed rectangles, as a browser keeps the
// live server's stream: it must stay the stage's picture, pixel for pixel.
class Mirror : public Sink {
public:
    Mirror(RenderStage& stage, double scale, int every) : stage_(stage), scale_(scale), every_(every) {}
    bool wants(std::int64_t update) const override { return update % every_ == 0; }
    bool wantsCalls() const override { return false; }
    void frame(const Frame& f) override {
        const StageFrame& s = stage_.frame(f.update, scale_);
        ASSERT_EQ(s.update, f.update);
        ASSERT_EQ(s.previous, last_);  // rectangles since this sink's frame before
        last_ = f.update;
        image = s.image;
        const std::vector<std::uint32_t> now = pixelsOf(s.image);
        if (kept.empty()) kept.assign(now.size(), 0);
        width = s.width;
        long area = 0;
        for (const PixelBox& r : s.changed) {
            ASSERT_GE(r.x0, 0);
            ASSERT_GE(r.y0, 0);
            ASSERT_LE(r.x1, s.width);
            ASSERT_LE(r.y1, s.height);
            area += long(r.width()) * r.height();
            for (int y = r.y0; y < r.y1; ++y)
                std::memcpy(&kept[size_t(y) * s.width + r.x0], &now[size_t(y) * s.width + r.x0], size_t(r.width()) * 4);
        }
        if (f.update > 0 && area < long(now.size())) ++partial;
        if (kept != now) ++wrong;
        ++frames;
        // Now and then: the whole frame against a new renderer's first frame,
        // which draws every gauge.
        if (f.update % (every_ * 40) == 0) {
            PanelRenderer fresh(f.panel, scale_);
            if (pixelsOf(fresh.frame()) != kept) ++unlikeFresh;
            ++freshChecks;
        }
    }
    std::vector<std::uint32_t> kept;
    int width = 0, frames = 0, wrong = 0, partial = 0, unlikeFresh = 0, freshChecks = 0;
    cairo_surface_t* image = nullptr;

private:
    RenderStage& stage_;
    double scale_;
    int every_;
    std::int64_t last_ = -1;
};

TEST(RenderStage, DrawsOncePerUpdateAndScaleWithTheRectanglesThatChanged) {
    Aircraft aircraft;
    ScenarioSource source(loadScenario(testing_support::sourcePath("panels/demo-flight.flight")));
    Panel panel(loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true);
    RenderStage stage(panel);
    // Two sinks at scale 1 every update, one at half size every 10th; none
    // at any other scale.
    Mirror a(stage, 1.0, 1), b(stage, 1.0, 1), half(stage, 0.5, 10);
    Pipeline pipeline(source, aircraft, panel);
    pipeline.addSink(a);
    pipeline.addSink(b);
    pipeline.addSink(half);
    const double seconds = 12;
    ASSERT_EQ(pipeline.run(seconds), Pipeline::Outcome::Finished);
    const int updates = int(seconds * kUpdatesPerSecond) + 1;
    EXPECT_EQ(a.frames, updates);
    EXPECT_EQ(half.frames, (updates + 9) / 10);
    EXPECT_EQ(stage.draws(), std::uint64_t(updates + half.frames));
    EXPECT_EQ(a.image, b.image);  // the same frame for both
    EXPECT_EQ(a.kept, b.kept);
    for (const Mirror* m : {&a, &half}) {
        EXPECT_EQ(m->wrong, 0) << "a pixel changed outside the changed rectangles";
        EXPECT_GT(m->partial, 0) << "only changed rectangles, not whole frames";
        EXPECT_GT(m->freshChecks, 0);
        EXPECT_EQ(m->unlikeFresh, 0) << "the kept frame differs from a whole repaint";
    }
}

TEST(RenderStage, AWindowShownOrHiddenChangesTheWholeFrame) {
    Aircraft aircraft;
    Panel panel(loadPanel(testing_support::sourcePath("panels/jetpanel.ini")), aircraft, JETPANEL_MODULE_DIR, {}, true);
    ASSERT_FALSE(panel.layout().windows.empty());
    panel.update();
    RenderStage stage(panel);
    const StageFrame& first = stage.frame(0, 2.0);
    EXPECT_EQ(first.previous, -1);
    ASSERT_EQ(first.changed.size(), 1u);
    EXPECT_EQ(first.changed[0].width(), first.width);
    EXPECT_EQ(first.width, cairo_image_surface_get_width(first.image));
    // Asked again in the same update: the same frame, not drawn again.
    EXPECT_EQ(&stage.frame(0, 2.0), &first);
    EXPECT_EQ(stage.draws(), 1u);
    // Nothing changed: nothing to send.
    const StageFrame& same = stage.frame(1, 2.0);
    EXPECT_EQ(same.previous, 0);
    EXPECT_TRUE(same.changed.empty());
    panel.toggleWindow(panel.layout().windows[0].id);
    const StageFrame& toggled = stage.frame(2, 2.0);
    ASSERT_EQ(toggled.changed.size(), 1u);
    EXPECT_EQ(toggled.changed[0].width(), toggled.width);
    EXPECT_EQ(toggled.changed[0].height(), toggled.height);
    // A released scale starts again with a whole frame.
    stage.release(2.0);
    EXPECT_EQ(stage.frame(3, 2.0).previous, -1);
    EXPECT_EQ(stage.draws(), 4u);
    EXPECT_THROW(stage.frame(3, 100.0), HostError);
}

}  // namespace
