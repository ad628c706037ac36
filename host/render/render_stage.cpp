#include "host/render/render_stage.h"

#include <algorithm>

namespace panelhost {

RenderStage::RenderStage(const Panel& panel) : panel_(panel) {}

RenderStage::~RenderStage() = default;

RenderStage::Scale& RenderStage::at(double scale) {
    for (auto& s : scales_)
        if (s->renderer->scale() == scale) return *s;
    checkScale(scale);
    auto s = std::make_unique<Scale>();
    s->renderer = std::make_unique<PanelRenderer>(panel_, scale);
    s->frame.scale = scale;
    scales_.push_back(std::move(s));
    return *scales_.back();
}

const StageFrame& RenderStage::frame(std::int64_t update, double scale) {
    Scale& s = at(scale);
    if (s.frame.image && s.frame.update == update) return s.frame;
    StageFrame& f = s.frame;
    const bool first = !f.image;
    f.previous = first ? -1 : f.update;
    f.update = update;
    f.image = s.renderer->frame();
    f.width = cairo_image_surface_get_width(f.image);
    f.height = cairo_image_surface_get_height(f.image);
    f.changed = first ? std::vector<PixelBox>{{0, 0, f.width, f.height}} : s.renderer->changed();
    ++draws_;
    return f;
}

Surface RenderStage::picture(double scale) { return at(scale).renderer->render(scale); }

void RenderStage::release(double scale) {
    scales_.erase(
        std::remove_if(scales_.begin(), scales_.end(), [&](const auto& s) { return s->renderer->scale() == scale; }),
        scales_.end());
}

}  // namespace panelhost
