// The element engine: what each element shows after an update (needle
// angles, texts, icon states, axes), and the texts' highlights.
#include "host/core/loaded_gauge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/failures.h"
#include "framework/needle.h"
#include "framework/numbers.h"
#include "host/core/limits.h"

namespace panelhost {

using namespace jetpanel;

namespace {

double varNumber(const ModuleVar& v) {
    return tokenForm(v.token) == ValueForm::Integer ? double(v.value.integer) : v.value.number;
}

}  // namespace

double LoadedGauge::refreshAndCall(ModuleVar& var, ValueCallback callback) {
    if (var.token) variables_->fill(var);
    return callback ? callback(&var) : varNumber(var);
}

std::optional<double> LoadedGauge::axis(ModuleVar& var, ValueCallback callback) {
    if (!var.token && !callback) return std::nullopt;
    return refreshAndCall(var, callback);
}

// An element whose failure list names a failed system does what that
// record's action says (the first such record counts; framework/failures.h
// names them): kReadsZero shows the reading of 0 (needles turn to it at
// their rate, drums and cards go to 0, icons to state 0) and leaves readouts
// blank, kFaceOnly draws nothing but the gauge's face (an unpowered
// instrument keeps its face), other actions change nothing, except that a text
// is a lit readout: under any action of its list it is dark. Lists were
// checked for their end when the gauge loaded.
int LoadedGauge::failureAction(const ElementHeader* e) const {
    if (!variables_->anyDark() || !e->failures) return -1;
    for (const FailureRecord* f = e->failures; f->key != 0; ++f)
        if (variables_->dark(f->key)) return static_cast<int>(f->action);
    return -1;
}

void LoadedGauge::updateNode(size_t i) {
    ElementHeader* e = nodes_[i].element;
    ElementState& s = states_[i];
    const int failure = failureAction(e);
    const bool zero = failure == int(failure::kReadsZero);
    s.failed = (failure == int(failure::kFaceOnly) && nodes_[i].parent >= 0) || (failure >= 0 && e->kind == kString);
    switch (e->kind) {
        case kNeedle: {
            auto* n = reinterpret_cast<NeedleElement*>(e);
            s.value = refreshAndCall(n->var, n->callback);
            if (zero) s.value = 0;
            const double target = needleAngle(e->position, n->calibration, n->calibrationCount, s.value);
            // A result that is not a finite number leaves the needle aiming where it was.
            if (std::isfinite(target)) s.target = target;
            const double step = s.target - s.angle;
            // The first update after install or initialise places the needle;
            // within reach it lands exactly on its target.
            if (s.placed && n->maxDegreesPerTick && std::fabs(step) > n->maxDegreesPerTick)
                s.angle += std::copysign(double(n->maxDegreesPerTick), step);
            else
                s.angle = s.target;
            s.placed = true;
            break;
        }
        case kString: {
            auto* t = reinterpret_cast<StringElement*>(e);
            for (ModuleVar& v : t->vars)
                if (v.token) variables_->fill(v);
            const double arg = t->varCallbacks[0] ? t->varCallbacks[0](&t->vars[0]) : varNumber(t->vars[0]);
            for (int k = 1; k < 3; ++k)
                if (t->varCallbacks[k]) t->varCallbacks[k](&t->vars[k]);
            s.value = t->callback && t->buffer ? t->callback(arg) : arg;
            if (t->buffer && !std::memchr(t->buffer, 0, t->maxLength + 1)) {
                violation("text of element " + std::to_string(i) + " is not ended within its maximum length");
                t->buffer[t->maxLength] = '\0';
            }
            break;
        }
        case kSlider: {
            auto* sl = reinterpret_cast<SliderElement*>(e);
            s.x = axis(sl->xVar, sl->xCallback);
            s.y = axis(sl->yVar, sl->yCallback);
            break;
        }
        case kIcon: {
            auto* ic = reinterpret_cast<IconElement*>(e);
            if (ic->var.token) variables_->fill(ic->var);
            if (ic->callback)
                s.state = truncToInt32(ic->callback(&ic->var));
            else
                s.state = tokenForm(ic->var.token) == ValueForm::Integer ? ic->var.value.integer
                                                                         : truncToInt32(ic->var.value.number);
            if (zero) s.state = 0;
            break;
        }
        case kMoving: {
            auto* m = reinterpret_cast<MovingElement*>(e);
            s.x = axis(m->xVar, m->xCallback);
            s.y = axis(m->yVar, m->yCallback);
            break;
        }
        case kSprite: {
            auto* sp = reinterpret_cast<SpriteElement*>(e);
            s.x = axis(sp->x.var, sp->x.callback);
            s.y = axis(sp->y.var, sp->y.callback);
            s.rotation = axis(sp->rotation.var, sp->rotation.callback);
            break;
        }
        default:
            break;
    }
    if (zero)
        for (std::optional<double>* a : {&s.x, &s.y, &s.rotation})
            if (a->has_value()) *a = 0.0;
}

std::string LoadedGauge::text(size_t node) const {
    const ElementHeader* e = nodes_[node].element;
    if (e->kind != kString) return {};
    const auto* t = reinterpret_cast<const StringElement*>(e);
    if (!t->buffer) return {};
    return std::string(t->buffer, strnlen(t->buffer, t->maxLength));
}

std::vector<int> LoadedGauge::highlighted(size_t node) const {
    std::vector<int> out;
    const ElementHeader* e = nodes_[node].element;
    if (e->kind != kString || selection_ == 0) return out;
    const auto* t = reinterpret_cast<const StringElement*>(e);
    const int length = static_cast<int>(text(node).size());
    for (int r = 0; t->highlights && r < kMaxListEntries && t->highlights[r].id != 0; ++r) {
        const HighlightRange& h = t->highlights[r];
        if (h.id != selection_) continue;
        for (int c = std::max(0, h.first); c <= h.last && c < length; ++c) out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
}  // namespace panelhost
