// Drawing gauges with cairo: a Host's element tree as pixels, exactly as the
// module's records and the element engine's results ask, and PNG files.
// host/RENDERING.md describes every drawing rule.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "host/host.h"
#include "host/panel.h"

namespace panelhost {

struct SurfaceRelease {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

inline constexpr double kMinScale = 0.01;
inline constexpr double kMaxScale = 8.0;
inline constexpr int kMaxImageSide = 16384;

// Throws HostError unless kMinScale <= scale <= kMaxScale.
void checkScale(double scale);
// The pixels a length covers at scale: rounded, at least 1 (and at most
// INT32_MAX).
int scaledSide(double length, double scale);
// A cleared (transparent) ARGB32 image; throws HostError for a side outside
// 1..kMaxImageSide.
Surface newImage(int width, int height);
// A new cleared image of the size, with draw run on a context over it.
Surface drawImage(int width, int height, const std::function<void(cairo_t*)>& draw);
// Writes the image as PNG through a temporary file and a rename, so a failed
// run leaves no partial file (writeFileReplacing). Throws HostError naming
// the path and the reason.
void writePng(cairo_surface_t* image, const std::string& path);

// The installed font family a module's font name is drawn in, and whether
// the name itself asks for bold.
struct FontChoice {
    std::string family;
    bool bold;
};
FontChoice fontFor(const std::string& moduleFontName);

// Frees cairo's and fontconfig's caches; call once at exit after every
// Renderer is gone, so that leak checkers see a clean run.
void releaseRenderCaches();

// Draws one gauge. Create it after the host's install: it turns every bitmap
// the elements use into a cairo surface (transparency and masks applied)
// and picks the text fonts, once; drawing a frame only composites. The host
// must outlive the renderer.
class Renderer {
public:
    explicit Renderer(const Host& host);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The gauge's size: its background bitmap's.
    int width() const { return width_; }
    int height() const { return height_; }

    // Draws the current frame into cr, whose user space is the gauge's pixel
    // frame (the caller places and scales it), clipped to the gauge's box.
    // Throws HostError if cairo fails.
    void draw(cairo_t* cr) const;
    // The frame on a transparent image, at scale (checked as checkScale).
    Surface render(double scale = 1.0) const;

private:
    struct Font;
    cairo_surface_t* image(jetpanel::u32 id, bool transparent) const;
    cairo_surface_t* mask(jetpanel::u32 id) const;
    cairo_surface_t* prepareImage(jetpanel::u32 id, bool transparent) const;
    void prepareMask(jetpanel::u32 id);
    void drawNode(cairo_t* cr, size_t node, cairo_filter_t filter) const;
    void drawText(cairo_t* cr, size_t node) const;

    const Host& host_;
    int width_ = 0, height_ = 0;
    // By bitmap id and transparency. Mutable only so that an element whose
    // transparency flag changes at run time gets the other form on first use.
    mutable std::map<std::pair<jetpanel::u32, bool>, Surface> images_;
    std::map<jetpanel::u32, Surface> masks_;
    std::map<size_t, std::unique_ptr<Font>> fonts_;  // by node
};

// Draws a whole panel: the panel colour, its own gauges in file order, then
// each shown window in file order (its colour, then its gauges, clipped to
// the window). Create it after the panel is made; the panel must outlive it.
class PanelRenderer {
public:
    explicit PanelRenderer(const Panel& panel);
    ~PanelRenderer();
    PanelRenderer(const PanelRenderer&) = delete;
    PanelRenderer& operator=(const PanelRenderer&) = delete;

    const Panel& panel() const { return panel_; }
    // The frame as the panel is now, opaque, at scale (checked as checkScale).
    Surface render(double scale = 1.0) const;
    // Into an existing image of the panel's size at scale (a video's frame).
    void draw(cairo_t* cr, double scale) const;

private:
    const Panel& panel_;
    std::vector<std::unique_ptr<Renderer>> renderers_;
};

}  // namespace panelhost
