// Drawing one gauge with cairo: a LoadedGauge's element tree as pixels, exactly as
// the module's records and the element engine's results ask, whole
// (gauge_renderer.cpp) or retained between frames (retained.cpp) with the
// device pixels each change covers (damage.cpp). docs/rendering.md
// describes every drawing rule.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "host/core/loaded_gauge.h"
#include "host/render/fonts.h"
#include "host/render/image.h"

namespace panelhost {

namespace cards {
class Texture;
struct FixedTransform;
}  // namespace cards
class Detail;

// The transform the card sampler samples a texture through for device
// (texture to device pixels), with a mask covering mask, into an image of
// width x height; none when nothing of it is seen.
std::optional<cards::FixedTransform> samplerTransform(cairo_surface_t* texture, const cairo_matrix_t& device,
                                                      const PixelBox& mask, int width, int height);

// Draws one gauge. Create it after the host's install: it picks the text
// fonts, and the first draw at a density turns every bitmap the elements
// use into a cairo surface of that density's art (transparency and masks
// applied), once; drawing a frame only composites. The host must outlive
// the renderer.
class Renderer {
public:
    explicit Renderer(const LoadedGauge& host);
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
    // As takeChanges, and adds to damage the device pixels (for the device
    // transform ctm, a scale and a translation, into a frame of the size)
    // where the picture may have changed: where an element's bitmap has
    // detail, at its last place and now, when it only moved (nothing when
    // it moved less than the card sampler shows); else every pixel it
    // covered and covers.
    bool takeChanges(const cairo_matrix_t& ctm, int frameWidth, int frameHeight, std::vector<PixelBox>& damage);
    // The device pixels of each element cairo draws through a turn (every
    // needle; the cards when the card sampler does not draw them), each as
    // one box: drawn again, such an element must be drawn whole.
    void wholeExtents(const cairo_matrix_t& ctm, std::vector<PixelBox>& out);

    // The scale of the picture the gauge is drawn into (a panel's, at any
    // zoom of the gauge), which with the device transform picks the art's
    // density (artDensity, host/render/density.h). 0, the default: the
    // device transform's scale, as for a gauge drawn alone.
    void setOutputScale(double scale) const { outputScale_ = scale; }

private:
    // A run of elements drawn once into an image at the device's pixels and
    // composited until what they show changes: nodes [first, end).
    struct Layer {
        size_t first, end;
        std::vector<std::uint64_t> key;  // the nodes' keys when drawn
        Surface image;                   // none: nothing of the run is visible
        int x = 0, y = 0;                // the image's device pixel
        bool drawn = false;
    };
    // retained.cpp: the frame kept between draws.
    void makeLayers();
    // Once a layer is drawn from art above 1x, the images of its statics
    // whose bitmaps nothing else shows are let go (the layer holds their
    // pixels; they are made again if it must be drawn again).
    void releaseLayered(const Layer& layer);
    void appendKey(size_t node, std::vector<std::uint64_t>& key) const;
    void drawLayer(Layer& layer, const cairo_matrix_t& ctm) const;
    // The layer OVER cr's image inside clip_, opaque pixels copied; false
    // without clip_.
    bool compositeLayer(cairo_t* cr, const Layer& layer) const;
    // cr's clip as rectangles of whole device pixels of an ARGB32 image,
    // if it is one; none else.
    static std::optional<std::vector<PixelBox>> wholePixelClip(cairo_t* cr);

    // gauge_renderer.cpp: the elements drawn.
    void drawSprite(cairo_t* cr, size_t node, const cairo_matrix_t& ctm);
    void drawNeedle(cairo_t* cr, size_t node, const cairo_matrix_t& ctm);
    // A texture through device (the texture's 1x pixels to device pixels,
    // whatever its density) and mask, where the texture's ink reaches: by
    // the card sampler if it can, else cairo.
    void drawTurned(cairo_t* cr, cairo_surface_t* texture, const cairo_matrix_t& device, const DeviceMask& mask,
                    cairo_filter_t filter);
    // Whether the card sampler draws the cards and needles at ctm.
    bool sampledTurns(const cairo_matrix_t& ctm) const;
    // The card through host/render/card_sampler.h into target (an ARGB32
    // image), inside rects (device pixels, disjoint), device taking the
    // texture's own pixels to device pixels.
    void sampleCard(cairo_surface_t* target, cairo_surface_t* texture, const cairo_matrix_t& device,
                    const DeviceMask& mask, const std::vector<PixelBox>& rects);
    // The image's ink boxes (inkBoxes), found once per image.
    const std::vector<PixelBox>& inkOf(cairo_surface_t* image);
    cairo_surface_t* image(jetpanel::u32 id, bool transparent) const;
    cairo_surface_t* mask(jetpanel::u32 id) const;
    cairo_surface_t* prepareImage(jetpanel::u32 id, bool transparent) const;
    // Whether a node is drawn: neither hidden by its flag nor by a failure.
    bool drawn(size_t node) const;
    void drawNode(cairo_t* cr, size_t node, cairo_filter_t filter) const;

