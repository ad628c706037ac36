/*
 * Paints a panel in a fixed order: its colour and picture, its own gauges, then each visible
 * window clipped to its box. The constructor checks the background pictures against a pixel
 * budget, loads them and makes one gauge renderer per gauge, at the gauge's index. draw and render
 * repaint everything through drawPanel. frame uses the same function under a clip, after asking
 * the gauge renderers which pixels changed, so both ways share one drawing order. The kept image,
 * the last window visibility and the last changed boxes are carried from one frame call to the
 * next.
 */
#include "host/render/panel_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "host/core/limits.h"
#include "host/core/picture.h"
#include "host/render/damage.h"
#include "host/render/skipped_marks.h"

namespace panelhost {

namespace {

void fillRgb(cairo_t* cr, std::uint32_t c) {
    // Red sits in the high byte: 0x336699 gives 0.2, 0.4 and 0.6. The paint covers whatever clip
    // is in force, which is how a window's colour stays inside its box.
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
}

// A background picture stretched over the box, in panel pixels.
void paintBackground(cairo_t* cr, cairo_surface_t* picture, const PanelBox& box) {
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    cairo_save(cr);
    cairo_translate(cr, box.x, box.y);
    cairo_scale(cr, box.width / w, box.height / h);
    cairo_set_source_surface(cr, picture, 0, 0);
    // Repeating the edge pixels keeps the filter from blending the picture's border with
    // transparency, which would let the colour below show along the edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

namespace {
// Two pictures of the largest side each format allows (8192 x 8192): 512 MiB
// of decoded pixels at most, for every background of one panel together.
constexpr std::uint64_t kMaxBackgroundPixels = 2ull * kMaxPictureSide * kMaxPictureSide;
}  // namespace

PanelRenderer::PanelRenderer(const Panel& panel, double scale) : panel_(panel), scale_(scale) {
    checkScale(scale);
    const PanelLayout& layout = panel.layout();
    // Each file is decoded once, however many windows and renderers show
    // it, and all of them together within a budget of pixels, checked from
    // their headers before any is decoded.
    const auto at = [&](int line) { return layout.file + ": line " + std::to_string(line) + ": background: "; };
    {
        std::vector<std::pair<std::string, int>> files;  // distinct, with the first line naming each
        if (!layout.background.empty()) files.push_back({layout.background, layout.backgroundLine});
        for (const PanelWindow& w : layout.windows)
            if (!w.background.empty()) files.push_back({w.background, w.backgroundLine});
        std::uint64_t pixels = 0;
        for (size_t k = 0; k < files.size(); ++k) {
            std::error_code ec;
            // Repeated names stay in the list and are passed over here. Comparing file identity
            // rather than text counts two spellings of one path once. A path that cannot be
            // examined sets ec and compares as different instead of throwing.
            if (std::any_of(files.begin(), files.begin() + std::ptrdiff_t(k),
                            [&](const auto& f) { return std::filesystem::equivalent(f.first, files[k].first, ec); }))
                continue;
            std::string why;
            const auto size = pictureSize(files[k].first, why);
            if (!size) continue;  // loadBackground says why below
            pixels += std::uint64_t(size->width) * std::uint64_t(size->height);
            if (pixels > kMaxBackgroundPixels)
                throw HostError(at(files[k].second) + files[k].first + ": the panel's background pictures come to " +
                                std::to_string(pixels) + " pixels with this one, more than the " +
                                std::to_string(kMaxBackgroundPixels) + " a panel may have; use smaller bitmaps");
        }
    }
    // Adds the layout file and line to a loading error, so the message points at the entry that
    // named the picture.
    const auto picture = [&](const std::string& file, int line) {
        try {
            return sharedBackground(file);
        } catch (const HostError& e) {
            throw HostError(at(line) + e.what());
        }
    };
    if (!layout.background.empty()) background_ = picture(layout.background, layout.backgroundLine);
    for (const PanelWindow& w : layout.windows)
        if (!w.background.empty()) windowBackgrounds_[w.id] = picture(w.background, w.backgroundLine);
    // renderers_[i], panel gauge i and layout.gauges[i] must keep the same index, because
    // drawPanel and frame look all three up with one counter.
    for (size_t i = 0; i < panel.size(); ++i) {
        try {
            renderers_.push_back(std::make_unique<Renderer>(panel.gauge(i)));
        } catch (const HostError& e) {
            throw HostError(panel.layout().file + ": line " + std::to_string(panel.layout().gauges[i].line) + ": " +
                            e.what());
        }
    }
}

PanelRenderer::~PanelRenderer() = default;

void PanelRenderer::draw(cairo_t* cr, double scale) const { drawPanel(cr, scale, false, nullptr); }

// A null drawn means no gauge is skipped. retained selects the gauge renderers' cached path, while
// the order of painting stays the same.
void PanelRenderer::drawPanel(cairo_t* cr, double scale, bool retained, const std::vector<bool>* drawn) const {
    const PanelLayout& layout = panel_.layout();
    cairo_save(cr);
    fillRgb(cr, layout.colour);
    cairo_scale(cr, scale, scale);
    if (background_) paintBackground(cr, background_.get(), {0, 0, double(layout.width), double(layout.height)});
    const auto drawWindow = [&](std::uint32_t id, std::optional<std::uint32_t> colour) {
        const PanelBox w = panel_.windowBox(id);
        cairo_save(cr);
        cairo_rectangle(cr, w.x, w.y, w.width, w.height);
        cairo_clip(cr);
        if (colour) fillRgb(cr, *colour);
        // Id 0 stands for the panel's own area, whose picture is already painted above, so the
        // lookup is ignored for it.
        if (const auto found = windowBackgrounds_.find(id); id && found != windowBackgrounds_.end())
            paintBackground(cr, found->second.get(), w);
        for (size_t i = 0; i < panel_.size(); ++i) {
            if (layout.gauges[i].window != id || (drawn && !(*drawn)[i])) continue;
            const PanelBox b = panel_.gaugeBox(i);
            cairo_save(cr);
            cairo_translate(cr, b.x, b.y);
            cairo_scale(cr, panel_.zoom(i), panel_.zoomY(i));
            renderers_[i]->setOutputScale(scale);
            if (retained)
                renderers_[i]->drawRetained(cr);
            else
                renderers_[i]->draw(cr);
            cairo_restore(cr);
        }
        // The marks come after the gauges, so they lie on top of them, but still inside the
        // window's clip.
        drawSkippedMarks(cr, panel_, id);
        cairo_restore(cr);
    };
    drawWindow(0, std::nullopt);
    // A window without a colour of its own is filled with the panel's colour, so what lies beneath
    // it does not show through.
    for (const PanelWindow& w : layout.windows)
        if (panel_.windowVisible(w.id)) drawWindow(w.id, w.colour ? w.colour : std::optional(layout.colour));
    cairo_restore(cr);
}

// Collects damage, widens it, clips to it and repaints. The steps depend on this order, since the
// clip must be final before any gauge is drawn.
cairo_surface_t* PanelRenderer::frame() {
    const PanelLayout& layout = panel_.layout();
    const int width = scaledSide(layout.width, scale_), height = scaledSide(layout.height, scale_);
    bool all = !frame_;
    if (!frame_) frame_ = newImage(width, height);
    std::vector<bool> shown;
    for (const PanelWindow& w : layout.windows) shown.push_back(panel_.windowVisible(w.id));
    // Showing or hiding a window changes pixels that no gauge reports, such as its colour and
    // picture, so the whole frame is drawn.
    if (shown != windowsShown_) all = true;
    windowsShown_ = shown;
    // The device pixels of every element whose picture changed: the frame
    // is drawn again only there.
    DamageGrid grid(width, height);
    std::vector<PixelBox> damage, boxes(panel_.size());
    // Rounds outwards so partly covered pixels count: at scale 1.5 a box from 3 to 8 covers 4.5 to
    // 12 and becomes 4 to 12.
    const auto deviceBox = [&](const PanelBox& b) {
        return PixelBox{std::clamp(int(std::floor(b.x * scale_)), 0, width),
                        std::clamp(int(std::floor(b.y * scale_)), 0, height),
                        std::clamp(int(std::ceil((b.x + b.width) * scale_)), 0, width),
                        std::clamp(int(std::ceil((b.y + b.height) * scale_)), 0, height)};
    };
    // Must equal the matrix drawPanel builds by its nested scales and translations, or the damage
    // would be reported for other pixels than those drawn.
    const auto deviceTransform = [&](size_t i) {
        const PanelBox b = panel_.gaugeBox(i);
        cairo_matrix_t ctm;
        cairo_matrix_init(&ctm, scale_ * panel_.zoom(i), 0, 0, scale_ * panel_.zoomY(i), b.x * scale_, b.y * scale_);
        return ctm;
    };
    for (size_t i = 0; i < panel_.size(); ++i) {
        boxes[i] = deviceBox(panel_.gaugeBox(i));
        if (!panel_.gaugeVisible(i)) continue;
        damage.clear();
        renderers_[i]->setOutputScale(scale_);
        // takeChanges runs before all is tested, because it also records the current state;
        // otherwise the next frame would compare against old values.
        if (!renderers_[i]->takeChanges(deviceTransform(i), width, height, damage) || all) continue;
        for (const PixelBox& d : damage) grid.add(d);
    }
    // cairo fits a turned image's transform at the centre of what it
    // composites, so a needle (or a card cairo draws) cut by the damage
    // would come out a little unlike the same element in a whole frame:
    // one that meets the damage is drawn whole (and may widen it).
    if (grid.any() && !all) {
        std::vector<PixelBox> whole;
        for (size_t i = 0; i < panel_.size(); ++i)
            if (panel_.gaugeVisible(i)) renderers_[i]->wholeExtents(deviceTransform(i), whole);
        grid.addWhole(whole);
    }
    // Inside the runs every pixel is what a whole frame gives.
    const std::vector<PixelBox> runs = all ? std::vector<PixelBox>{} : grid.runs();
    changed_.clear();
    if (all) changed_.push_back({0, 0, width, height});
    changed_.insert(changed_.end(), runs.begin(), runs.end());
    // With no run the kept image is already current and is returned untouched.
    if (!all && runs.empty()) return frame_.get();
    std::vector<bool> drawn(panel_.size(), true);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(frame_.get()), cairo_destroy);
    if (!all) {
        for (const PixelBox& r : runs) cairo_rectangle(cr.get(), r.x0, r.y0, r.width(), r.height());
        cairo_clip(cr.get());
        for (size_t i = 0; i < panel_.size(); ++i)
            drawn[i] = std::any_of(runs.begin(), runs.end(), [&](const PixelBox& d) {
                // The boxes are half open: a run ending at 16 and a gauge starting at 16 do not
                // meet, as 16 < 16 is false.
                return d.x0 < boxes[i].x1 && boxes[i].x0 < d.x1 && d.y0 < boxes[i].y1 && boxes[i].y0 < d.y1;
            });
    }
    drawPanel(cr.get(), scale_, true, &drawn);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw HostError(std::string("drawing the panel failed: ") + cairo_status_to_string(cairo_status(cr.get())));
    // The context goes before the flush, so the pixels are complete when the caller reads them.
    cr.reset();
    cairo_surface_flush(frame_.get());
    return frame_.get();
}

// Leaves the kept frame and its change records alone, so it can be called between frames at
// another scale.
Surface PanelRenderer::render(double scale) const {
    checkScale(scale);
    const PanelLayout& layout = panel_.layout();
    return drawImage(scaledSide(layout.width, scale), scaledSide(layout.height, scale),
                     [&](cairo_t* cr) { draw(cr, scale); });
}

}  // namespace panelhost
