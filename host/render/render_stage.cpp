#include "host/render/render_stage.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace panelhost {

RenderStage::RenderStage(const Panel& panel) : panel_(panel) {}

RenderStage::~RenderStage() = default;

RenderStage::Scale& RenderStage::at(double scale) {
    // Scales match by exact equality: 0.1 + 0.2 and 0.3 differ as doubles and would get two
    // renderers.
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

void RenderStage::use(double scale) { ++users_[scale]; }

void RenderStage::release(double scale) {
    if (const auto u = users_.find(scale); u != users_.end() && --u->second > 0) return;
    users_.erase(scale);
    const size_t before = scales_.size();
    std::erase_if(scales_, [&](const auto& s) { return s->renderer->scale() == scale; });
    if (scales_.size() == before) return;
        // A renderer's frames, layers and art are tens to hundreds of MB, freed
        // in pieces the allocator would keep for itself: given back to the
        // system now, so that a board that served scale 4 for a while has that
        // memory again.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

size_t RenderStage::renderers() const { return scales_.size(); }

}  // namespace panelhost
