// The mouse: the module's mouse list read by its grammar, the mouse
// services, and clicks delivered to the areas.
#include "host/core/loaded_gauge.h"

#include <string>
#include <vector>

#include "host/core/limits.h"

namespace panelhost {

using namespace jetpanel;

namespace {

// Reads a mouse list by its grammar: a parent block, then the end of the
// list; a block is a parent, children and nested blocks, then an end of
// parent. Throws the fault as text.
class MouseParser {
public:
    MouseParser(const MouseRect* list, Size size) : list_(list), size_(size) {}

    std::vector<MouseArea> parse() {
        // The outermost parent starts from the whole gauge: origin 0, 0, the given size, and -1
        // for no parent.
        block(0, -1, 0, 0, size_.width, size_.height);
        if (at().kind != kMouseEndList) fail("expected the end of the list after the outer parent");
        // Moves the areas out, so one parser serves for one parse.
        return std::move(areas_);
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        // Throws a std::string, the type that installMouseRects catches; another type would pass
        // it by.
        throw std::string("record " + std::to_string(index_) + ": " + why);
    }

    const MouseRect& at() {
        // Every record is read through here, so a list without an end stops at the limit instead
        // of running on through memory.
        if (index_ >= kMaxMouseRecords) throw "no end of list within " + std::to_string(kMaxMouseRecords) + " records";
        return list_[index_];
    }

    void checkBox(const MouseRect& r) {
        if (r.width < 0 || r.height < 0) fail("negative width or height");
    }

    // On entry index_ stands at the parent's record, on return just past its end of parent. The o
    // arguments are the enclosing box in gauge coordinates.
    void block(int depth, int parent, int ox, int oy, int ow, int oh) {
        const MouseRect& p = at();
        if (p.kind != kMouseParent) fail("expected a parent, found kind " + std::to_string(p.kind));
        checkBox(p);
        // A parent whose box is all zeros takes over the enclosing box. Otherwise its position is
        // added to the enclosing origin: a parent at 100, 50 with a child at 10, 5 puts the child
        // at 110, 55.
        const bool whole = p.x == 0 && p.y == 0 && p.width == 0 && p.height == 0;
        MouseArea area{&p,
                       depth,
                       parent,
                       whole ? ox : ox + p.x,
                       whole ? oy : oy + p.y,
                       whole ? ow : p.width,
                       whole ? oh : p.height};
        // Children refer to their parent by index because areas_ may move its elements as it
        // grows. A parent is stored before its children, so its index is lower than theirs.
        const int self = static_cast<int>(areas_.size());
        areas_.push_back(area);
        ++index_;
        for (;;) {
            const MouseRect& r = at();
            switch (r.kind) {
                case kMouseChild:
                    checkBox(r);
                    // True when both are set or both are absent; a click area needs exactly one of
                    // them.
                    if ((r.event != 0) == (r.handler != nullptr))
                        fail(r.event ? "a click area with both an event and a handler"
                                     : "a click area with neither an event nor a handler");
                    areas_.push_back({&r, depth + 1, self, area.x + r.x, area.y + r.y, r.width, r.height});
                    ++index_;
                    break;
                case kMouseParent:
                    // Limits the recursion. The outer parent has depth 0, so the deepest one
                    // accepted has depth kMaxMouseDepth - 1.
                    if (depth + 1 >= kMaxMouseDepth)
                        fail("parents nested more than " + std::to_string(kMaxMouseDepth) + " deep");
                    block(depth + 1, self, area.x, area.y, area.width, area.height);
                    break;
                case kMouseEndParent:
                    ++index_;
                    return;
                case kMouseEndList:
                    fail("end of list inside an open parent");
                default:
                    fail("unknown kind " + std::to_string(r.kind));
            }
        }
    }

