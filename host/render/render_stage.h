// The renderer stage of the pipeline: one PanelRenderer per scale for every
// sink of a run. A sink asks for the frame of the current update at its
// scale; the stage draws it when first asked (at most once per update and
// scale, only what changed, on the renderer's retained frame) and hands it
// out with the rectangles that changed. Nothing is drawn for a scale nobody
// asks for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/render/panel_renderer.h"

namespace panelhost {

// One scale's frame of one update.
struct StageFrame {
    std::int64_t update = -1;    // the update it shows
    std::int64_t previous = -1;  // the update of this scale's frame before it; -1: none
    double scale = 1;
    // The renderer's retained image, opaque; the stage's, valid until it
    // draws this scale again.
    cairo_surface_t* image = nullptr;
    int width = 0, height = 0;
    // Where the image differs from this scale's frame of update previous:
    // the whole image for the first frame of a scale.
    std::vector<PixelBox> changed;
};

class RenderStage {
public:
    // The panel must outlive the stage. Renderers are made on first use.
    explicit RenderStage(const Panel& panel);
    ~RenderStage();
    RenderStage(const RenderStage&) = delete;
    RenderStage& operator=(const RenderStage&) = delete;

    const Panel& panel() const { return panel_; }

    // The frame of update (the pipeline's current one: the panel as it is
    // now) at scale (checked as checkScale). Asked again for the same update
    // and scale, the frame already drawn.
    const StageFrame& frame(std::int64_t update, double scale);
    // The panel as it is now at scale, every element drawn afresh by that
    // scale's renderer: the reference picture (PanelRenderer::render).
    Surface picture(double scale);
    // A sink (a stream's channel, a picture, a video) says that it uses a
    // scale, until its release. When the last use of a scale is released
    // (or a scale nobody said they use is), its renderer goes with its
    // frame, layers and art, and the freed memory is returned to the
    // system; a later frame at that scale makes it again.
    void use(double scale);
    void release(double scale);
    // How many scales have a renderer now.
    size_t renderers() const;

    // How many frames were drawn, over every scale.
    std::uint64_t draws() const { return draws_; }

private:
    struct Scale {
        std::unique_ptr<PanelRenderer> renderer;
        StageFrame frame;
    };
    Scale& at(double scale);

    const Panel& panel_;
    std::vector<std::unique_ptr<Scale>> scales_;
    std::map<double, int> users_;  // by scale: the uses not yet released
    std::uint64_t draws_ = 0;
};

}  // namespace panelhost
