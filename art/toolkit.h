// The bitmap toolkit of jetpanel-art: a supersampled cairo canvas with the
// drawing helpers of a round aircraft instrument, the scale mapping that
// matches how the host turns a needle, and the 8-bit palettised bitmap with
// its encodings (DIB, .bmp file, resource container, PNG preview). One file
// per section below: scale.cpp, canvas.cpp, parts.cpp (drawing helpers and
// square-cased instruments), palette.cpp, encoding.cpp, shapes.cpp.
//
// Drawing happens in bitmap pixel units: (x, y) is the top-left corner of
// pixel (x, y), so the centre of pixel (px, py) is (px + 0.5, py + 0.5).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "framework/needle.h"
#include "framework/records.h"

namespace art {

using jetpanel::Point;
using jetpanel::Size;
using jetpanel::u32;

inline constexpr double kPi = std::numbers::pi;
constexpr double radians(double degrees) { return degrees * kPi / 180.0; }

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(Rgb, Rgb) = default;
};

constexpr Rgb hex(u32 rgb) { return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)}; }

// The two reserved palette entries of every bitmap.
inline constexpr std::uint8_t kTransparentIndex = 0;  // pure black: not drawn by the host
inline constexpr std::uint8_t kMaskIndex = 1;         // RGB(1, 1, 1): a window in the mask
inline constexpr Rgb kTransparentColour{0, 0, 0};
inline constexpr Rgb kMaskColour{1, 1, 1};

// ---------------------------------------------------------------------------
// Scale mapping

using ScalePoint = jetpanel::CalibrationPoint;

// A needle scale bound to its pivot, for drawing marks along it.
class Scale {
public:
    template <class P>
    Scale(Point pivot, const P* points, int count) : pivot_(pivot) {
        for (int i = 0; i < count; ++i) points_.push_back({points[i].point, points[i].value});
    }

    // The needle angle for value, by the rule the host turns needles by.
    double angle(double value) const { return jetpanel::needleAngle(pivot_, points_.data(), points_.size(), value); }
    // The centre of the pivot pixel, in drawing units.
    double cx() const { return pivot_.x + 0.5; }
    double cy() const { return pivot_.y + 0.5; }
    // The point at radius r along the needle for value.
    double x(double value, double r) const;
    double y(double value, double r) const;

private:
    Point pivot_;
    std::vector<ScalePoint> points_;
};

// ---------------------------------------------------------------------------
// Canvas

// Per-pixel overrides of the palette rule.
enum class Reserve : std::uint8_t { None = 0, Transparent = 1, Mask = 2 };

// A canvas resolved to bitmap size: premultiplied RGBA in [0, 1], top row
// first, and the reservations.
struct Pixels {
    int width = 0, height = 0;
    std::vector<float> rgba;        // 4 per pixel
    std::vector<Reserve> reserved;  // 1 per pixel
};

// The art's density: bitmap pixels per unit of the geometry. Every bitmap is
// designed in units of its 1x size (sizes, pivots and boxes in geometry.h);
// at density d a canvas of that size resolves to d times as many pixels per
// side, drawn by the same code at the same places. 1 unless set.
inline constexpr int kDensities[] = {1, 2, 3, 4};
void setDensity(int density);
int density();

// A transparent ARGB32 surface, supersample times the bitmap size (times the
// density), whose context is scaled so that drawing happens in 1x bitmap
// pixels.
class Canvas {
public:
    Canvas(int width, int height, int supersample = 4);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    cairo_t* cr() const { return cr_; }

    // Reserves the pixels that the path built by makePath covers by at least
    // half (makePath gets a context in 1x bitmap pixels).
    void reserve(Reserve kind, const std::function<void(cairo_t*)>& makePath);

    // Box-filters the surface down to bitmap size (the 1x size times the
    // density).
    Pixels resolve() const;

private:
    int width_, height_, supersample_, density_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
    std::vector<Reserve> reserved_;
};

// ---------------------------------------------------------------------------
// Drawing helpers

struct Font {
    double size;  // pixels, em height
    const char* family = "DejaVu Sans Condensed";
    bool bold = true;
};

void setColour(cairo_t* cr, Rgb c, double alpha = 1.0);

// Frees cairo's and fontconfig's caches; call once at exit, after all drawing,
// so that leak checkers see a clean run.
void releaseCaches();

// A round bezel from radius outer in to radius inner: a raised metal lip lit
// from the upper left, then the sunken wall down to the face.
void bezel(cairo_t* cr, double cx, double cy, double outer, double inner);

// A slotted mounting screw with its countersink.
void screw(cairo_t* cr, double x, double y, double radius, double slotDegrees);

// A flat dial face.
void face(cairo_t* cr, double cx, double cy, double radius, Rgb colour);

// A shaded disc at the centre of the dial.
void hub(cairo_t* cr, double cx, double cy, double radius, Rgb colour);

struct Ticks {
    double from, to, step;
    double inner, outer;  // radii
    double width;
    Rgb colour;
    double skipEvery = 0;  // leave out values on multiples of this (drawn by a longer set)
};

void ticks(cairo_t* cr, const Scale& scale, const Ticks& t);