    // damage.cpp: the device pixels node draws on now (none when it is not
    // drawn).
    void extents(size_t node, const cairo_matrix_t& ctm, std::vector<PixelBox>& out);
    // The bitmap-to-device placement of a node whose damage follows the
    // pixels it changes (needles and cards the card sampler draws,
    // sliders, drums; not shrunk), else none.
    std::optional<cairo_matrix_t> placement(size_t node, const cairo_matrix_t& ctm);
    // Whether the card sampler draws node the same through both placements.
    bool sameSamples(size_t node, const cairo_matrix_t& ctm, const cairo_matrix_t& before, const cairo_matrix_t& after,
                     int frameWidth, int frameHeight);
    const Detail& detailOf(cairo_surface_t* image);

    // Picks the art's density for a draw at ctm (density_); the first time
    // a density is picked, makes every image and mask the elements use at
    // it. The filter for that density.
    void useDensityFor(const cairo_matrix_t& ctm) const;
    void prepareImages() const;
    cairo_filter_t filterAt(const cairo_matrix_t& ctm) const;

    const LoadedGauge& host_;
    int width_ = 0, height_ = 0;
    // The density of the art the current draw takes, and the scale of its
    // picture (setOutputScale).
    mutable int density_ = 1;
    // The most a card shrinks its texture (its texture scale; at least 1).
    double shrink_ = 1;
    mutable double outputScale_ = 0;
    mutable std::set<int> prepared_;       // the densities prepareImages made
    std::set<jetpanel::u32> layeredOnly_;  // bitmaps that only statics show (makeLayers)
    // By bitmap id, transparency and density. Mutable so that a density is
    // made when a draw first needs it, and an element whose transparency
    // flag changes at run time gets the other form on first use.
    mutable std::map<std::tuple<jetpanel::u32, bool, int>, Surface> images_;
    mutable std::map<std::pair<jetpanel::u32, int>, Surface> masks_;  // by bitmap id and density
    std::map<size_t, std::unique_ptr<Font>> fonts_;                   // by node

    // The retained form's state: the picture key of every node (its slice
    // of key_ starts at keyStart_[node]), the key at the last take, the
    // layers and the device transform they were drawn for.
    std::vector<std::uint64_t> key_, lastKey_;
    std::vector<size_t> keyStart_, lastKeyStart_;
    // Every node's device pixels at the last take, for takeChanges(ctm, ...).
    std::vector<std::vector<PixelBox>> extents_;
    std::optional<cairo_matrix_t> extentsCtm_;
    // Every node's placement at the last take, where it has one.
    std::vector<std::optional<cairo_matrix_t>> placements_;
    std::map<cairo_surface_t*, std::unique_ptr<Detail>> details_;
    std::vector<Layer> layers_;
    std::optional<cairo_matrix_t> layerCtm_;
    // While drawRetained draws: the frame's clip, taken once for the gauge,
    // that layers and the card sampler draw into; none where cairo must.
    std::optional<std::vector<PixelBox>> clip_;
    std::map<size_t, std::unique_ptr<DeviceMask>> sprites_;  // cards' masks, by node
    std::unique_ptr<DeviceMask> boxMask_;                    // the gauge's box, for needles
    std::map<cairo_surface_t*, std::vector<PixelBox>> inks_;
    std::map<cairo_surface_t*, std::unique_ptr<cards::Texture>> textures_;  // cards' textures
};

}  // namespace panelhost
