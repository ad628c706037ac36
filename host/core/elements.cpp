// The element tree: read from the gauge's records depth-first, each element
// checked against the host's limits, every bitmap it names checked at load.
#include "host/core/loaded_gauge.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "host/core/limits.h"

namespace panelhost {

using namespace jetpanel;

// Name for error messages, indexed by the kind's number; 7 and above give "unknown", so a bad kind
// never reads past the table.
const char* kindName(u32 kind) {
    static const char* const names[] = {"static", "needle", "string", "slider", "icon", "moving", "sprite"};
    return kind < 7 ? names[kind] : "unknown";
}

// Checks the header, then walks the tree with an explicit stack and appends each element to nodes_
// with its parent's index and its depth. A parent is stored before its children, so its index is
// always the smaller. A broken limit throws HostError; checkBitmaps relies on these limits and on
// nodes_ being filled here.
void LoadedGauge::buildTree() {
    GaugeHeader& g = gauge();
    const std::string where = module_->path() + ": ";
    const std::pair<const void*, const char*> routines[] = {{reinterpret_cast<const void*>(g.query), "query"},
                                                            {reinterpret_cast<const void*>(g.install), "install"},
                                                            {reinterpret_cast<const void*>(g.initialize), "initialise"},
                                                            {reinterpret_cast<const void*>(g.update), "update"},
                                                            {reinterpret_cast<const void*>(g.generate), "generate"},
                                                            {reinterpret_cast<const void*>(g.draw), "draw"},
                                                            {reinterpret_cast<const void*>(g.kill), "kill"}};
    for (auto [routine, name] : routines)
        if (!routine) throw HostError(where + "GaugeHeader has no " + name + " routine");
    if (!g.name) throw HostError(where + "GaugeHeader has no gauge name");
    if (!g.elements || !g.elements[0]) throw HostError(where + "GaugeHeader's element list is empty");
    if (g.elements[0]->kind != kStatic)
        throw HostError(where + "the root element is a " + kindName(g.elements[0]->kind) + ", not a static element");

    std::unordered_set<const ElementHeader*> seen;
    struct Pending {
        ElementHeader* e;
        int parent, depth;
    };
    // Parent -1 marks the root, at depth 0. For a root with children A and B, where A has a child
    // C, the indices are root 0, A 1, C 2, B 3, and C's parent is 1.
    std::vector<Pending> stack{{g.elements[0], -1, 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        // The number in the message is the index this element would get in nodes_.
        const std::string el = where + "element " + std::to_string(nodes_.size());
        // Also ends a cycle: an element listed below itself is refused on its second visit instead
        // of being walked again.
        if (!seen.insert(p.e).second) throw HostError(el + " appears twice in the tree");
        if (nodes_.size() == kMaxElements)
            throw HostError(where + "more than " + std::to_string(kMaxElements) + " elements");
        if (p.depth > kMaxDepth)
            throw HostError(el + " is nested more than " + std::to_string(kMaxDepth) + " levels deep");
        ElementHeader* e = p.e;
        switch (e->kind) {
            case kNeedle: {
                auto* n = reinterpret_cast<NeedleElement*>(e);
                if (n->calibrationCount > 0 && !n->calibration)
                    throw HostError(el + " (needle) has " + std::to_string(n->calibrationCount) +
                                    " calibration points but no list");
                if (n->calibrationCount == 1 || n->calibrationCount > kMaxCalibrationPoints)
                    throw HostError(el + " (needle) has " + std::to_string(n->calibrationCount) +
                                    " calibration points; it needs 0 or 2 to " + std::to_string(kMaxCalibrationPoints));
                break;
            }
            case kString: {
                auto* s = reinterpret_cast<StringElement*>(e);
                if (s->maxLength < 1 || s->maxLength > kMaxTextLength)
                    throw HostError(el + " (text) has maximum length " + std::to_string(s->maxLength) +
                                    "; it must be 1 to " + std::to_string(kMaxTextLength));
                // The name must end inside its fixed array, or reading it as a C string would run
                // past the field.
                if (!std::memchr(s->fontName, 0, sizeof s->fontName))
                    throw HostError(el + " (text) has an unterminated font name");
                if (s->size.width < 0 || s->size.height < 0) throw HostError(el + " (text) has a negative box size");
                break;
            }
            case kIcon: {
                auto* i = reinterpret_cast<IconElement*>(e);
                if (i->states < 1 || i->states > kMaxIconStates)
                    throw HostError(el + " (icon) has " + std::to_string(i->states) + " states; it needs 1 to " +
                                    std::to_string(kMaxIconStates));
                break;
            }
            case kSprite: {
                auto* s = reinterpret_cast<SpriteElement*>(e);
                for (float f : s->textureScale)
                    if (!(f > 0.0f) || !std::isfinite(f))
                        throw HostError(el + " (sprite) has a texture scale that is not positive");
                break;
            }
            case kStatic:
            case kSlider:
            case kMoving:
                break;
            default:
                throw HostError(el + " has unknown kind " + std::to_string(e->kind));
        }
        if (e->failures) {
            int n = 0;
            // The record with key 0 ends the list and counts towards the limit: were the limit 4,
            // three keyed records and the end would pass, while four keyed ones throw before a
            // fifth is read.
            while (e->failures[n].key != 0)
                if (++n == kMaxListEntries)
                    throw HostError(el + "'s failure list has no end within " + std::to_string(kMaxListEntries) +
                                    " records");
        }
        // Taken before the push, so self is this element's own index, which its children get as
        // their parent.
        const int self = static_cast<int>(nodes_.size());
        nodes_.push_back({e, p.parent, p.depth});
        if (e->children) {
            size_t count = 0;
            // Here the null end does not count: exactly kMaxChildren children pass, and one more
            // throws.
            while (e->children[count])
                if (++count > kMaxChildren)
                    throw HostError(el + "'s child list has no end within " + std::to_string(kMaxChildren) +
                                    " entries");
            // Pushed in reverse so that children come out in list order.
            for (size_t c = count; c-- > 0;) stack.push_back({e->children[c], self, p.depth + 1});
        }
    }
}

// Needs the tree from buildTree, whose limit on icon states also bounds the ids gathered here.
// Every element except text must have all its bitmaps in the module.
void LoadedGauge::checkBitmaps() {
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const ElementHeader* e = nodes_[i].element;
        if (e->kind == kString) continue;
        std::vector<u32> ids{e->bitmap};
        // Icon states sit 3 ids apart: with bitmap 100 and 3 states the ids are 100, 103 and 106.
        // A single state adds none.
        if (e->kind == kIcon)
            for (u32 k = 1; k < reinterpret_cast<const IconElement*>(e)->states; ++k) ids.push_back(e->bitmap + 3 * k);
        // Moving and sprite elements need a second bitmap, 3 above the first.
        if (e->kind == kMoving || e->kind == kSprite) ids.push_back(e->bitmap + 3);
        for (u32 id : ids) {
            if (!module_->hasBitmap(id))
                throw HostError(module_->path() + ": bitmap " + hexNumber(id) + " of element " + std::to_string(i) +
                                " (" + kindName(e->kind) + ") is missing");
            module_->bitmap(id);  // decodes now, so a malformed one is refused at load
        }
    }
}

// The root is a static element, so checkBitmaps has already required and decoded this bitmap once
// loading is through.
const Bitmap& LoadedGauge::background() const { return module_->bitmap(root()->bitmap); }
}  // namespace panelhost