// A radial line across the scale at value, shifted sideways by offset pixels
// (positive: clockwise side).
void radialLine(cairo_t* cr, const Scale& scale, double value, double inner, double outer, double width, Rgb colour,
                double offset = 0.0);

// A coloured band along the scale from value from to value to.
void arcBand(cairo_t* cr, const Scale& scale, double from, double to, double inner, double outer, Rgb colour);

// Upright numerals from..to every step, each placed so that its ink box lies
// inside radius edge with its farthest corner on it.
void numerals(cairo_t* cr, const Scale& scale, double from, double to, double step, double edge, const Font& font,
              Rgb colour);

// Text with the centre of its ink box at (x, y).
void caption(cairo_t* cr, double x, double y, const std::string& text, const Font& font, Rgb colour);

// ---------------------------------------------------------------------------
// Palettised bitmaps

enum class Alpha {
    Opaque,  // every pixel is drawn: what is not painted shows the matte
    CutOut,  // pixels under 50% coverage are transparent (needles, round dials' corners)
};

struct Bitmap {
    int width = 0, height = 0;
    std::vector<Rgb> palette;         // [0] transparent, [1] mask, then the colours
    std::vector<std::uint8_t> index;  // top row first
};

// Reduces to at most 256 colours. Reserved pixels take indices 0 and 1; every
// other pixel is composited over matte and gets a colour that stays clear of
// the reserved ones.
Bitmap palettise(const Pixels& pixels, Rgb matte, Alpha rule);
inline Bitmap palettise(const Canvas& canvas, Rgb matte, Alpha rule) {
    return palettise(canvas.resolve(), matte, rule);
}
inline Bitmap cutOut(const Canvas& canvas, Rgb matte) { return palettise(canvas, matte, Alpha::CutOut); }

// True when c could be mistaken for a reserved colour, also once the host
// reduces it to 16 bits.
constexpr bool nearReserved(Rgb c) { return c.r < 8 && c.g < 8 && c.b < 8; }

using Bytes = std::vector<std::uint8_t>;

// BITMAPINFOHEADER, palette, bottom-up rows padded to 4 bytes.
Bytes encodeDib(const Bitmap& bitmap);
// BITMAPFILEHEADER + DIB.
Bytes encodeBmpFile(const Bitmap& bitmap);
// A PNG of the palette colours, index 0 transparent.
Bytes encodePng(const Bitmap& bitmap);

// One bitmap as a draw function hands it over: its resource id, the size the
// geometry gives it, and the bitmap.
struct Piece {
    u32 id;
    Size size;
    Bitmap bitmap;
};

// The section .jetpanel.res of a native module: every piece as a bitmap,
// sorted by id, in the layout of framework/resource_container.h.
Bytes encodeContainer(const std::vector<Piece>& pieces);
// The section .jetpanel.resDx of a native module: the same, each bitmap
// compressed (framework/resource_container.h).
Bytes encodeDenseContainer(const std::vector<Piece>& pieces);

// Writes next to path and renames, so a failed run leaves no partial file.
void writeFileAtomic(const std::filesystem::path& path, const Bytes& bytes);

// ---------------------------------------------------------------------------
// Square-cased instruments

// A square instrument case over the rectangle: a dark metal plate with
// rounded corners and an edge bevel lit from the upper left.
void squareCase(cairo_t* cr, double x, double y, double width, double height, double corner);

// A round knurled knob seen from the front, lit from the upper left.
void knob(cairo_t* cr, double cx, double cy, double radius);

// One upright label at value, placed as numerals() places its numbers: its
// ink box inside radius edge, the farthest corner on it.
void label(cairo_t* cr, const Scale& scale, double value, const std::string& text, double edge, const Font& font,
           Rgb colour);

// ---------------------------------------------------------------------------
// Shapes

struct Xy {
    double x, y;
};

// A closed polygon through the points, added to the path.
void polygon(cairo_t* cr, std::initializer_list<Xy> points);

// A circle added to the path as a closed sub-path.
void disc(cairo_t* cr, double x, double y, double r);

// Fills the current path in c.
void fill(cairo_t* cr, Rgb c);

// Fills the current path in c over an outline of colour outline, width wide.
void fillOutlined(cairo_t* cr, Rgb c, Rgb outline, double width);

// Turns the context about (cx, cy) by degrees clockwise, so that drawing
// "up" from (cx, cy) goes along that direction; restore with cairo_restore.
void turnAbout(cairo_t* cr, double cx, double cy, double degrees);

// Text along a radius, at degrees clockwise from the top, upright when that
// is the top: the top of its ink at radius outer.
void radialText(cairo_t* cr, double cx, double cy, double degrees, double outer, const std::string& text,
                const Font& font, Rgb colour);

// A rectangle along the vertical through (cx, cy): from "up" distance a to b,
// half wide.
void axisBar(cairo_t* cr, double cx, double cy, double a, double b, double half);

// A rectangle with corners rounded to radius r, added to the path.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Fills the current path with a linear gradient from (x0, y0) to (x1, y1).
void linearFill(cairo_t* cr, double x0, double y0, double x1, double y1,
                std::initializer_list<std::pair<double, Rgb>> stops);

}  // namespace art
