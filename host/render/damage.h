// Damage: which device pixels a frame must draw again. A gauge's renderer
// names the pixels of each element whose picture changed (Renderer::
// takeChanges, damage.cpp); the panel's frame gathers them on a grid of
// tiles and draws again only the runs of damaged tiles.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "host/render/image.h"

namespace panelhost {

// A frame's damage on tiles of kTile x kTile device pixels.
class DamageGrid {
public:
    static constexpr int kTile = 16;
    // A grid over a frame of width x height device pixels, nothing damaged.
    DamageGrid(int width, int height);

    // Damages the tiles the box meets (within the frame); false if it has no
    // pixel within the frame.
    bool add(const PixelBox& box);
    // Boxes that must be drawn whole when drawn at all (elements cairo draws
    // through a turn): each one that meets the damage damages all its tiles,
    // until no box grows it.
    void addWhole(const std::vector<PixelBox>& whole);
    // Whether any tile is damaged.
    bool any() const { return any_; }
    // The damaged tiles as rectangles of whole device pixels: runs along each
    // row of tiles, a run grown down where the row below has the same run.
    std::vector<PixelBox> runs() const;

private:
    bool clampToFrame(PixelBox& box) const;
    void mark(const PixelBox& box);

    int width_, height_, columns_, rows_;
    std::vector<unsigned char> tiles_;
    bool any_ = false;
};

}  // namespace panelhost

namespace panelhost {

// The detail of an image for damage: the cells of kCell x kCell texels
// whose bilinear samples need not all give one colour. A sample anywhere
// else gives exactly the colour of its cell, the same as its neighbours'
// (the border of transparent texels around the image, and everything
// beyond it, included).
class Detail {
public:
    static constexpr int kCell = 4;
    explicit Detail(cairo_surface_t* image);
    // Texel boxes [x0, x1) x [y0, y1) of the cells with detail.
    const std::vector<PixelBox>& cells() const { return cells_; }

private:
    std::vector<PixelBox> cells_;
};

// Adds to damage the device pixels within boxes where an image drawn
// through the texture-to-device transform after may differ from the same
// image drawn through before: around its cells of detail at both places,
// widened by how far any of its points moved. False (nothing added) if a
// transform cannot be inverted or the image moved too far for this to pay.
bool movedDamage(const Detail& image, const cairo_matrix_t& before, const cairo_matrix_t& after,
                 const std::vector<PixelBox>& boxes, std::vector<PixelBox>& damage);

}  // namespace panelhost
