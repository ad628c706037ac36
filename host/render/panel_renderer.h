// Drawing a whole panel: its colour and pictures, its gauges and its shown
// windows, whole or as a retained frame drawn again only where it changed.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/panel/panel.h"
#include "host/render/gauge_renderer.h"
#include "host/render/image.h"

namespace panelhost {

// Draws a whole panel: the panel colour, its own gauges in file order, then
// each shown window in file order (its colour, then its gauges, clipped to
// the window). Create it after the panel is made; the panel must outlive it.
class PanelRenderer {
public:
    // scale: the scale frame() draws at (checked as checkScale).
    explicit PanelRenderer(const Panel& panel, double scale = 1.0);
    ~PanelRenderer();
    PanelRenderer(const PanelRenderer&) = delete;
    PanelRenderer& operator=(const PanelRenderer&) = delete;

    const Panel& panel() const { return panel_; }
    // The frame as the panel is now, opaque, at scale (checked as checkScale).
    Surface render(double scale = 1.0) const;
    // Into an existing image of the panel's size at scale (a video's frame):
    // every element drawn afresh.
    void draw(cairo_t* cr, double scale) const;

    // The frame as the panel is now at the renderer's scale, opaque, kept
    // between calls and brought up to date: only the gauges whose picture
    // changed are drawn again. The image stays the renderer's and is valid
    // until the next call. Same pixels as render(scale) (docs/rendering.md
    // says where and by how much they may differ).
    cairo_surface_t* frame();
    // The pixels the last frame() drew again: the whole frame the first
    // time and after a window was shown or hidden, else the runs of tiles
    // where some element's pixels may have changed; none when nothing
    // changed.
    const std::vector<PixelBox>& changed() const { return changed_; }
    double scale() const { return scale_; }

private:
    void drawPanel(cairo_t* cr, double scale, bool retained, const std::vector<bool>* drawn) const;

    const Panel& panel_;
    double scale_;
    std::vector<bool> windowsShown_;  // at the last frame
    std::vector<std::unique_ptr<Renderer>> renderers_;
    Surface frame_;
    Surface background_;                                  // the panel's picture, if it names one
    std::map<std::uint32_t, Surface> windowBackgrounds_;  // by window id
    std::vector<PixelBox> changed_;
};

}  // namespace panelhost
