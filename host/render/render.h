// Drawing gauges with cairo: a Host's element tree as pixels, exactly as the
// module's records and the element engine's results ask, and PNG files.
// host/RENDERING.md describes every drawing rule.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/host.h"
#include "host/panel/panel.h"

namespace panelhost {

namespace cards {
class Texture;
}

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

    // The retained form of draw, for a context whose device transform is a
    // scale and a translation and stays the same from frame to frame (a
    // panel's frame): runs of elements that change seldom (statics, icons,
    // each text) are drawn once into images at the device's pixels and
    // composited; needles, sliders, drums and cards are drawn straight
    // into the frame. A run is drawn again only when what it shows changes.
    void drawRetained(cairo_t* cr);
    // Takes what the gauge shows now (every element's state, texts, hidden
    // flags and highlights); true if it differs from the last take.
    bool takeChanges();
    // A rectangle of device pixels [x0, x1) x [y0, y1).
    struct PixelBox {
        int x0, y0, x1, y1;
    };
    // As takeChanges, and adds to damage the device pixels (for the device
    // transform ctm, a scale and a translation) of every element whose
    // picture changed: where it was at the last take and where it is now.
    bool takeChanges(const cairo_matrix_t& ctm, std::vector<PixelBox>& damage);
    // The device pixels of each element cairo draws through a turn (every
    // needle; the cards when the card sampler does not draw them), each as
    // one box: drawn again, such an element must be drawn whole.
    void wholeExtents(const cairo_matrix_t& ctm, std::vector<PixelBox>& out);

private:
    struct Font;
    struct Layer;
    void appendKey(size_t node, std::vector<std::uint64_t>& key) const;
    void drawLayer(Layer& layer, const cairo_matrix_t& ctm) const;
    // The layer OVER cr's image inside its clip, opaque pixels copied;
    // false if cr is not an image clipped to whole pixels.
    bool compositeLayer(cairo_t* cr, const Layer& layer) const;
    struct SpriteCache;
    void drawSprite(cairo_t* cr, size_t node, const cairo_matrix_t& ctm);
    void drawNeedle(cairo_t* cr, size_t node, const cairo_matrix_t& ctm);
    // A texture through device (texture to device pixels) and mask, where
    // the texture's ink reaches: by the card sampler if it can, else cairo.
    void drawTurned(cairo_t* cr, cairo_surface_t* texture, const cairo_matrix_t& device, const SpriteCache& mask,
                    cairo_filter_t filter);
    // Whether the card sampler draws the cards and needles at ctm.
    bool sampledTurns(const cairo_matrix_t& ctm) const;
    // The card through host/render/card_sampler.h into cr's image, inside
    // its clip; false if cr is not an image clipped to whole pixels.
    bool sampleCard(cairo_t* cr, cairo_surface_t* texture, const cairo_matrix_t& device, const SpriteCache& cache);
    // Boxes that hold every pixel of an image that is not fully
    // transparent (a few per tile of the image), found once per image.
    struct InkBox {
        int x0, y0, x1, y1;
    };
    const std::vector<InkBox>& inkBoxes(cairo_surface_t* image);
    // The device pixels node draws on now (none when it is not drawn).
    void extents(size_t node, const cairo_matrix_t& ctm, std::vector<PixelBox>& out);
    cairo_surface_t* image(jetpanel::u32 id, bool transparent) const;
    cairo_surface_t* mask(jetpanel::u32 id) const;
    cairo_surface_t* prepareImage(jetpanel::u32 id, bool transparent) const;
    void prepareMask(jetpanel::u32 id);
    // Whether a node is drawn: neither hidden by its flag nor by a failure.
    bool drawn(size_t node) const;
    void drawNode(cairo_t* cr, size_t node, cairo_filter_t filter) const;
    void drawText(cairo_t* cr, size_t node) const;

    const Host& host_;
    int width_ = 0, height_ = 0;
    // By bitmap id and transparency. Mutable only so that an element whose
    // transparency flag changes at run time gets the other form on first use.
    mutable std::map<std::pair<jetpanel::u32, bool>, Surface> images_;
    std::map<jetpanel::u32, Surface> masks_;
    std::map<size_t, std::unique_ptr<Font>> fonts_;  // by node

    // The retained form's state: the picture key of every node (its slice
    // of key_ starts at keyStart_[node]), the key at the last take, the
    // layers and the device transform they were drawn for.
    std::vector<std::uint64_t> key_, lastKey_;
    std::vector<size_t> keyStart_, lastKeyStart_;
    // Every node's device pixels at the last take, for takeChanges(ctm, ...).
    std::vector<std::vector<PixelBox>> extents_;
    std::optional<cairo_matrix_t> extentsCtm_;
    std::vector<Layer> layers_;
    std::optional<cairo_matrix_t> layerCtm_;
    std::map<size_t, std::unique_ptr<SpriteCache>> sprites_;  // by node
    std::unique_ptr<SpriteCache> boxMask_;                    // the gauge's box, for needles
    std::map<cairo_surface_t*, std::vector<InkBox>> inks_;
    std::map<cairo_surface_t*, std::unique_ptr<cards::Texture>> textures_;  // cards' textures
};

// A rectangle of an image's pixels.
struct PixelRect {
    int x, y, width, height;
};

// Draws a whole panel: the panel colour, its own gauges in file order, then
// each shown window in file order (its colour, then its gauges, clipped to
// the window). Create it after the panel is made; the panel must outlive it.
// A panel's or window's background picture, BMP (uncompressed, 8, 24 or 32
// bits a pixel) or PNG, opaque. Throws HostError "PATH: why".
Surface loadBackground(const std::string& path);
// The same, decoded once for every user in the process while any holds it
// (the renderers of several scales share one copy of a file's pixels).
Surface sharedBackground(const std::string& path);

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
    // until the next call. Same pixels as render(scale) (host/RENDERING.md
    // says where and by how much they may differ).
    cairo_surface_t* frame();
    // The pixels the last frame() drew again: the whole frame the first
    // time and after a window was shown or hidden, else the boxes of the
    // gauges whose picture changed; none when nothing changed.
    const std::vector<PixelRect>& changed() const { return changed_; }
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
    std::vector<PixelRect> changed_;
};

}  // namespace panelhost