    const MouseRect* list_;
    Size size_;
    size_t index_ = 0;
    std::vector<MouseArea> areas_;
};

}  // namespace

void LoadedGauge::installMouseRects(MouseRect* list, GaugeHeader* g, const Size* size) {
    if (recording_)
        record("installMouseRects", {CallArg::named("mouse"), gaugeArg(g),
                                     size ? CallArg::size(size->width, size->height) : CallArg::null()});
    if (!installed_) violation("installMouseRects before installElements");
    if (!list) {
        mouseError_ = "the list is null";
        return;
    }
    const Bitmap& bg = background();
    if (!size)
        violation("installMouseRects without a size");
    else if (size->width != bg.width || size->height != bg.height)
        violation("installMouseRects with size " + std::to_string(size->width) + " x " + std::to_string(size->height) +
                  "; the background is " + std::to_string(bg.width) + " x " + std::to_string(bg.height));
    try {
        // Parsed with the background's size and not the one passed in, so the areas fit the
        // picture even when the two differ.
        areas_ = MouseParser(list, {bg.width, bg.height}).parse();
        mouseList_ = list;
    } catch (const std::string& why) {
        mouseError_ = why;
        areas_.clear();
        // With no list remembered, registerMouseRects turns the faulty list away.
        mouseList_ = nullptr;
    }
}

void LoadedGauge::registerMouseRects(MouseRect* list, GaugeHeader* g) {
    if (recording_) record("registerMouseRects", {CallArg::named("mouse"), gaugeArg(g)});
    // The null test is needed because mouseList_ is null until a list has parsed, and a null
    // argument would then match it.
    if (!list || list != mouseList_) {
        violation("registerMouseRects before installMouseRects");
        return;
    }
    registered_ = true;
}

void LoadedGauge::unregisterMouseRects(MouseRect* list, GaugeHeader* g) {
    if (recording_) record("unregisterMouseRects", {CallArg::named("mouse"), gaugeArg(g)});
    if (!registered_ || list != mouseList_) {
        violation("unregisterMouseRects of a list that is not registered");
        return;
    }
    // The areas and the list are kept, so the same list can be registered again without a new
    // install.
    registered_ = false;
}

ClickResult LoadedGauge::click(int x, int y) {
    ClickResult r{x, y};
    if (!registered_) return r;
    // Only the gauge takes clicks: a child box that reaches past the
    // background is live on the gauge alone.
    const Bitmap& bg = background();
    if (x < 0 || y < 0 || x >= bg.width || y >= bg.height) return r;
    int innermost = -1;
    for (size_t i = 0; i < areas_.size(); ++i) {
        const MouseArea& a = areas_[i];
        if (!a.contains(x, y)) continue;
        if (a.isParent()) {
            // Among the parents under the point the deepest wins, and at equal depth the earlier
            // one. Among click areas the first in list order wins, whatever its depth.
            if (innermost < 0 || a.depth > areas_[innermost].depth) innermost = static_cast<int>(i);
        } else if (r.area < 0) {
            r.area = static_cast<int>(i);
        }
    }
    // A click area that was hit decides where the help search starts, even if some other parent
    // under the point lies deeper.
    if (r.area >= 0) innermost = areas_[r.area].parent;
    // Walks outwards from parent to parent and stops at the first that has a help text, or at -1
    // beyond the outermost.
    for (int p = innermost; p >= 0; p = areas_[p].parent)
        if (areas_[p].rect->help) {
            r.help = areas_[p].rect->help;
            break;
        }
    // Help may already be set: a point inside a parent but on no click area still reports it.
    if (r.area < 0) return r;
    const MouseRect& hit = *areas_[r.area].rect;
    // Parsing left each click area with either an event or a handler, so one of the two branches
    // runs. handled and result are set only for a handler.
    if (hit.event) {
        recordEvent(hit.event, 0);
    } else if (hit.handler) {
        Active a(this);
        r.handled = true;
        r.result = hit.handler(0, hit.flags);
    }
    return r;
}
}  // namespace panelhost
